#include "control/command_line.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "common/version.h"
#include "control/end_routines.h"
#include "control/level_options.h"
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

constexpr const char* kValueKeywords[] = {"SDECOFF", "IOFF", "SDECTIME", "HZ", "C", "FADEOUT", "AMPLIFY", "JOBS", "PEAK", "MUTE", "SOLO"};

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
  ForEachListEntry(value, [&switches](const std::string& entry) {
    const int32_t track = ReadInteger(entry.substr(0, kNumberLength));
    if (track >= 1 && track <= 32) switches[static_cast<size_t>(track - 1)] = false;
    return true;
  });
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
  } else if (MatchValueOption(body, "JOBS", value)) {
    s.jobs = ReadInteger(value);
    s.jobsGiven = true;
  } else if (MatchValueOption(body, "PEAK", value)) {
    ReadPeakOption(s.levels, argument, value);
  } else if (MatchValueOption(body, "MUTE", value)) {
    ReadMuteOption(s.levels, argument, value);
  } else if (MatchValueOption(body, "SOLO", value)) {
    ReadSoloOption(s.levels, argument, value);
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
// the WAV file under its default name; any other name gets ".wav" when it has
// no extension.
void SettleTarget(Run& run, const Pending& pending) {
  Settings& s = run.settings;
  if (!pending.targetGiven) return;
  const std::string& typed = pending.typedTarget;
  if (IsHostFolder(typed)) {
    s.targetName = typed + (EndsWithSeparator(typed) ? "" : "/") + s.targetName;
  } else if (EndsWithSeparator(typed)) {
    ReportRefusal(run, "Error:", "Folder \"" + typed + "\" not found!");
    Abort(run);
  } else {
    s.targetName = FullName(SplitName(typed), ".wav");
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
  if (run.settings.jobsGiven && (run.settings.jobs < 1 || run.settings.jobs > kMostJobs)) {
    ReportRefusal(run, "Error:", "Invalid number of jobs: " + NumberToText(run.settings.jobs));
    Abort(run);
  }
  if (const std::string refusal = LevelRefusal(run.settings.levels); !refusal.empty()) {
    ReportRefusal(run, "Error:", refusal);
    Abort(run);
  }
}

}  // namespace

ArgumentKind KindOfArgument(const std::string& argument, bool optionsEnded) {
  if (optionsEnded) return ArgumentKind::kFileName;
  const std::string upper = UpperCase(argument);
  if (upper == "--HELP" || upper == "-H" || upper == "/?" || upper == "-?" || upper == "--VERSION") {
    return ArgumentKind::kHelpOrVersion;
  }
  if (argument == "--") return ArgumentKind::kEndOfOptions;
  const bool option = !argument.empty() && (argument[0] == '/' || argument[0] == '-') && !IsFileNameArgument(argument);
  return option ? ArgumentKind::kOption : ArgumentKind::kFileName;
}

bool IsModeOption(const std::string& argument) {
  const std::string body = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1);
  std::string value;
  return MatchValueOption(body, "C", value) || MatchValueOption(body, "FADEOUT", value) ||
         MatchValueOption(body, "AMPLIFY", value);
}

bool IsKnownOption(Console& console, const std::string& argument) {
  Settings scratch;
  Pending pending;
  return HandleOption(console, scratch, pending, argument);
}

void ForEachListEntry(const std::string& value, const std::function<bool(const std::string&)>& take) {
  std::string entry;
  for (const char c : value + ";") {
    if (c != ',' && c != ';') {
      entry += c;
      continue;
    }
    if (!take(entry)) return;
    entry.clear();
  }
}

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
    const ArgumentKind kind = KindOfArgument(argument, pending.optionsEnded);
    if (kind == ArgumentKind::kHelpOrVersion) {
      return UpperCase(argument) == "--VERSION" ? CommandLineAction::kVersion : CommandLineAction::kHelp;
    }
    if (kind == ArgumentKind::kEndOfOptions) {
      pending.optionsEnded = true;
      continue;
    }
    if (kind == ArgumentKind::kFileName) {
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
  console.host().ErrorLine("With /C:, /FADEOUT or /AMPLIFY a call takes no further names; for many modules: kmx2 /BATCH mods/, kmx2 *.DMF out/, kmx2 /BATCH *.kmx");
  console.host().ErrorLine("Try 'kmx2 --help'.");
  throw ProgramExit{1, ""};
}

