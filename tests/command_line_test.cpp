/*
 * Runs whole argument lists through ParseCommandLine and compares what comes out: the settings of
 * a run that goes on, or the exit code and messages of one that ends. Parsed does the work for
 * these tests: it prepares a FakeHost, builds a Run on it, parses, and turns a ProgramExit into an
 * exit code, so that settings, screen and recorded host output can be read afterwards. A table
 * with defaults holds the plain cases; the later tests look at the terminal output, at help and
 * version, and at the integer reader on its own.
 */
#include "control/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/run.h"
#include "support/fake_host.h"

namespace kmx2 {
namespace {

// The value an outcome starts with and keeps when no ProgramExit is thrown. Help and version
// therefore show it too; only the action tells them from a normal run.
constexpr int kRuns = -1;  // ParseCommandLine returned kRun

struct Outcome {
  int exitCode = kRuns;
  CommandLineAction action = CommandLineAction::kRun;
};

// A fresh run on a fake host that is not a terminal (no dialog waits).
struct Parsed {
  // The run works on this host, so the host is declared first and destroyed last.
  testing::FakeHost host;
  std::unique_ptr<Run> run;
  Outcome outcome;

  explicit Parsed(const std::vector<std::string>& args, bool terminal = false, const std::string& keys = "") {
    // Terminal state and keys have to be set before the parse, which may already open a box and
    // wait for a key.
    host.terminal = terminal;
    host.AddKeys(keys);
    run = std::make_unique<Run>(host);
    Parse(args);
  }
  void Parse(const std::vector<std::string>& args) {
    try {
      // When the parse throws, this assignment does not happen and the action stays at kRun, which
      // is what the help and version table expects beside an exit code of 1.
      outcome.action = ParseCommandLine(*run, args);
    } catch (const ProgramExit& e) {
      outcome.exitCode = e.code;
    }
  }
  const Settings& settings() const { return run->settings; }
};

// Lists the tracks, counted from 1, whose switch is off; track t sits at index t - 1. The result
// is ascending whatever order was typed, so $1F;+2; 32;00000000000000000005 is expected as 2, 5,
// 31, 32.
std::vector<int> TracksOff(const std::array<bool, 32>& switches) {
  std::vector<int> off;
  for (int t = 1; t <= 32; ++t) {
    if (!switches[static_cast<size_t>(t - 1)]) off.push_back(t);
  }
  return off;
}

// What TracksOff returns when the value ALL has switched off every track.
std::vector<int> AllTracks() {
  std::vector<int> all;
  for (int t = 1; t <= 32; ++t) all.push_back(t);
  return all;
}

// One row per command line. Fields left at their defaults must come out as the
// defaults; a run that ends is checked for its exit code only (and what it said).
struct Case {
  const char* name;
  std::vector<std::string> args;
  // The names that the lone argument song leads to. A directory typed for the module is not passed
  // on to the other two: c:\mods\song still gives song.wav and song.kmx.
  std::string module = "song.dmf";
  std::string target = "song.wav";
  std::string state = "song.kmx";
  // The second and the last value are derived by whole-number division: 44100 / 80 = 551 and 44100
  // / 50 = 882. A row that sets the rate or the decay time has to give the derived values as well:
  // 22050 Hz makes 275 and 441, and with a decay time of 100 the 441 becomes 220.
  int32_t sampleRate = 44100, rateDiv80 = 551, decayTime = 50, decayLength = 882;
  bool interactive = true, stereo = true, eightBit = false;
  bool continueMode = false, fadeoutMode = false, amplifyMode = false;
  // Empty means that no track is switched off.
  std::vector<int> decayOff = {}, interpolationOff = {};
  int exitCode = kRuns;
  std::string message = "";  // the refusal's box text (on standard error here), "" for none
  std::vector<std::string> errorLines = {};  // the unknown options named
};

// The option is named exactly as typed, with its dashes or slash.
std::string Unknown(const std::string& option) { return "Unknown option \"" + option + "\" ignored."; }

// The refusals of unusable values: the value as typed, the accepted form
// (the texts under a German locale; tests/language_test.cpp has the English).
std::string BadTracks(const std::string& value) {
  // \x81 is the u umlaut of code page 437. The l behind it is no hex digit, so the escape ends
  // there. The value is quoted whole even if only one entry is bad, as with 1,2,x.
  return "Error: Ung\x81ltige Spurliste \"" + value +
         "\": ALL oder Spuren von 1 bis 32 angeben, getrennt durch \",\" oder \";\" (auch Bereiche wie 1-4)";
}
// The upper limit fits the frames per minute: 35791394 * 60 = 2147483640 is still a signed 32-bit
// number, 35791395 * 60 = 2147483700 is not.
std::string BadRate(const std::string& value) {
  return "Error: Ung\x81ltige Samplerate \"" + value + "\": eine ganze Zahl in Hz von 1000 bis 35791394 angeben (etwa 44100)";
}
// The upper limit is the largest signed 32-bit number. It is accepted even though the decay length
// then comes out as 44100 / 2147483647 = 0.
std::string BadTime(const std::string& value) {
  return "Error: Ung\x81ltige Ausklingzeit \"" + value +
         "\": eine ganze Zahl von 1 bis 2147483647 angeben (ein Ausklingen dauert 1/n Sekunde)";
}

// Has to stand before kCases, whose rows use it while they are being initialized; within one
// source file such objects are set up from top to bottom.
const std::string k90 = std::string(90, 'x');

// The initializers have to follow the order of the fields in Case. A default extension adds 4
// bytes, so 251 letters reach the limit of 255 and 252 exceed it. Of the mode options, /AMPLIFY
// outranks /FADEOUT, which outranks /C:. A higher one replaces the module name, and a lower one
// behind it is skipped even with an empty value. A name typed before the mode option has already
// set target and state, which is why song /c:state still has song.wav; a single name after it is
// ignored.
const Case kCases[] = {
    // Names: kept as typed, the default extension in the base name's case.
    {.name = "one name", .args = {"song"}},
    {.name = "an upper-case name keeps upper-case extensions", .args = {"SONG"}, .module = "SONG.DMF",
     .target = "SONG.WAV", .state = "SONG.KMX"},
    {.name = "mixed case counts as lower case", .args = {"Song", "Out"}, .module = "Song.dmf", .target = "Out.wav",
     .state = "Song.kmx"},
    {.name = "module with a directory, target on another drive", .args = {"c:\\mods\\song.dmf", "d:\\out"},
     .module = "c:\\mods\\song.dmf", .target = "d:\\out.wav"},
    {.name = "target in the current directory", .args = {"c:\\mods\\song"}, .module = "c:\\mods\\song.dmf"},
    {.name = "host separators end the directory too", .args = {"mods/Song"}, .module = "mods/Song.dmf",
     .target = "Song.wav", .state = "Song.kmx"},
    {.name = "an absolute host path is a name, not an option", .args = {"/mods/Song", "/batch"},
     .module = "/mods/Song.dmf", .target = "Song.wav", .state = "Song.kmx", .interactive = false},
    {.name = "an option value may hold a host path", .args = {"/c:dir/state"}, .module = "dir/state.kmx",
     .target = "", .state = "", .continueMode = true},
    {.name = "long names with blanks kept whole", .args = {"Hymn To Aurora", "out_22HYMNTO_44100"},
     .module = "Hymn To Aurora.dmf", .target = "out_22HYMNTO_44100.wav", .state = "Hymn To Aurora.kmx"},
    {.name = "own extensions kept", .args = {"song.mod", "out.RAW"}, .module = "song.mod", .target = "out.RAW"},
    {.name = "the last dot starts the extension", .args = {"take 1.2"}, .module = "take 1.2", .target = "take 1.wav",
     .state = "take 1.kmx"},
    {.name = "names of 255 bytes are taken", .args = {"song", std::string(251, 'x')},
     .target = std::string(251, 'x') + ".wav"},
    {.name = "a name of 256 bytes is refused", .args = {"/batch", "song", std::string(252, 'x')}, .exitCode = 1,
     .message = "Error: Name longer than 255 bytes: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.wav\""},
    {.name = "a folder that does not exist", .args = {"/batch", "song", "c:\\"}, .exitCode = 1,
     .message = "Error: Folder \"c:\\\" not found!"},
    {.name = "more than two names", .args = {"a", "b", "c"}, .exitCode = 1},
    {.name = "more than two names in continue mode too", .args = {"/C:state", "a", "b", "c"}, .exitCode = 1},
    {.name = "empty base of the module", .args = {".dmf"}, .exitCode = 1},
    {.name = "empty first argument", .args = {""}, .exitCode = 1},
    {.name = "no arguments", .args = {}, .exitCode = 1},
    {.name = "options only", .args = {"/MONO"}, .exitCode = 1},
    {.name = "after -- every argument is a name", .args = {"--", "-live take", "/batch"}, .module = "-live take.dmf",
     .target = "/batch.wav", .state = "-live take.kmx"},

    // Switches: whole arguments only, after "/", "-" or "--"; unknown options
    // ignored and named.
    {.name = "switches", .args = {"song", "/8bit", "-mono", "-Batch"},
     .interactive = false, .stereo = false, .eightBit = true},
    {.name = "two dashes as one", .args = {"song", "--batch", "--MONO", "--hz=22050", "--8bit"},
     .sampleRate = 22050, .rateDiv80 = 275, .decayLength = 441, .interactive = false, .stereo = false,
     .eightBit = true},
    {.name = "switches must be whole arguments", .args = {"song", "/batchmode", "/MONO=1", "-8BITS"},
     .errorLines = {Unknown("/batchmode"), Unknown("/MONO=1"), Unknown("-8BITS")}},
    {.name = "unknown and bare options ignored", .args = {"-", "/X=1", "song", "/help", "-o", "out.wav"},
     .target = "out.wav", .errorLines = {Unknown("-"), Unknown("/X=1"), Unknown("/help"), Unknown("-o")}},
    {.name = "keyword must follow the dash at once", .args = {"song", "/ HZ=8000", "---HZ=8000"},
     .errorLines = {Unknown("/ HZ=8000"), Unknown("---HZ=8000")}},
    {.name = "a value given as the next argument", .args = {"song", "/batch", "/HZ", "22050"}, .exitCode = 1,
     .message = "Error: Option \"/HZ\" needs a value after \"=\" or \":\""},
    {.name = "a track list without a value", .args = {"song", "/batch", "-sdecoff"}, .exitCode = 1,
     .message = "Error: Option \"-sdecoff\" needs a value after \"=\" or \":\""},

    // Track lists.
    {.name = "decay list", .args = {"song", "-sdecoff=1,3;7"}, .decayOff = {1, 3, 7}},
    {.name = "interpolation off for all", .args = {"song", "/IOFF:all"}, .interpolationOff = AllTracks()},
    {.name = "list entries: hex, a sign, blanks, cut to 20",
     .args = {"song", "/IOFF=$1F;+2; 32;00000000000000000005"}, .interpolationOff = {2, 5, 31, 32}},
    {.name = "ranges", .args = {"song", "/sdecoff=1-3,30-32;5-5"}, .decayOff = {1, 2, 3, 5, 30, 31, 32}},
    {.name = "both lists", .args = {"/sdecoff=32", "song", "/ioff=1"}, .decayOff = {32}, .interpolationOff = {1}},
    {.name = "a track beyond 32", .args = {"song", "/batch", "/SDECOFF=33"}, .exitCode = 1, .message = BadTracks("33")},
    {.name = "a track 0", .args = {"song", "/batch", "/ioff=1,0"}, .exitCode = 1, .message = BadTracks("1,0")},
    {.name = "a negative track", .args = {"song", "/batch", "/ioff=-3"}, .exitCode = 1, .message = BadTracks("-3")},
    {.name = "text in the list", .args = {"song", "/batch", "/IOFF=abc"}, .exitCode = 1, .message = BadTracks("abc")},
    {.name = "an empty list", .args = {"song", "/batch", "/IOFF="}, .exitCode = 1, .message = BadTracks("")},
    {.name = "an empty entry", .args = {"song", "/batch", "/ioff=1;;"}, .exitCode = 1, .message = BadTracks("1;;")},
    {.name = "ALL is the whole value", .args = {"song", "/batch", "/sdecoff:ALLES"}, .exitCode = 1,
     .message = BadTracks("ALLES")},
    {.name = "a range backwards", .args = {"song", "/batch", "/sdecoff=4-1"}, .exitCode = 1, .message = BadTracks("4-1")},
    {.name = "a range beyond 32", .args = {"song", "/batch", "/sdecoff=1-33"}, .exitCode = 1,
     .message = BadTracks("1-33")},
    {.name = "a range without its end", .args = {"song", "/batch", "/sdecoff=1-"}, .exitCode = 1,
     .message = BadTracks("1-")},
    {.name = "nothing is switched before the refusal", .args = {"song", "/batch", "/ioff=1,2,x"}, .exitCode = 1,
     .message = BadTracks("1,2,x")},

    // Integers.
    {.name = "rate and decay time", .args = {"song", "/HZ=22050", "/SDECTIME=100"},
     .sampleRate = 22050, .rateDiv80 = 275, .decayTime = 100, .decayLength = 220},
    {.name = "hex rate", .args = {"song", "-hz:$5622"}, .sampleRate = 22050, .rateDiv80 = 275, .decayLength = 441},
    {.name = "leading zeros do not count as hex digits", .args = {"song", "/SDECTIME=$0000000064"},
     .decayTime = 100, .decayLength = 441},
    {.name = "sign and leading blanks", .args = {"song", "/HZ=  +8000"}, .sampleRate = 8000, .rateDiv80 = 100,
     .decayLength = 160},
    {.name = "only the first 20 characters are read", .args = {"song", "/HZ=0000000000000002205099"},
     .sampleRate = 22050, .rateDiv80 = 275, .decayLength = 441},
    {.name = "the smallest rate", .args = {"song", "/HZ=1000"}, .sampleRate = 1000, .rateDiv80 = 12,
     .decayLength = 20},
    {.name = "a rate below the smallest is refused", .args = {"song", "/batch", "/HZ=999"}, .exitCode = 1,
     .message = BadRate("999")},
    {.name = "a rate whose rows have no frames is refused", .args = {"song", "/batch", "/HZ=2"}, .exitCode = 1,
     .message = BadRate("2")},
    {.name = "largest 32-bit decimal", .args = {"song", "/SDECTIME=2147483647"}, .decayTime = 2147483647,
     .decayLength = 0},
    {.name = "$FFFFFFFF is -1", .args = {"song", "/batch", "/HZ=$FFFFFFFF"}, .exitCode = 1,
     .message = BadRate("$FFFFFFFF")},
    // A number that cannot be read is named as typed, not as the 0 it reads as.
    {.name = "nine hex digits are no number", .args = {"song", "/batch", "/HZ=$123456789"}, .exitCode = 1,
     .message = BadRate("$123456789")},
    {.name = "decimal beyond 32 bits is no number", .args = {"song", "/batch", "/HZ=2147483648"}, .exitCode = 1,
     .message = BadRate("2147483648")},
    {.name = "no digits at all", .args = {"song", "/batch", "/HZ=fast"}, .exitCode = 1, .message = BadRate("fast")},
    {.name = "the largest rate whose count per minute fits 32 bits", .args = {"song", "/HZ=35791394"},
     .sampleRate = 35791394, .rateDiv80 = 447392, .decayLength = 715827},
    {.name = "a rate whose count per minute leaves 32 bits is refused", .args = {"song", "/batch", "/HZ=35791395"},
     .exitCode = 1, .message = BadRate("35791395")},
    {.name = "the largest 32-bit rate is refused", .args = {"song", "/batch", "/HZ=2147483647"}, .exitCode = 1,
     .message = BadRate("2147483647")},
    {.name = "smallest 32-bit decimal is refused as a rate", .args = {"song", "/batch", "/HZ=-2147483648"},
     .exitCode = 1, .message = BadRate("-2147483648")},
    {.name = "a rate with a unit", .args = {"song", "/batch", "/HZ=44.1k"}, .exitCode = 1, .message = BadRate("44.1k")},
    {.name = "not a number", .args = {"song", "/batch", "/SDECTIME=5x"}, .exitCode = 1,
     .message = BadTime("5x")},
    {.name = "empty value", .args = {"song", "/batch", "/SDECTIME="}, .exitCode = 1,
     .message = BadTime("")},
    {.name = "hex sign alone", .args = {"song", "/batch", "/SDECTIME=-$"}, .exitCode = 1,
     .message = BadTime("-$")},
    {.name = "the rate is refused before the decay time", .args = {"song", "/batch", "/HZ=0", "/SDECTIME=0"},
     .exitCode = 1, .message = BadRate("0")},
    {.name = "usage error before the value test", .args = {"/HZ=0"}, .exitCode = 1},

    // Mode options and file names in both orders.
    {.name = "continue, later name ignored", .args = {"/C:state", "song"},
     .module = "state.kmx", .target = "", .state = "", .continueMode = true},
    {.name = "continue after the module", .args = {"song", "/c:state"}, .module = "state.kmx",
     .continueMode = true},
    {.name = "continue keeps a directory and its own extension", .args = {"-C=c:\\run\\state.tmp"},
     .module = "c:\\run\\state.tmp", .target = "", .state = "", .continueMode = true},
    {.name = "continue value kept whole", .args = {"/C:" + std::string(78, 'd') + "\\My Song"},
     .module = std::string(78, 'd') + "\\My Song.kmx", .target = "", .state = "", .continueMode = true},
    {.name = "continue value of 90 characters", .args = {"/C:" + k90},
     .module = k90 + ".kmx", .target = "", .state = "", .continueMode = true},
    {.name = "continue without a base name", .args = {"song", "/C:"}, .exitCode = 1},
    {.name = "continue with an extension only", .args = {"/C:.KMX"}, .exitCode = 1},
    {.name = "fade-out", .args = {"/fadeout:mix", "song"}, .module = "mix.wav", .target = "", .state = "",
     .fadeoutMode = true},
    {.name = "continue ignored in fade-out mode", .args = {"/FADEOUT:mix", "/C:"}, .module = "mix.wav",
     .target = "", .state = "", .fadeoutMode = true},
    {.name = "fade-out after continue", .args = {"/C:state", "/FADEOUT:MIX"}, .module = "MIX.WAV",
     .target = "", .state = "", .continueMode = true, .fadeoutMode = true},
    {.name = "fade-out ignored in amplify mode", .args = {"/AMPLIFY:loud", "/FADEOUT:"}, .module = "loud.wav",
     .target = "", .state = "", .amplifyMode = true},
    {.name = "amplify always taken", .args = {"song", "out", "/FADEOUT:mix", "/AMPLIFY=loud.w"},
     .module = "loud.w", .target = "out.wav", .fadeoutMode = true, .amplifyMode = true},
    {.name = "amplify without a base name", .args = {"/AMPLIFY:c:\\"}, .exitCode = 1},
};

// The rows also fix the order of the checks. A missing name is a usage error even beside a bad
// value, so /HZ=0 alone shows no box, and of two bad values the rate is reported before the decay
// time.
TEST(CommandLine, TableOfArgumentVectors) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Parsed p(c.args);
    ASSERT_EQ(p.outcome.exitCode, c.exitCode);
    if (c.exitCode != kRuns) {
      // Two kinds of ending are told apart. A refused value shows one box text and ends with the
      // abort line; a usage error shows no box and starts with the request for parameters.
      if (!c.message.empty()) {
        ASSERT_EQ(p.host.messages.size(), 1u);
        EXPECT_EQ(p.host.messages[0], c.message);
        EXPECT_EQ(p.host.errorLines.back(), "KMX2 aborted.");
      } else {
        EXPECT_TRUE(p.host.messages.empty());
        EXPECT_EQ(p.host.errorLines.front(), "Bitte Parameter angeben!");
      }
      continue;
    }
    const Settings& s = p.settings();
    EXPECT_EQ(p.outcome.action, CommandLineAction::kRun);
    EXPECT_EQ(s.moduleName, c.module);
    EXPECT_EQ(s.targetName, c.target);
    EXPECT_EQ(s.stateName, c.state);
    EXPECT_EQ(s.sampleRate, c.sampleRate);
    EXPECT_EQ(s.rateDiv80, c.rateDiv80);
    EXPECT_EQ(s.decayTime, c.decayTime);
    EXPECT_EQ(s.decayLength, c.decayLength);
    EXPECT_EQ(s.interactive, c.interactive);
    EXPECT_EQ(s.stereo, c.stereo);
    EXPECT_EQ(s.eightBit, c.eightBit);
    EXPECT_EQ(s.continueMode, c.continueMode);
    EXPECT_EQ(s.fadeoutMode, c.fadeoutMode);
    EXPECT_EQ(s.amplifyMode, c.amplifyMode);
    EXPECT_EQ(TracksOff(s.decayOn), c.decayOff);
    EXPECT_EQ(TracksOff(s.interpolationOn), c.interpolationOff);
    // A run that goes on has rung no bell, and its error lines hold the ignored options and
    // nothing else, so an unexpected warning fails the row as well.
    EXPECT_EQ(p.host.bells, 0);
    EXPECT_EQ(p.host.errorLines, c.errorLines);
  }
}

