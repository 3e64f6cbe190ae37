#include "control/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "common/version.h"
#include "control/end_routines.h"
#include "control/output_target.h"
#include "control/output_texts.h"
#include "control/run.h"
#include "platform/dos_names.h"

namespace kmx2 {

namespace {

constexpr size_t kNumberLength = 20;  // characters read of a number

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "=" or ":" right after the keyword (matched in any case); the value is the
// rest of the option, as typed.
bool MatchValueOption(const std::string& body, const char* keyword, std::string& value) {
  const std::string key(keyword);
  if (body.size() <= key.size() || UpperCase(body.substr(0, key.size())) != key) return false;
  const char separator = body[key.size()];
  if (separator != '=' && separator != ':') return false;
  value = body.substr(key.size() + 1);
  return true;
}

constexpr const char* kValueKeywords[] = {"SDECOFF", "IOFF", "SDECTIME", "HZ", "C", "FADEOUT", "AMPLIFY", "FORMAT", "QUALITY"};

bool IsValueKeyword(const std::string& upperBody) {
  for (const char* keyword : kValueKeywords) {
    if (upperBody == keyword) return true;
  }
  return false;
}

// "ALL", or entries separated by "," or ";": every entry from 1 to 32 clears
// that track's switch; anything else is skipped.
void ClearTrackSwitches(std::array<bool, 32>& switches, const std::string& value) {
  if (UpperCase(value.substr(0, 3)) == "ALL") {
    switches.fill(false);
    return;
  }
  std::string entry;
  for (const char c : value + ";") {
    if (c != ',' && c != ';') {
      entry += c;
      continue;
    }
    const int32_t track = ReadInteger(entry.substr(0, kNumberLength));
    if (track >= 1 && track <= 32) switches[static_cast<size_t>(track - 1)] = false;
    entry.clear();
  }
}

// A file name from an option value, kept as typed with the default extension
// when it has none; an empty base name makes the command line unusable.
std::string OptionFileName(Console& console, const std::string& value, const char* defaultExtension) {
  const NameParts parts = SplitName(value);
  if (parts.base.empty()) UsageError(console);
  return FullName(parts, defaultExtension);
}

bool AnyMode(const Settings& s) { return s.continueMode || s.fadeoutMode || s.amplifyMode; }

// What the arguments left to decide once all of them are read.
struct Pending {
  int fileNames = 0;           // every file-name argument, taken or not
  std::string typedTarget;     // the second name as typed
  bool targetGiven = false;
  std::string valueMissing;    // the first option that needs a value and has none
  std::string targetBase;      // the module's base name, for the default target name
  std::string badFormat;       // a /FORMAT value that names no format
  std::string badQuality;      // a /QUALITY value outside 0 to 10
  bool optionsEnded = false;   // after "--" every argument is a file name
};

// Options are matched after their "/", "-" or "--", in any case. False for
// an option that matches no row of the table.
bool HandleOption(Console& console, Settings& s, Pending& pending, const std::string& argument) {
  const std::string body = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1);
  const std::string upper = UpperCase(body);
  std::string value;
  if (MatchValueOption(body, "SDECOFF", value)) {
    ClearTrackSwitches(s.decayOn, value);
  } else if (MatchValueOption(body, "IOFF", value)) {
    ClearTrackSwitches(s.interpolationOn, value);
  } else if (MatchValueOption(body, "SDECTIME", value)) {
    s.decayTime = ReadInteger(value);
  } else if (MatchValueOption(body, "HZ", value)) {
    s.sampleRate = ReadInteger(value);
  } else if (MatchValueOption(body, "C", value)) {
    if (!s.fadeoutMode) {
      s.moduleName = OptionFileName(console, value, ".kmx");
      s.continueMode = true;
    }
  } else if (MatchValueOption(body, "FADEOUT", value)) {
    if (!s.amplifyMode) {
      s.moduleName = OptionFileName(console, value, ".wav");
      s.fadeoutMode = true;
    }
  } else if (MatchValueOption(body, "AMPLIFY", value)) {
    s.moduleName = OptionFileName(console, value, ".wav");
    s.amplifyMode = true;
  } else if (MatchValueOption(body, "FORMAT", value)) {
    const std::optional<OutputFormat> format = FormatFromWord(value);
    if (format) {
      s.outputFormat = *format;
      s.formatGiven = true;
    } else if (pending.badFormat.empty()) {
      pending.badFormat = value;
    }
  } else if (MatchValueOption(body, "QUALITY", value)) {
    // Plain decimal digits only: ReadInteger's 0 for text is no quality.
    const bool digits = !value.empty() && value.size() <= 2 &&
                        std::all_of(value.begin(), value.end(), IsDecimalDigit);
    const int32_t quality = digits ? ReadInteger(value) : -1;
    if (quality >= kLowestQuality && quality <= kHighestQuality) {
      s.quality = quality;
    } else if (pending.badQuality.empty()) {
      pending.badQuality = value;
    }
  } else if (upper == "BATCH") {
    s.interactive = false;
  } else if (upper == "MONO") {
    s.stereo = false;
  } else if (upper == "8BIT") {
    s.eightBit = true;
  } else if (IsValueKeyword(upper)) {
    if (pending.valueMissing.empty()) pending.valueMissing = argument;
  } else {
    return false;
  }
  return true;
}

// The first name is the module; the WAV and state files take its base name in
// the current directory. The second name is the WAV file, settled once all
// arguments are read (it may name a folder).
void HandleFileName(Console& console, Settings& s, Pending& pending, const std::string& argument) {
  ++pending.fileNames;  // counted even when a mode ignores it: more than two is no call of one module
  if (AnyMode(s)) return;
  if (pending.fileNames == 1) {
    const NameParts parts = SplitName(argument);
    if (parts.base.empty()) UsageError(console);
    s.moduleName = FullName(parts, ".dmf");
    pending.targetBase = parts.base;
    s.targetName = parts.base + DefaultExtensionFor(parts.base, ".wav");
    s.stateName = parts.base + DefaultExtensionFor(parts.base, ".kmx");
  } else if (pending.fileNames == 2) {
    pending.typedTarget = argument;
    pending.targetGiven = true;
  }
}

// A name may begin with "/" on this host: an argument that names an existing
// entry exactly as typed ("/music"), or holds a further "/" ("/home/a.dmf"),
// is a file name. No option keyword holds a "/", and an option's value
// follows "=" or ":" ("/C:mods/song" stays an option).
bool IsFileNameArgument(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  if (HostEntryExists(argument)) return true;
  const size_t second = argument.find('/', 1);
  if (second == std::string::npos) return false;
  const std::string head = argument.substr(0, second);
  return head.find('=') == std::string::npos && head.find(':') == std::string::npos;
}

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// The second name: a folder (existing, or written with a trailing "/") takes
// the target under its default name; "-" is standard output; any other name
// gets the format's extension when it has none; a stream (standard output,
// an existing pipe or device) is taken as it is. The format follows a known
// extension, else /FORMAT, else it is WAV.
void SettleTarget(Run& run, const Pending& pending) {
  Settings& s = run.settings;
  const std::string extension = FormatExtension(s.outputFormat);
  if (!pending.targetBase.empty()) s.targetName = pending.targetBase + DefaultExtensionFor(pending.targetBase, extension);
  if (!pending.targetGiven) return;
  const std::string& typed = pending.typedTarget;
  if (KindOfTarget(typed) != TargetKind::kFile) {
    s.targetName = typed;  // a stream keeps its name: no extension, no file beside it
  } else if (IsHostFolder(typed)) {
    s.targetName = typed + (EndsWithSeparator(typed) ? "" : "/") + s.targetName;
  } else if (EndsWithSeparator(typed)) {
    ReportRefusal(run, "Error:", "Folder \"" + typed + "\" not found!");
    Abort(run);
  } else {
    s.targetName = FullName(SplitName(typed), extension);
    const std::optional<OutputFormat> named = FormatFromExtension(SplitName(s.targetName).extension);
    if (named && s.formatGiven && *named != s.outputFormat) {
      ReportRefusal(run, "Error:", FormatClashText(s.targetName, s.outputFormat));
      Abort(run);
    }
    if (named) s.outputFormat = *named;
  }
}

// The rest of the system divides by these and sizes buffers with them (the
// smallest rate: see kSmallestSampleRate). A BPM
// row's length starts from the rate times 60 in 32 bits: a larger rate would
// wrap there into a short or negative row (an empty file reported as done),
// and no song could be rendered at it anyway (its rows are too long).
constexpr int32_t kLargestSampleRate = INT32_MAX / 60;

void RefuseUnusableValues(Run& run) {
  if (run.settings.sampleRate < kSmallestSampleRate || run.settings.sampleRate > kLargestSampleRate) {
    ReportRefusal(run, "Error:", "Invalid sample rate: " + NumberToText(run.settings.sampleRate));
    Abort(run);
  }
  if (run.settings.decayTime <= 0) {
    ReportRefusal(run, "Error:", "Invalid decay time: " + NumberToText(run.settings.decayTime));
    Abort(run);
  }
}

}  // namespace