std::string UsageText() {
  return
      "Usage: kmx2 MODULE[.dmf] [TARGET[.wav]] [options]\n"
      "       kmx2 /C:STATE[.kmx] [options]\n"
      "       kmx2 NAME... [OUTPUT-FOLDER/] [options]\n"
      "\n"
      "Renders a DMF tracker module into a WAV file (16-bit or 8-bit PCM, stereo or\n"
      "mono), normalised to the loudest sample of the whole song. Esc while rendering\n"
      "opens a menu that can write a state file, to continue the render later.\n"
      "\n"
      "Options start with \"/\", \"-\" or \"--\", in any case; values follow \"=\" or \":\".\n"
      "  /HZ=n              output sample rate in Hz (default 44100)\n"
      "  /MONO              one output channel instead of two\n"
      "  /8BIT              8-bit samples instead of 16-bit\n"
      "  /SDECOFF=tracks    cut-off notes stop at once on these tracks, no fade-out\n"
      "  /SDECTIME=n        a fade-out lasts 1/n second (default 50)\n"
      "  /IOFF=tracks       no interpolation between sample points on these tracks\n"
      "  /PEAK=dB           the loudest sample at this level, 0 down to -20 (default\n"
      "                     0, full scale), e.g. /PEAK=-1 or /PEAK=-0.5\n"
      "  /MUTE=tracks       the mix without these tracks, e.g. /MUTE=4\n"
      "  /SOLO=tracks       the mix of these tracks only, e.g. /SOLO=1,2\n"
      "  /BATCH             no dialogs; every question takes its fixed answer\n"
      "  /C:STATE           continue an interrupted render from its state file\n"
      "  /JOBS=n            songs rendered side by side in a call of many (default:\n"
      "                     the cores this process may use)\n"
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
      "  NAME.kmx     the state file of an interrupted render (the module's base\n"
      "               name with .kmx); kmx2 /C:NAME gives it back its WAV name and\n"
      "               goes on writing where the render stopped\n"
      "Names are kept as typed; a default extension is lower case unless the base\n"
      "name is all upper case. A file is found as typed, else ignoring case. Only\n"
      "WAV and state files are ever replaced.\n"
      "\n"
      "Many modules in one call: every name that is a DMF module (by its first\n"
      "bytes), every module in a folder given, the files a glob matches (in any\n"
      "case); a last name that is a folder or ends in \"/\" is the output folder; a\n"
      "state file given is continued as with /C:. Songs render side by side; two\n"
      "that would write one file are refused before anything is written.\n"
      "  kmx2 /BATCH mods/        every module in mods/, in name order\n"
      "  kmx2 *.DMF out/          every module the glob names, into out/\n"
      "  kmx2 /BATCH *.kmx        continue every interrupted render here\n"
      "\n"
      "Exit codes:\n"
      "  0      done: the WAV file finished, a state file written, or an early finish;\n"
      "         for many modules: every song finished\n"
      "  1      refused or aborted: an unusable command line, a missing or damaged\n"
      "         file, a \"no\" to a question, too little free space; for many\n"
      "         modules: any name refused or any song failed\n"
      "  N      run-time error N (\"Runtime error N at ...\" and what failed, on\n"
      "         standard error): the host's error number of a failed file\n"
      "         operation; 100 a file that ended early, 200 division by zero, 203\n"
      "         out of memory, 205 floating-point overflow, 207 invalid\n"
      "         floating-point operation\n"
      "  128+S  a render stopped by signal S (SIGINT 130, SIGTERM 143, SIGHUP 129)\n"
      "         that wrote a state file (for many modules: every started song\n"
      "         finished or wrote its state file)\n";
}

std::string VersionText() { return std::string("KMX2 ") + kProgramVersion + " - DMF module renderer\n"; }

}  // namespace kmx2
