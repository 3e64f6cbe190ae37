// The language of the real binary's texts, from the environment. This file
// also gives every end-to-end test of this binary a German locale unless the
// test says otherwise: the other tests check today's texts as a German
// locale shows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {

namespace {

// Checks which language the binary's texts come in by running it as a child process under a chosen
// environment and searching its captured output for expected phrases. This initializer runs with
// the test program's static objects, so the German setting is in place before a test starts and
// children inherit it through fork and exec. Each test then puts its own LC_ALL over it for a run
// in a fresh folder. The cases cover the complaint about missing parameters, a full batch render,
// refused option values, and the texts about formats and collections.
[[maybe_unused]] const bool kGermanForAllTests = [] {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  return true;
}();

TEST(Locale, TheUsageComplaintFollowsTheLocale) {
  TempFolder folder;
  struct Case {
    const char* lcAll;
    // nullptr stands for a case without LANGUAGE; the trace then leaves it out.
    const char* language;
    const char* text;
  };
  // A German locale needs no codeset or particular country, so de_AT is enough. LANGUAGE is a
  // priority list: "fr:de" ends in German, the second entry. Under POSIX it has no effect, so "de"
  // there still gives English.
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
    // The empty argument list is what provokes the complaint.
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
  // Fragments of German words, searched in both streams, so that one text left untranslated
  // anywhere in the render fails the test.
  for (const char* german : {"Sch", "Sequenzer", "Sekunden", "berechet", "kompensiere"}) {
    EXPECT_EQ((o.out + o.err).find(german), std::string::npos) << german << "\n" << o.out << o.err;
  }
}

TEST(Locale, RefusalsOfOptionValuesInBothLanguages) {
  TempFolder folder;
  testing::ModuleBuilder m;
  m.Tracks(1);
  m.AddPattern(64);
  // At 16 bits and two channels, 35000000 Hz takes 140 MB a second, so 2 GB is passed after about
  // 15 seconds of song.
  m.Orders(std::vector<uint16_t>(200, 0));  // long enough to need more than 2 GB at 35 MHz
  m.Save(folder.path() / "song.dmf");
  struct Case {
    const char* lcAll;
    const char* option;
    const char* said;
  };
  // 35000000 lies inside the accepted range of 1000 to 35791394, so that case gets past the range
  // check and is refused for the song's length instead. 33 is one above the highest track.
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
    // The refusal must come before any output file is created, so the module stays the folder's
    // only entry.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"song.dmf"}) << "nothing written";
  }
}

// The texts the output formats and the collections brought, in the locale's
// language (the program's texts are code page 437, shown in UTF-8).
TEST(Locale, TheTextsOfFormatsAndCollectionsInBothLanguages) {
  TempFolder folder;
  testing::ModuleBuilder m;
  m.Tracks(1);
  m.AddPattern(4);
  m.Orders({0});
  m.Save(folder.path() / "song.dmf");
  struct Case {
    const char* lcAll;
    std::vector<std::string> args;
    const char* said;
  };
  // In the last case the pattern without a match counts as a song of its own: song.dmf is the
  // finished one, none*.dmf the refused one, which makes 2.
  const Case cases[] = {
      {"C", {"/FORMAT=aiff", "song"}, "Unknown format \"aiff\": flac, ogg, opus, mp3 or wav"},
      {"de_DE.UTF-8", {"/FORMAT=aiff", "song"}, "Unbekanntes Format \"aiff\": flac, ogg, opus, mp3 oder wav"},
      {"C", {"song", "song.opus"}, "Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz: try /HZ=48000"},
      {"de_DE.UTF-8", {"song", "song.opus"}, "Opus nur mit 8000, 12000, 16000, 24000 oder 48000 Hz: etwa /HZ=48000"},
      {"C", {"song.dmf", "none*.dmf", "nowhere/"}, "Folder \"nowhere/\" not found!"},
      {"C", {"song.dmf", "none*.dmf", "out/"}, "Not rendered: No file matches \"none*.dmf\""},
      {"de_DE.UTF-8", {"song.dmf", "none*.dmf", "out/"},
       "Nicht berechnet: Keine Datei passt auf \"none*.dmf\"\n2 Songs: 1 fertig, 0 unterbrochen, 1 abgelehnt"},
  };
  // "out/" must exist for the collection cases, while "nowhere/" is deliberately never created.
  std::filesystem::create_directory(folder.path() / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + " " + c.args.front());
    ScopedEnvironment env{{"LC_ALL", c.lcAll}};
    std::vector<std::string> args{"/BATCH"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunKmx2(args, folder.path());
    // The exit code is left unchecked here, because the cases range from outright refusals to a
    // collection that is partly rendered.
    EXPECT_NE((o.out + o.err).find(c.said), std::string::npos) << o.out << o.err;
  }
}

}  // namespace
}  // namespace kmx2::e2e