int32_t ReadInteger(const std::string& text) {
  const std::string t = text.substr(0, kNumberLength);
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return 0;

  uint32_t magnitude = 0;  // as a 32-bit pattern
  if (t[i] == '$') {
    if (++i == t.size()) return 0;
    int significant = 0;
    for (; i < t.size(); ++i) {
      const int digit = HexDigitValue(t[i]);
      if (digit < 0) return 0;
      if (magnitude != 0 || digit != 0) ++significant;
      if (significant > 8) return 0;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
    if (negative) magnitude = 0u - magnitude;  // wraps: "-$80000000" is the smallest value
    return static_cast<int32_t>(magnitude);
  }

  // Decimal: the magnitude may reach 2^31 only for a negative number.
  const uint64_t limit = negative ? uint64_t{2147483648u} : uint64_t{2147483647u};
  uint64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!IsDecimalDigit(t[i])) return 0;
    value = value * 10 + static_cast<uint64_t>(t[i] - '0');
    if (value > limit) return 0;
  }
  magnitude = static_cast<uint32_t>(value);
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

void RefuseOverlongName(Run& run, const std::string& name) {
  if (name.size() <= kMaxStoredNameBytes) return;
  ReportRefusal(run, "Error:", "Name longer than 255 bytes: \"" + name + "\"");
  Abort(run);
}

