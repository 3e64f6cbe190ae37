// The language of the real binary's texts, from the environment. This file
// also gives every end-to-end test of this binary a German locale unless the
// test says otherwise: the other tests check today's texts as a German
// locale shows them.
#include <gtest/gtest.h>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {

namespace {

[[maybe_unused]] const bool kGermanForAllTests = [] {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  return true;
}();

TEST(Locale, TheUsageComplaintFollowsTheLocale) {
  TempFolder folder;
  struct Case {
    const char* lcAll;
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", nullptr, "Bitte Parameter angeben!"},
      {"de_AT", nullptr, "Bitte Parameter angeben!"},
      {"C", nullptr, "Please give the parameters!"},
      {"POSIX", "de", "Please give the parameters!"},
      {"en_US.UTF-8", nullptr, "Please give the parameters!"},
      {"fr_FR.UTF-8", "fr:de", "Bitte Parameter angeben!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + (c.language ? std::string(" LANGUAGE=") + c.language : ""));
    ScopedEnvironment env{{"LC_ALL", c.lcAll}, {"LANGUAGE", c.language}};
    const Outcome o = RunKmx2({}, folder.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE((o.out + o.err).find(c.text), std::string::npos) << o.out << o.err;
  }
}

TEST(Locale, ABatchRenderSpeaksEnglishInTheCLocale) {
  TempFolder folder;
  testing::ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(testing::Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  m.AddPattern(4).Note(1, 0, 1, 37);
  m.Orders({0});
  m.Save(folder.path() / "song.dmf");
  ScopedEnvironment env{{"LC_ALL", "C"}};
  const Outcome o = RunKmx2({"/BATCH", "song"}, folder.path());
  EXPECT_EQ(o.exitCode, 0) << o.err;
  EXPECT_NE(o.err.find("Estimating the length... Sequencer: 1 of 1"), std::string::npos) << o.err;
  for (const char* german : {"Sch", "Sequenzer", "Sekunden", "berechet", "kompensiere"}) {
    EXPECT_EQ((o.out + o.err).find(german), std::string::npos) << german << "\n" << o.out << o.err;
  }
}

TEST(Locale, RefusalsOfOptionValuesInBothLanguages) {
  TempFolder folder;
  testing::ModuleBuilder m;
  m.Tracks(1);
  m.AddPattern(64);
  m.Orders(std::vector<uint16_t>(200, 0));  // long enough to need more than 2 GB at 35 MHz
  m.Save(folder.path() / "song.dmf");
  struct Case {
    const char* lcAll;
    const char* option;
    const char* said;
  };
  const Case cases[] = {
      {"C", "/HZ=44.1k", "Invalid sample rate \"44.1k\": give a whole number of Hz from 1000 to 35791394"},
      {"de_DE.UTF-8", "/HZ=44.1k", "Ung\xC3\xBCltige Samplerate \"44.1k\": eine ganze Zahl in Hz von 1000 bis 35791394"},
      {"C", "/SDECOFF=33", "Invalid track list \"33\": give ALL, or tracks 1 to 32"},
      {"C", "/IOFF=", "Invalid track list \"\""},
      {"C", "/HZ=35000000", "The sample rate 35000000 Hz is too high for this song"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + " " + c.option);
    ScopedEnvironment env{{"LC_ALL", c.lcAll}};
    const Outcome o = RunKmx2({"/BATCH", "song", c.option}, folder.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"song.dmf"}) << "nothing written";
  }
}

}  // namespace
}  // namespace kmx2::e2e