// A call of many modules never reaches the parse of one (the collection
// takes it first); with /C: more names are an error that shows the forms.
TEST(CommandLine, MoreThanTwoNamesShowTheFormsForMany) {
  // One name behind /C: is ignored, as the table shows, but three of them end the call.
  const Parsed p({"/C:state", "a.DMF", "b.DMF", "c.DMF"});
  EXPECT_EQ(p.outcome.exitCode, 1);
  // The size is asserted before the lines are taken by index; the third line is counted but not
  // compared.
  ASSERT_EQ(p.host.errorLines.size(), 3u);
  EXPECT_EQ(p.host.errorLines[0], "Bitte Parameter angeben!");
  EXPECT_EQ(p.host.errorLines[1],
            "With /C:, /FADEOUT or /AMPLIFY a call takes no further names; for many modules: kmx2 /BATCH mods/, "
            "kmx2 *.DMF out/, kmx2 /BATCH *.kmx");
}

TEST(CommandLine, UsageErrorWritesItsLineTheBellAndTheHint) {
  // No name is given, so the call ends. Being on a terminal moves the request for parameters to
  // the screen and leaves only the hint for the error lines.
  Parsed p({"/MONO"}, /*terminal=*/true);
  EXPECT_EQ(p.outcome.exitCode, 1);
  EXPECT_EQ(p.host.bells, 1);
  EXPECT_EQ(p.host.errorLines, std::vector<std::string>{"Try 'kmx2 --help'."});
  EXPECT_TRUE(p.host.messages.empty());  // no dialog, not even on a terminal
  // On the screen at the top left, the cursor on the next line.
  const ScreenMemory& screen = p.run->console.screen();
  // The low byte of a screen cell is the character, and columns and rows count from 1. The 24
  // columns are the length of the expected line.
  std::string top;
  for (int x = 1; x <= 24; ++x) top += static_cast<char>(screen.At(x, 1) & 0xFF);
  EXPECT_EQ(top, "Bitte Parameter angeben!");
  EXPECT_EQ(screen.cursorX, 1);
  EXPECT_EQ(screen.cursorY, 2);
}

