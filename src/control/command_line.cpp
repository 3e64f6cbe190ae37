#include "control/command_line.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "common/version.h"
#include "control/end_routines.h"
#include "control/run.h"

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

// "=" or ":" right after the keyword; the value is the rest of the option.
bool MatchValueOption(const std::string& body, const char* keyword, std::string& value) {
  const std::string key(keyword);
  if (body.size() <= key.size() || body.compare(0, key.size(), key) != 0) return false;
  const char separator = body[key.size()];
  if (separator != '=' && separator != ':') return false;
  value = body.substr(key.size() + 1);
  return true;
}

// "ALL", or entries separated by "," or ";": every entry from 1 to 32 clears
// that track's switch; anything else is skipped.
void ClearTrackSwitches(std::array<bool, 32>& switches, const std::string& value) {
  if (value.compare(0, 3, "ALL") == 0) {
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

// A file name from an option value: its first 79 characters made into a full
// name; an empty base name makes the command line unusable.
std::string OptionFileName(Console& console, const std::string& value, const char* defaultExtension) {
  const NameParts parts = SplitName(value.substr(0, kMaxNameLength));
  if (parts.base.empty()) UsageError(console);
  return FullName(parts, defaultExtension);
}

bool AnyMode(const Settings& s) { return s.continueMode || s.fadeoutMode || s.amplifyMode; }

// Options are matched after their "/" or "-"; unknown ones are ignored.
void HandleOption(Console& console, Settings& s, const std::string& argument) {
  const std::string body = argument.substr(1);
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
      s.moduleName = OptionFileName(console, value, ".KMX");
      s.continueMode = true;
    }
  } else if (MatchValueOption(body, "FADEOUT", value)) {
    if (!s.amplifyMode) {
      s.moduleName = OptionFileName(console, value, ".WAV");
      s.fadeoutMode = true;
    }
  } else if (MatchValueOption(body, "AMPLIFY", value)) {
    s.moduleName = OptionFileName(console, value, ".WAV");
    s.amplifyMode = true;
  } else if (body == "BATCH") {
    s.interactive = false;
  } else if (body == "MONO") {
    s.stereo = false;
  } else if (body == "8BIT") {
    s.eightBit = true;
  }
}

// The first name is the module; the WAV and state files take its base name in
// the current directory. The second name is the WAV file; later ones are ignored.
void HandleFileName(Console& console, Settings& s, const std::string& argument, int count) {
  if (count == 1) {
    const NameParts parts = SplitName(argument);
    if (parts.base.empty()) UsageError(console);
    s.moduleName = FullName(parts, ".DMF");
    s.targetName = parts.base + ".WAV";
    s.stateName = parts.base + ".KMX";
  } else if (count == 2) {
    s.targetName = FullName(SplitName(argument), ".WAV");
  }
}

// On this host a name may begin with "/": "/HOME/SONGS/A.DMF" is no option,
// since no option keyword holds a "/" and every option value follows "=" or
// ":". Such an argument is a file name.
bool IsAbsoluteHostPath(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '/') return false;
  const size_t second = argument.find('/', 1);
  if (second == std::string::npos) return false;
  const std::string head = argument.substr(0, second);
  return head.find('=') == std::string::npos && head.find(':') == std::string::npos;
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

CommandLineAction ParseCommandLine(Run& run, const std::vector<std::string>& args) {
  Settings& s = run.settings;
  s = Settings();  // the defaults
  int fileNames = 0;
  for (const std::string& original : args) {
    const std::string argument = UpperCase(original);
    if (argument == "--HELP" || argument == "-H" || argument == "/?" || argument == "-?") {
      return CommandLineAction::kHelp;
    }
    if (argument == "--VERSION") return CommandLineAction::kVersion;
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '-') && !IsAbsoluteHostPath(argument)) {
      HandleOption(run.console, s, argument);
    } else if (!AnyMode(s)) {
      HandleFileName(run.console, s, argument, ++fileNames);
    }
  }
  if (args.empty() || s.moduleName.empty()) UsageError(run.console);
  RefuseUnusableValues(run);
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

std::string UsageText() {
  return
      "Usage: kmx2 MODULE[.DMF] [TARGET[.WAV]] [options]\n"
      "       kmx2 /C:STATE[.KMX] [options]\n"
      "\n"
      "Renders a DMF tracker module into a WAV file (16-bit or 8-bit PCM, stereo or\n"
      "mono), normalised to the loudest sample of the whole song. Esc while rendering\n"
      "opens a menu that can write a state file, to continue the render later.\n"
      "\n"
      "Options start with \"/\" or \"-\", in any case; values follow \"=\" or \":\".\n"
      "  /HZ=n              output sample rate in Hz (default 44100)\n"
      "  /MONO              one output channel instead of two\n"
      "  /8BIT              8-bit samples instead of 16-bit\n"
      "  /SDECOFF=tracks    cut-off notes stop at once on these tracks, no fade-out\n"
      "  /SDECTIME=n        a fade-out lasts 1/n second (default 50)\n"
      "  /IOFF=tracks       no interpolation between sample points on these tracks\n"
      "  /BATCH             no dialogs; every question takes its fixed answer\n"
      "  /C:STATE           continue an interrupted render from its state file\n"
      "  /FADEOUT:WAV, /AMPLIFY:WAV   only test that the WAV file exists\n"
      "  --help, -h, /?, -? this text\n"
      "  --version          name and version\n"
      "Tracks: ALL, or numbers 1 to 32 separated by \",\" or \";\". Numbers are\n"
      "decimal or \"$\" and hexadecimal digits.\n"
      "\n"
      "Files:\n"
      "  MODULE.DMF   the module, read (default extension .DMF)\n"
      "  TARGET.WAV   the WAV file written; without TARGET the module's base name\n"
      "               with .WAV, in the current directory\n"
      "  NAME.KMX     the state file of an interrupted render (the module's base\n"
      "               name with .KMX); kmx2 /C:NAME gives it back its WAV name and\n"
      "               goes on writing where the render stopped\n"
      "Names are DOS names: directory, a base name of up to 8 characters and an\n"
      "extension of up to 4 with the dot; a longer file name is found by its short\n"
      "form (VERYLONGNAME.DMF as VERYLONG.DMF).\n"
      "\n"
      "Exit codes:\n"
      "  0      done: the WAV file finished, a state file written, or an early finish\n"
      "  1      refused or aborted: an unusable command line, a missing or damaged\n"
      "         file, a \"no\" to a question, too little free space\n"
      "  N      run-time error N (\"Runtime error N at ...\" on standard error): the\n"
      "         host's error number of a failed file operation; 200 division by\n"
      "         zero, 203 out of memory, 205 floating-point overflow, 207 invalid\n"
      "         floating-point operation\n"
      "  128+S  a render stopped by signal S (SIGINT 130, SIGTERM 143, SIGHUP 129)\n"
      "         that wrote a state file\n";
}

std::string VersionText() { return std::string("KMX2 ") + kProgramVersion + " - DMF module renderer\n"; }

}  // namespace kmx2