CommandLineAction ParseCommandLine(Run& run, const std::vector<std::string>& args) {
  Settings& s = run.settings;
  s = Settings();  // the defaults
  Pending pending;
  for (const std::string& argument : args) {
    const std::string upper = UpperCase(argument);
    if (!pending.optionsEnded) {
      if (upper == "--HELP" || upper == "-H" || upper == "/?" || upper == "-?") return CommandLineAction::kHelp;
      if (upper == "--VERSION") return CommandLineAction::kVersion;
      if (argument == "--") {
        pending.optionsEnded = true;
        continue;
      }
    }
    // "-" alone, where the target's name stands, is standard output;
    // elsewhere it stays the option without a keyword it always was.
    const bool standardOutput = argument == kStandardOutputName && pending.fileNames == 1;
    const bool option = !pending.optionsEnded && !argument.empty() && (argument[0] == '/' || argument[0] == '-') &&
                        !standardOutput && !IsFileNameArgument(argument);
    if (!option) {
      HandleFileName(run.console, s, pending, argument);
    } else if (!HandleOption(run.console, s, pending, argument)) {
      // Ignored, as old scripts expect, but never in silence.
      run.host.ErrorLine("Unknown option \"" + argument + "\" ignored.");
    }
  }
  if (args.empty() || s.moduleName.empty()) UsageError(run.console);
  if (pending.fileNames > 2) UsageErrorForMany(run.console);
  if (!pending.valueMissing.empty()) {
    ReportRefusal(run, "Error:", "Option \"" + pending.valueMissing + "\" needs a value after \"=\" or \":\"");
    Abort(run);
  }
  if (!pending.badFormat.empty()) {
    ReportRefusal(run, "Error:", UnknownFormatText(pending.badFormat));
    Abort(run);
  }
  if (!pending.badQuality.empty()) {
    ReportRefusal(run, "Error:", QualityRangeText(pending.badQuality));
    Abort(run);
  }
  RefuseUnusableValues(run);
  SettleTarget(run, pending);
  if (!AnyMode(s)) {  // the names a render shows and stores in its state file
    s.moduleName = NameOnDisk(s.moduleName);
    s.targetName = NameOnDisk(s.targetName);  // an existing target is written in place
    RefuseOverlongName(run, s.moduleName);
    RefuseOverlongName(run, s.targetName);
  }
  s.rateDiv80 = s.sampleRate / 80;
  s.decayLength = s.sampleRate / s.decayTime;
  return CommandLineAction::kRun;
}

void UsageError(Console& console) {
  console.PrintLine("Bitte Parameter angeben!");
  console.Beep();
  console.host().ErrorLine("Try 'kmx2 --help'.");
  throw ProgramExit{1, ""};
}

