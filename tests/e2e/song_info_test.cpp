// "kmx2 --info": what a render would give, told without rendering, for one
// module, several and a folder; as lines or as JSON; nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

ModuleBuilder Song(const char* title, int orders) {
  ModuleBuilder m;
  m.SongName(title).Tracks(3);
  m.AddSample(Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  m.AddSample(Sample::Square8(3000, 25.0, 100));
  m.AddPattern(16).Note(1, 0, 1, 37).Note(2, 4, 2, 40);
  m.AddPattern(8);
  m.Orders(std::vector<uint16_t>(static_cast<size_t>(orders), 0));
  return m;
}

TEST(Kmx2Info, TellsWhatARenderWouldGiveAndWritesNothing) {
  TempFolder folder;
  fs::create_directory(folder.path() / "set");
  Song("FIRST SONG", 3).Save(folder.path() / "set" / "a.dmf");
  Song("SECOND \"ONE\"", 5).Save(folder.path() / "set" / "B.DMF");
  const std::vector<std::string> before = folder.Entries();

  ScopedEnvironment english{{"LC_ALL", "C"}};
  const Outcome text = RunKmx2({"--info", "set/a", "/HZ=22050", "/MONO"}, folder.path());
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.rfind("File:     \"set/a.dmf\"\nTitle:    FIRST SONG\nTracks:   3\nPatterns: 2\nOrders:   3\n"
                           "Samples:  2 (1 looped, 1 16-bit)\nLength:   ",
                           0),
            0u)
      << text.out;
  EXPECT_NE(text.out.find(" bytes, 22050 Hz 16-bit mono\n"), std::string::npos) << text.out;

  // A folder stands for its modules, in the order of their names; a module
  // that is not there says so, the others still come.
  const Outcome json = RunKmx2({"--info=json", "set", "nosuch"}, folder.path());
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_NE(json.err.find("File \"nosuch.dmf\" not found!"), std::string::npos) << json.err;
  const size_t second = json.out.find('\n') + 1;
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(json.out.rfind("{\"file\": \"set/B.DMF\", \"title\": \"SECOND \\\"ONE\\\"\", \"tracks\": 3", 0), 0u) << json.out;
  EXPECT_EQ(json.out.substr(second).rfind("{\"file\": \"set/a.dmf\", \"title\"", 0), 0u) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2);

  // A pattern the shell left as it is matches ignoring case, as a render
  // call's does: "*.dmf" names "B.DMF" too.
  const Outcome pattern = RunKmx2({"--info=json", "set/*.dmf"}, folder.path());
  EXPECT_EQ(pattern.exitCode, 0) << pattern.err;
  EXPECT_NE(pattern.out.find("{\"file\": \"set/a.dmf\""), std::string::npos) << pattern.out;
  EXPECT_NE(pattern.out.find("{\"file\": \"set/B.DMF\""), std::string::npos) << pattern.out;
  EXPECT_EQ(std::count(pattern.out.begin(), pattern.out.end(), '\n'), 2);
  EXPECT_EQ(folder.Entries(), before) << "nothing written";

}

// The size told for a real song is the size its render writes.
TEST(Kmx2Info, TheSizeToldIsTheSizeARenderWrites) {
  const fs::path song = fs::path(KMX2_SHARED_MODULES) / "34SOAPBU.DMF";
  if (!fs::exists(song)) GTEST_SKIP() << "no real songs at " << KMX2_SHARED_MODULES;
  TempFolder folder;
  fs::copy_file(song, folder.path() / "soap.dmf");
  const Outcome told = RunKmx2({"--info=json", "soap", "/8BIT", "/HZ=22050"}, folder.path());
  const size_t at = told.out.find("\"wavBytes\": ");
  ASSERT_NE(at, std::string::npos) << told.out;
  ASSERT_EQ(RunKmx2({"/BATCH", "soap", "/8BIT", "/HZ=22050"}, folder.path()).exitCode, 0);
  EXPECT_EQ(fs::file_size(folder.path() / "soap.wav"), std::stoull(told.out.substr(at + 12)));
}

TEST(Kmx2Info, GermanLabelsUnderAGermanLocale) {
  TempFolder folder;
  Song("LIED", 2).Save(folder.path() / "lied.dmf");
  const Outcome o = RunKmx2({"--info", "lied"}, folder.path());  // the tests' German locale
  EXPECT_EQ(o.exitCode, 0) << o.err;
  for (const char* label : {"Datei:", "Titel:", "Spuren:", "Positionen:", "L\xC3\xA4nge:", "WAV-Datei:"}) {
    EXPECT_NE(o.out.find(label), std::string::npos) << label << "\n" << o.out;
  }
}

}  // namespace
}  // namespace kmx2::e2e