TEST(CommandLine, InvalidValueInteractiveShowsTheBoxAndWaitsForAKey) {
  // A decay time of 0 is below the smallest accepted value, 1. The carriage return is the only key
  // supplied, and the run ends after the box has taken it.
  const Parsed p({"song", "/SDECTIME=0"}, /*terminal=*/true, "\r");
  EXPECT_EQ(p.outcome.exitCode, 1);
  EXPECT_EQ(p.host.bells, 1);
  EXPECT_TRUE(p.host.keys.empty());  // the box took the key
  EXPECT_EQ(p.host.messages, std::vector<std::string>{BadTime("0")});
  EXPECT_TRUE(p.host.textLines.empty());  // a terminal: "KMX2 aborted." is on the screen
  std::string top;
  // The abort line is 13 characters long and stands at the left of the top row.
  for (int x = 1; x <= 13; ++x) top += static_cast<char>(p.run->console.screen().At(x, 1) & 0xFF);
  EXPECT_EQ(top, "KMX2 aborted.");
}

TEST(CommandLine, HelpAndVersionAreWholeArguments) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    CommandLineAction action;
  };
  // The arguments --helpme, /h=1 and /version are no help or version options. They count as
  // unknown, and since no name remains the call ends as a usage error with code 1. The rows with
  // song show that help and version also win when a module has been named.
  const Case cases[] = {
      {{"--help"}, kRuns, CommandLineAction::kHelp},
      {{"-h"}, kRuns, CommandLineAction::kHelp},
      {{"-H"}, kRuns, CommandLineAction::kHelp},
      {{"/?"}, kRuns, CommandLineAction::kHelp},
      {{"-?"}, kRuns, CommandLineAction::kHelp},
      {{"song", "--Help", "/HZ=0"}, kRuns, CommandLineAction::kHelp},  // at once: nothing later counts
      {{"--version"}, kRuns, CommandLineAction::kVersion},
      {{"song", "--VERSION"}, kRuns, CommandLineAction::kVersion},
      {{"--helpme"}, 1, CommandLineAction::kRun},
      {{"/h=1"}, 1, CommandLineAction::kRun},
      {{"/version"}, 1, CommandLineAction::kRun},
  };
  for (const Case& c : cases) {
    const Parsed p(c.args);
    EXPECT_EQ(p.outcome.exitCode, c.exitCode) << c.args.back();
    EXPECT_EQ(p.outcome.action, c.action) << c.args.back();
  }
}

