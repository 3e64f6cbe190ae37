#pragma once
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "output/output_format.h"

namespace kmx2 {

struct Run;

// What the command line asked for besides a run.
enum class CommandLineAction { kRun, kHelp, kVersion };

// How ParseCommandLine takes one argument; `optionsEnded` after "--".
enum class ArgumentKind { kFileName, kOption, kHelpOrVersion, kEndOfOptions };
ArgumentKind KindOfArgument(const std::string& argument, bool optionsEnded);
// "/C:", "FADEOUT=" or "AMPLIFY=": the options after which file names are ignored.
bool IsModeOption(const std::string& argument);
// The format an option sets (/FORMAT=flac), if it is one that names a format.
std::optional<OutputFormat> FormatOfOption(const std::string& argument);
// An option that matches a row of the table (a value option without its
// value counts too: the parse refuses it).
bool IsKnownOption(Console& console, const std::string& argument);

// The most songs a call renders side by side (/JOBS=n).
constexpr int32_t kMostJobs = 256;

// Fills run.settings from the arguments (without the program name), first to
// last. Ends the program through UsageError when the command line is unusable,
// and through Abort (after the "Error:" box) for the first option whose value
// cannot be used (a track list other than ALL or tracks 1 to 32, a sample
// rate outside kSmallestSampleRate to INT32_MAX / 60, a decay time below 1,
// text that is no number), naming the value as typed and the accepted form. "--help", "-h", "/?", "-?" and "--version" as whole arguments
// return at once with kHelp or kVersion; the caller prints the text.
CommandLineAction ParseCommandLine(Run& run, const std::vector<std::string>& args);

// "Bitte Parameter angeben!" on the console, the bell, the hint on standard
// error, exit code 1. No dialog, whatever the mode.
[[noreturn]] void UsageError(Console& console);

// More than two file names where a call takes one module (after /C:,
// FADEOUT or AMPLIFY): the usage error, with a line that shows the forms of
// a call of many modules.
[[noreturn]] void UsageErrorForMany(Console& console);

// A name longer than the state file can store (one length byte) ends the run
// through the "Error:" box and Abort, before anything is touched.
void RefuseOverlongName(Run&, const std::string& name);

// An option's integer value: its first 20 characters, leading blanks, a sign,
// decimal digits or "$" and up to 8 significant hex digits (a 32-bit pattern).
// Anything else, or a decimal number outside the 32-bit range, gives 0.
int32_t ReadInteger(const std::string& text);

// One entry of a track list: a track from 1 to 32 ("7", "$1F") or a range of
// them ("1-4"); nothing for any other text.
struct TrackRange {
  int first = 0;
  int last = 0;
};
std::optional<TrackRange> ReadTrackRange(const std::string& entry);
// The same, with no value for text that is no such number.
std::optional<int32_t> ReadCheckedInteger(const std::string& text);
// The entries of a list separated by "," or ";" (consecutive separators make
// empty entries), first to last, until `take` returns false.
void ForEachListEntry(const std::string& value, const std::function<bool(const std::string&)>& take);

std::string UsageText();
std::string VersionText();

}  // namespace kmx2
