// The line a finished render leaves behind: the file, its length, its format
// and how long the run took; an early finish says so and where it ends.
#include "control/finish_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/program.h"
#include "platform/screen_memory.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::ModuleBuilder;
using testing::Sample;
using testing::TempFolder;

TEST(FinishedLineText, NamesTheFileItsLengthFormatAndTime) {
  struct Case {
    const char* name;
    FinishedFile file;
    const char* line;
  };
  const Case cases[] = {
      {"a whole song", {"my songs/first take.wav", 44100 * 402 + 32192, 44100, true, false, false, 12.46},
       "Finished \"my songs/first take.wav\": 6:42.72, 44100 Hz 16-bit stereo, took 0:12.4."},
      {"mono 8-bit, over an hour's work", {"A.WAV", 48000 * 61, 48000, false, true, false, 3725.0},
       "Finished \"A.WAV\": 1:01.00, 48000 Hz 8-bit mono, took 1:02:05.0."},
      {"ended early from the menu", {"song.wav", 22050 * 133 + 8820, 22050, true, false, true, 3.0},
       "Finished \"song.wav\" early: it ends at 2:13.40, 22050 Hz 16-bit stereo, took 0:03.0."},
      {"nothing written", {"x.wav", 0, 44100, true, false, true, 0.0},
       "Finished \"x.wav\" early: it ends at 0:00.00, 44100 Hz 16-bit stereo, took 0:00.0."},
      // Shown as CR, ESC and TAB are on the way out, so the line stays one.
      {"a line break in the name", {"two\nlines.wav", 0, 44100, true, false, false, 0.0},
       "Finished \"two\\x0Alines.wav\": 0:00.00, 44100 Hz 16-bit stereo, took 0:00.0."},
      {"below full scale", {"a.wav", 44100, 44100, true, false, false, 1.0, -10},
       "Finished \"a.wav\": 0:01.00, 44100 Hz 16-bit stereo, peak -1.0 dBFS, took 0:01.0."},
      {"below full scale, early", {"b.wav", 8000, 8000, false, true, true, 0.5, -200},
       "Finished \"b.wav\" early: it ends at 0:01.00, 8000 Hz 8-bit mono, peak -20.0 dBFS, took 0:00.5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FinishedLineText(c.file), c.line);
  }
}

ModuleBuilder Song() {
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Sine16(3000, 40.0, 10000).Loop(0, 3000));
  m.AddPattern(8).Note(1, 0, 1, 37);
  return m;
}

// The whole program, plain and on a terminal: the line is the last thing on
// standard output (plain) or alone on the cleared screen (terminal).
TEST(FinishedLine, ARenderEndsWithIt) {
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "plain");
    TempFolder folder;
    Song().Save("SONG.DMF");
    FakeHost host;
    host.terminal = terminal;
    ASSERT_EQ(RunProgram(host, {"/BATCH", "SONG.DMF", "/HZ=8000"}), 0);
    // 8 rows of 8000 / 33 * 4 = 970 frames (rounded) at 8000 Hz: 0.97 s.
    const std::string expected = "Finished \"SONG.WAV\": 0:00.97, 8000 Hz 16-bit stereo, took 0:00.0.";
    if (!terminal) {
      ASSERT_FALSE(host.textLines.empty());
      EXPECT_EQ(host.textLines.back(), expected);
    } else {
      EXPECT_EQ(FakeHost::TextAt(host.shownAtWait, 1, 1, static_cast<int>(expected.size())), expected);
      for (int y = 2; y <= kScreenRows; ++y) {
        EXPECT_EQ(FakeHost::TextAt(host.shownAtWait, 1, y, 80), std::string(80, '\0')) << "row " << y;
      }
    }
  }
}

TEST(FinishedLine, AnEarlyFinishSaysWhereTheFileEnds) {
  TempFolder folder;
  Song().Save("SONG.DMF");
  FakeHost host;
  host.terminal = false;
  host.AddKeyAtPoll(2, 27);  // Esc in row 2: the menu before row 3
  host.AddKey('2');
  ASSERT_EQ(RunProgram(host, {"/BATCH", "SONG.DMF", "/HZ=8000"}), 0);
  ASSERT_FALSE(host.textLines.empty());
  EXPECT_EQ(host.textLines.back(), "Finished \"SONG.WAV\" early: it ends at 0:00.36, 8000 Hz 16-bit stereo, took 0:00.0.");
}

}  // namespace
}  // namespace kmx2