TEST(CommandLine, HelpTextNamesOptionsFilesAndExitCodes) {
  const std::string usage = UsageText();
  // Only the presence of each piece is tested, so wording and order may change freely.
  for (const char* part : {"kmx2 MODULE", "/HZ=", "/SDECOFF=", "/SDECTIME=", "/IOFF=", "/MONO", "/8BIT",
                           "/BATCH", "/C:", "/FADEOUT", "/AMPLIFY", "--version", ".dmf", ".wav", ".kmx",
                           "Exit codes", "128+S", "SIGTERM", "/FORMAT=", "/QUALITY=", ".flac", ".opus", "/PEAK=",
                           "/MUTE=", "/SOLO="}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  size_t start = 0;
  while (start < usage.size()) {  // fits an 80-column terminal
    // Each line has to end in a line feed, the last included; without one the search returns npos
    // and the assertion stops the test before start is computed from it. The length leaves the
    // line feed out, so 79 characters are the most.
    const size_t end = usage.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
  // With position 0, rfind can match only at the start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(VersionText().rfind("KMX2 ", 0), 0u);
}

// ReadInteger has no separate sign of failure: unreadable text gives 0, just as "0" does. It reads
// at most 20 characters: 19 blanks and a 5 give 5, but behind 20 blanks the digit falls outside
// and the result is 0. Hex takes up to 8 digits after leading zeros and is read as a 32-bit
// pattern, so $FFFFFFFF is -1 and -$FFFFFFFF is 1. A decimal number must fit a signed 32-bit
// number. Trailing characters within the 20, even a blank, spoil the number.
TEST(CommandLine, ReadInteger) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // The smallest number is written as -2147483647 - 1, since a minus is applied to a finished
  // literal and 2147483648 alone does not fit a 32-bit int.
  const Case cases[] = {
      {"0", 0}, {"42", 42}, {"+42", 42}, {"-42", -42}, {"   7", 7}, {"$ff", 255}, {"$FF", 255},
      {"-$10", -16}, {"$7FFFFFFF", 2147483647}, {"$80000000", -2147483647 - 1}, {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1}, {"$00000000FFFFFFFF", -1}, {"$100000000", 0}, {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"2147483648", 0}, {"-2147483649", 0},
      {"99999999999999999999", 0}, {"", 0}, {" ", 0}, {"+", 0}, {"-", 0}, {"$", 0}, {"+-1", 0},
      {"1 ", 0}, {"1.5", 0}, {"12x", 0}, {"$G", 0}, {"0x10", 0}, {"00000000000000000009", 9},
      {"000000000000000000091", 9}, {"                   5", 5}, {"                    5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadInteger(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
}  // namespace kmx2
