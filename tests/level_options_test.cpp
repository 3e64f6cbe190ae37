// /PEAK, /MUTE, /SOLO, /STEMS and /NOMIX on the command line: what they set, and the values
// refused at the start in words that echo them.
#include "control/level_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/command_line.h"
#include "control/run.h"
#include "output/peak_target.h"
#include "support/fake_host.h"
#include "support/language.h"

namespace kmx2 {
namespace {

// One command line and what it must lead to. The defaults are the settings of a line with only a
// song, so a row names just what differs. Designated initialisers must follow the order of
// declaration, so moving a field here breaks rows of the table.
struct Case {
  std::vector<std::string> args{};
  // In tenths of a decibel: /PEAK=-0.5 is -5.
  int32_t peakTenths = 0;
  // The tracks silent in the end, from /MUTE and /SOLO together, in rising order because the
  // vectors are compared element by element.
  std::vector<int> silenced{};
  std::string refusal{};  // the box's text; "" when the line is taken
  bool stems = false;     // /STEMS given
  std::vector<int> stemTracks{};
  bool noMix = false;
};

// Turns flags into track numbers: index 0 is track 1, so flags at 0 and 9 give {1, 10}. The list
// comes out in rising order, as the expected lists must be written.
std::vector<int> TracksOf(const std::array<bool, 32>& set) {
  std::vector<int> tracks;
  for (int t = 1; t <= 32; ++t) {
    if (set[static_cast<size_t>(t - 1)]) tracks.push_back(t);
  }
  return tracks;
}

std::vector<int> SilencedTracks(const LevelOptions& levels) { return TracksOf(levels.Silenced()); }

// The other side of a solo: AllBut({1, 32}) is 2 to 31, the tracks that /SOLO=1,32 silences.
std::vector<int> AllBut(std::vector<int> kept) {
  std::vector<int> tracks;
  for (int t = 1; t <= 32; ++t) {
    if (std::find(kept.begin(), kept.end(), t) == kept.end()) tracks.push_back(t);
  }
  return tracks;
}

TEST(LevelOptions, TableOfCommandLines) {
  const kmx2::testing::ScopedLanguage english("en");  // the refusals are looked for in English
  const std::string peakWords = ": give dB from 0 down to -20, at most one decimal, such as -1 or -0.5";
  // A repeated /PEAK replaces the earlier value, while a repeated /MUTE adds to it. Track numbers
  // may be hexadecimal after a $: $A is 10 and $20 is 32. A track both muted and soloed is
  // refused, but muting one outside the solo is not. The limit of -20 dB is itself allowed, and
  // -20.1 is already refused.
  const Case cases[] = {
      {.args = {"song"}},
      {.args = {"song", "/PEAK=-1"}, .peakTenths = -10},
      {.args = {"song", "-peak:-0.5"}, .peakTenths = -5},
      {.args = {"song", "/PEAK=-20"}, .peakTenths = -200},
      {.args = {"song", "/PEAK=-20.0"}, .peakTenths = -200},
      {.args = {"song", "/PEAK=0"}, .peakTenths = 0},
      {.args = {"song", "/PEAK=-0"}, .peakTenths = 0},
      {.args = {"song", "/PEAK=-3", "/PEAK=-6"}, .peakTenths = -60}, // the last one counts
      {.args = {"song", "/MUTE=2,4;$A"}, .peakTenths = 0, .silenced = {2, 4, 10}},
      {.args = {"song", "/MUTE=2", "/MUTE=3"}, .peakTenths = 0, .silenced = {2, 3}},
      {.args = {"song", "/SOLO=1,32"}, .peakTenths = 0, .silenced = AllBut({1, 32})},
      // Ranges as in the other track lists.
      {.args = {"song", "/MUTE=2-4,7"}, .peakTenths = 0, .silenced = {2, 3, 4, 7}},
      {.args = {"song", "/MUTE=4-2"}, .peakTenths = 0, .refusal = "Invalid track \"4-2\" in \"/MUTE=4-2\": tracks are numbered 1 to 32"},
      {.args = {"song", "/STEMS=1-3"}, .stems = true, .stemTracks = {1, 2, 3}},
      {.args = {"song", "/STEMS=30-33"}, .refusal = "Invalid track \"30-33\" in \"/STEMS=30-33\": tracks are numbered 1 to 32"},
      // Muting a track the solo leaves out anyway changes nothing.
      {.args = {"song", "/SOLO=1,2", "/MUTE=5"}, .peakTenths = 0, .silenced = AllBut({1, 2})},
      {.args = {"song", "/PEAK=3"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=3\"" + peakWords},
      {.args = {"song", "/PEAK=abc"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=abc\"" + peakWords},
      {.args = {"song", "/PEAK=-20.1"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=-20.1\"" + peakWords},
      {.args = {"song", "/PEAK=-21"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=-21\"" + peakWords},
      {.args = {"song", "/PEAK=-1.25"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=-1.25\"" + peakWords},
      {.args = {"song", "/PEAK=-1dB"}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=-1dB\"" + peakWords},
      {.args = {"song", "/PEAK=-1."}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=-1.\"" + peakWords},
      {.args = {"song", "/PEAK="}, .peakTenths = 0, .refusal = "Invalid peak level in \"/PEAK=\"" + peakWords},
      {.args = {"song", "/PEAK"}, .peakTenths = 0, .refusal = "Option \"/PEAK\" needs a value after \"=\" or \":\""},
      {.args = {"song", "/MUTE=0"}, .peakTenths = 0, .refusal = "Invalid track \"0\" in \"/MUTE=0\": tracks are numbered 1 to 32"},
      {.args = {"song", "/MUTE=1,33"}, .peakTenths = 0, .refusal = "Invalid track \"33\" in \"/MUTE=1,33\": tracks are numbered 1 to 32"},
      {.args = {"song", "/MUTE=1,,3"}, .peakTenths = 0, .refusal = "Invalid track \"\" in \"/MUTE=1,,3\": tracks are numbered 1 to 32"},
      {.args = {"song", "/MUTE=ALL"}, .peakTenths = 0, .refusal = "Invalid track \"ALL\" in \"/MUTE=ALL\": tracks are numbered 1 to 32"},
      {.args = {"song", "/SOLO="}, .peakTenths = 0, .refusal = "\"/SOLO=\" names no track: give numbers 1 to 32 separated by \",\" or \";\" (ranges like 1-4 too)"},
      {.args = {"song", "/SOLO=1,3", "/MUTE=3"}, .peakTenths = 0, .refusal = "Track 3 is given both in /MUTE and in /SOLO"},
      // The first refused value is the one named.
      {.args = {"song", "/MUTE=x", "/PEAK=3"}, .peakTenths = 0, .refusal = "Invalid track \"x\" in \"/MUTE=x\": tracks are numbered 1 to 32"},
      {.args = {"song", "/STEMS"}, .stems = true},
      {.args = {"song", "-stems", "/NOMIX", "/MUTE=3"}, .silenced = {3}, .stems = true, .noMix = true},
      {.args = {"song", "/STEMS=1,3;$20"}, .stems = true, .stemTracks = {1, 3, 32}},
      {.args = {"song", "/STEMS=40"}, .refusal = "Invalid track \"40\" in \"/STEMS=40\": tracks are numbered 1 to 32"},
      {.args = {"song", "/STEMS=0"}, .refusal = "Invalid track \"0\" in \"/STEMS=0\": tracks are numbered 1 to 32"},
      {.args = {"song", "/STEMS="}, .refusal = "\"/STEMS=\" names no track: give numbers 1 to 32 separated by \",\" or \";\" (ranges like 1-4 too)"},
      {.args = {"song", "/STEMS=2", "/SOLO=2"},
       .refusal = "\"/STEMS\" cannot go with \"/SOLO\": give the tracks wanted as \"/STEMS=tracks\" instead"},
      {.args = {"song", "/NOMIX"}, .refusal = "\"/NOMIX\" leaves out the mix only beside its stems: give \"/STEMS\" too"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // A new host and a new Run for each row, so that neither messages nor settings of one line
    // reach the next.
    testing::FakeHost host;
    host.terminal = false;
    kmx2::Run run(host);
    // Stays -1 when parsing returns normally; a ProgramExit puts its own code here, which tells a
    // refused line from one that was taken.
    int exitCode = -1;
    try {
      ParseCommandLine(run, c.args);
    } catch (const ProgramExit& e) {
      exitCode = e.code;
    }
    if (!c.refusal.empty()) {
      EXPECT_EQ(exitCode, 1);
      // Compares the whole list, so a second message would fail too. That is how the row with
      // /MUTE=x and /PEAK=3 shows that parsing stops at the first bad value.
      EXPECT_EQ(host.messages, std::vector<std::string>{"Error: " + c.refusal});
      // After a refusal the settings are not looked at: parsing broke off somewhere in the line,
      // and nothing is promised about what it had set by then.
      continue;
    }
    // A row wrongly refused ends the whole test here, leaving the rows after it unchecked; the
    // EXPECTs below let the loop go on.
    ASSERT_EQ(exitCode, -1);
    EXPECT_EQ(run.settings.levels.peakTenths, c.peakTenths);
    EXPECT_EQ(SilencedTracks(run.settings.levels), c.silenced);
    // Checked apart from the track list, because /STEMS without a value leaves that list empty
    // just as a line without the option does. Only this flag tells the two apart.
    EXPECT_EQ(run.settings.levels.stemsGiven, c.stems);
    EXPECT_EQ(TracksOf(run.settings.levels.stemTracks), c.stemTracks);
    EXPECT_EQ(run.settings.levels.noMix, c.noMix);
  }
}

TEST(LevelOptions, TheLoudestSampleOfALevel) {
  struct Level {
    int32_t tenths;
    int32_t sixteen;
    int32_t eight;
  };
  // Round(32767 x 10^(dB/20)) and Round(127 x 10^(dB/20)).
  const Level levels[] = {{0, 32767, 127}, {-1, 32392, 126}, {-10, 29204, 113},
                          {-60, 16422, 64}, {-200, 3277, 13}};
  for (const Level& l : levels) {
    // The second argument chooses the scale: false for sixteen bits, true for eight.
    EXPECT_EQ(PeakTargetSample(l.tenths, false), l.sixteen) << l.tenths;
    EXPECT_EQ(PeakTargetSample(l.tenths, true), l.eight) << l.tenths;
  }
}

TEST(LevelOptions, PeakLevelText) {
  EXPECT_EQ(PeakLevelText(-10), "-1.0");
  // The case between 0 and -1 dB: -5 / 10 is 0 in whole numbers and has no sign, so the minus
  // cannot come from the quotient alone.
  EXPECT_EQ(PeakLevelText(-5), "-0.5");
  // A whole number of decibels still shows its decimal, here as .0.
  EXPECT_EQ(PeakLevelText(-200), "-20.0");
}

}  // namespace
}  // namespace kmx2
