// Which format a command line asks for, and the names it gives the target:
// the extension, /FORMAT for the default names and for standard output,
// /QUALITY, and what is refused before anything is loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/command_line.h"
#include "control/output_target.h"
#include "control/output_texts.h"
#include "control/run.h"
#include "output/output_format.h"
#include "support/fake_host.h"
#include "support/language.h"

namespace kmx2 {
namespace {

// The rows fill these fields by position, so their order is part of the table. The defaults
// describe an accepted command line that gives a WAV at the default quality. A row that sets the
// refusal must also spell out the format and quality before it.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string target;
  OutputFormat format = OutputFormat::kWav;
  int32_t quality = kDefaultQuality;
  // Null means the command line must be accepted.
  const char* refusal = nullptr;  // the box text of a refused command line
};

// In the refused rows the target, format and quality only hold the places before the text; the
// test doesn't compare them.
const Case kCases[] = {
    {"no target, no format: WAV as always", {"song"}, "song.wav"},
    {"the extension decides", {"song", "hymn.flac"}, "hymn.flac", OutputFormat::kFlac},
    {"in any case", {"song", "HYMN.OGG"}, "HYMN.OGG", OutputFormat::kOgg},
    {"opus and mp3", {"song", "a.opus"}, "a.opus", OutputFormat::kOpus},
    {"mp3", {"song", "a.mp3", "/QUALITY=9"}, "a.mp3", OutputFormat::kMp3, 9},
    {"another extension stays WAV", {"song", "hymn.xyz"}, "hymn.xyz"},
    {"/FORMAT names the default target", {"/FORMAT=flac", "song"}, "song.flac", OutputFormat::kFlac},
    {"/FORMAT after the name, upper-case base", {"SONG", "-format:OGG"}, "SONG.OGG", OutputFormat::kOgg},
    {"/FORMAT gives a name without extension its own", {"song", "out", "/FORMAT=mp3"}, "out.mp3",
     OutputFormat::kMp3},
    {"/FORMAT with an unknown extension", {"song", "out.data", "/FORMAT=flac"}, "out.data", OutputFormat::kFlac},
    {"/FORMAT agreeing with the extension", {"song", "out.flac", "/FORMAT=FLAC"}, "out.flac", OutputFormat::kFlac},
    {"/FORMAT=wav", {"/FORMAT=wav", "song"}, "song.wav"},
    {"standard output: WAV", {"song", "-"}, "-"},
    {"standard output with /FORMAT", {"song", "-", "/FORMAT=opus"}, "-", OutputFormat::kOpus},
    {"quality 0 and 10 are the ends", {"song", "/QUALITY=0"}, "song.wav", OutputFormat::kWav, 0},
    {"quality 10", {"song", "/QUALITY=10"}, "song.wav", OutputFormat::kWav, 10},
    {"an unknown format", {"song", "/FORMAT=aiff"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: Unknown format \"aiff\": flac, ogg, opus, mp3 or wav"},
    {"an extension against /FORMAT", {"song", "out.wav", "/FORMAT=flac"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: \"out.wav\" is no name for /FORMAT=flac (use .flac)"},
    {"quality above 10", {"song", "/QUALITY=11"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: Invalid quality: \"11\" (0 to 10, higher is better)"},
    {"quality as text", {"song", "/QUALITY=high"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: Invalid quality: \"high\" (0 to 10, higher is better)"},
    {"quality negative", {"song", "/QUALITY=-1"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: Invalid quality: \"-1\" (0 to 10, higher is better)"},
    {"/FORMAT without a value", {"song", "/FORMAT"}, "", OutputFormat::kWav, kDefaultQuality,
     "Error: Option \"/FORMAT\" needs a value after \"=\" or \":\""},
};

// Each row gets its own host and run, so neither messages nor settings carry over from the row
// before.
TEST(OutputFormat, TableOfCommandLines) {
  // The refusals in the table are English literals, compared whole, so the language must be fixed
  // before any row is parsed.
  const kmx2::testing::ScopedLanguage english("en");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::FakeHost host;
    host.terminal = false;
    kmx2::Run run(host);
    // The table is const, so the extra option goes into a copy. Added at the end, it leaves the
    // names in their places: {"song", "-"} becomes {"song", "-", "/BATCH"}.
    std::vector<std::string> args = c.args;
    args.push_back("/BATCH");
    // Stays -1 when parsing returns normally; a refusal must replace it with 1.
    int code = -1;
    try {
      ParseCommandLine(run, args);
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    if (c.refusal != nullptr) {
      EXPECT_EQ(code, 1);
      // Exactly one message, asserted before messages[0] is read. A failed ASSERT leaves the whole
      // test, so the rows after it are not run.
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0], c.refusal);
      continue;
    }
    // An unexpected exit prints the first message, if there is one, and stops before settings that
    // were perhaps only half filled are compared.
    ASSERT_EQ(code, -1) << (host.messages.empty() ? "" : host.messages[0]);
    EXPECT_EQ(run.settings.targetName, c.target);
    EXPECT_EQ(run.settings.outputFormat, c.format);
    EXPECT_EQ(run.settings.quality, c.quality);
  }
}

TEST(OutputFormat, StreamTargets) {
  EXPECT_EQ(KindOfTarget("-"), TargetKind::kStandardOutput);
  // This path counts as standard output just like "-", although it lies under /dev as the device
  // below does.
  EXPECT_EQ(KindOfTarget("/dev/stdout"), TargetKind::kStandardOutput);
  EXPECT_EQ(KindOfTarget("/dev/null"), TargetKind::kDevice);
  EXPECT_EQ(KindOfTarget("song.flac"), TargetKind::kFile);
}

// The refusals of a rate or a terminal are whole in the message box (its text
// is cut at 70 characters) in either language.
TEST(OutputFormat, RefusalsFitTheMessageBoxInBothLanguages) {
  for (const char* language : {"en", "de"}) {
    // Chosen before the inner loop builds its list, so the three texts are made anew in each
    // language.
    const kmx2::testing::ScopedLanguage chosen(language);
    for (const std::string& text : {OpusRateText(), Mp3RateText(), StandardOutputTerminalText()}) {
      // size() counts bytes, so a letter encoded in two bytes takes two of the 70; exactly 70
      // still passes.
      EXPECT_LE(text.size(), 70u) << language << ": " << text;
    }
  }
}

}  // namespace
}  // namespace kmx2