void UsageErrorForMany(Console& console) {
  console.PrintLine("Bitte Parameter angeben!");
  console.Beep();
  console.host().ErrorLine("kmx2 renders one module per call; for many: for f in *.dmf; do kmx2 /BATCH \"$f\"; done");
  console.host().ErrorLine("Try 'kmx2 --help'.");
  throw ProgramExit{1, ""};
}

std::string UsageText() {
  return
      "Usage: kmx2 MODULE[.dmf] [TARGET[.wav|.flac|.ogg|.opus|.mp3|-]] [options]\n"
      "       kmx2 /C:STATE[.kmx] [options]\n"
      "\n"
      "Renders a DMF tracker module into a WAV file (16-bit or 8-bit PCM, stereo or\n"
      "mono) or a FLAC, Ogg Vorbis, Opus or MP3 file, normalised to the loudest\n"
      "sample of the whole song. Esc while rendering\n"
      "opens a menu that can write a state file, to continue the render later.\n"
      "\n"
      "Options start with \"/\", \"-\" or \"--\", in any case; values follow \"=\" or \":\".\n"
      "  /HZ=n              output sample rate in Hz (default 44100)\n"
      "  /MONO              one output channel instead of two\n"
      "  /8BIT              8-bit samples instead of 16-bit\n"
      "  /SDECOFF=tracks    cut-off notes stop at once on these tracks, no fade-out\n"
      "  /SDECTIME=n        a fade-out lasts 1/n second (default 50)\n"
      "  /IOFF=tracks       no interpolation between sample points on these tracks\n"
      "  /BATCH             no dialogs; every question takes its fixed answer\n"
      "  /FORMAT=f          wav, flac, ogg, opus or mp3: the format of the default\n"
      "                     target and of a stream (else the target's extension)\n"
      "  /QUALITY=n         0 to 10, higher is better (default 5), for ogg, opus and\n"
      "                     mp3 (mp3: 5 is 160 kbit/s, 10 is 320)\n"
      "  /C:STATE           continue an interrupted render from its state file\n"
      "  /FADEOUT:WAV, /AMPLIFY:WAV   only test that the WAV file exists\n"
      "  --help, -h, /?, -? this text\n"
      "  --version          name and version\n"
      "Tracks: ALL, or numbers 1 to 32 separated by \",\" or \";\". Numbers are\n"
      "decimal or \"$\" and hexadecimal digits.\n"
      "\n"
      "Files:\n"
      "  MODULE.dmf   the module, read (default extension .dmf)\n"
      "  TARGET.wav   the WAV file written; without TARGET, or when TARGET is a\n"
      "               folder, the module's base name with .wav (in the current\n"
      "               folder, or in that one)\n"
      "  TARGET.flac  .ogg, .opus, .mp3: rendered as a hidden WAV file beside it,\n"
      "               encoded once normalised (FLAC: the very samples), the WAV\n"
      "               file removed; Opus takes 8000, 12000, 16000, 24000, 48000 Hz\n"
      "  -            standard output (also a named pipe or a device): the\n"
      "               finished file, WAV unless /FORMAT says otherwise\n"
      "  NAME.kmx     the state file of an interrupted render (the module's base\n"
      "               name with .kmx); kmx2 /C:NAME gives it back its WAV name and\n"
      "               goes on writing where the render stopped\n"
      "Names are kept as typed; a default extension is lower case unless the base\n"
      "name is all upper case. A file is found as typed, else ignoring case. Only\n"
      "WAV, state and its own encoded files are ever replaced. One module per call;\n"
      "for many:\n"
      "  for f in *.dmf; do kmx2 /BATCH \"$f\"; done\n"
      "\n"
      "Exit codes:\n"
      "  0      done: the WAV file finished, a state file written, or an early finish\n"
      "  1      refused or aborted: an unusable command line, a missing or damaged\n"
      "         file, a \"no\" to a question, too little free space\n"
      "  N      run-time error N (\"Runtime error N at ...\" and what failed, on\n"
      "         standard error): the host's error number of a failed file\n"
      "         operation; 100 a file that ended early, 200 division by zero, 203\n"
      "         out of memory, 205 floating-point overflow, 207 invalid\n"
      "         floating-point operation\n"
      "  128+S  a render stopped by signal S (SIGINT 130, SIGTERM 143, SIGHUP 129)\n"
      "         that wrote a state file\n";
}

std::string VersionText() { return std::string("KMX2 ") + kProgramVersion + " - DMF module renderer\n"; }

}  // namespace kmx2
