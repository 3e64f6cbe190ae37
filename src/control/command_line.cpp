#include "control/command_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/messages.h"
#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "common/version.h"
#include "control/end_routines.h"
#include "control/output_target.h"
#include "control/output_texts.h"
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

constexpr const char* kValueKeywords[] = {"SDECOFF", "IOFF", "SDECTIME", "HZ", "C", "FADEOUT", "AMPLIFY", "JOBS", "FORMAT", "QUALITY", "PEAK", "MUTE", "SOLO"};

bool IsValueKeyword(const std::string& upperBody) {
  for (const char* keyword : kValueKeywords) {
    if (upperBody == keyword) return true;
  }
  return false;
}

// A track number of a list: an integer from 1 to 32.
// "ALL" (in any case), or entries separated by "," or ";", each a track from
// 1 to 32 or a range of them ("1-4"): their switches are cleared. False, and
// no switch touched, for any other value (an empty one, an empty entry, a
// number beyond 1 to 32, text).
bool ClearTrackSwitches(std::array<bool, 32>& switches, const std::string& value) {
  if (UpperCase(value) == "ALL") {
    switches.fill(false);
    return true;
  }
  std::array<bool, 32> cleared = switches;
  bool sound = true;
  ForEachListEntry(value, [&](const std::string& entry) {
    const std::optional<TrackRange> range = ReadTrackRange(entry);
    sound = range.has_value();
    if (sound) {
      for (int track = range->first; track <= range->last; ++track) cleared[static_cast<size_t>(track - 1)] = false;
    }
    return sound;
  });
  if (!sound) return false;
  switches = cleared;
  return true;
}

std::string TrackListRefusal(const std::string& value) {
  return Tr("Invalid track list \"%1\": give ALL, or tracks 1 to 32 separated by \",\" or \";\" (ranges like 1-4 too)",
            {value});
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
  std::string badValue;        // the refusal of the first option with an unusable value
  std::string targetBase;      // the module's base name, for the default target name
  bool optionsEnded = false;   // after "--" every argument is a file name
};

// Options are matched after their "/", "-" or "--", in any case. False for
// an option that matches no row of the table.
bool HandleOption(Console& console, Settings& s, Pending& pending, const std::string& argument) {
  const std::string body = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1);
  const std::string upper = UpperCase(body);
  std::string value;
  auto refuse = [&](const std::string& why) {
    if (pending.badValue.empty()) pending.badValue = why;
  };
  if (MatchValueOption(body, "SDECOFF", value)) {
    if (!ClearTrackSwitches(s.decayOn, value)) refuse(TrackListRefusal(value));
  } else if (MatchValueOption(body, "IOFF", value)) {
    if (!ClearTrackSwitches(s.interpolationOn, value)) refuse(TrackListRefusal(value));
  } else if (MatchValueOption(body, "SDECTIME", value)) {
    const std::optional<int32_t> n = ReadCheckedInteger(value);
    if (n && *n >= 1) {
      s.decayTime = *n;
    } else {
      refuse(Tr("Invalid decay time \"%1\": give a whole number from 1 to 2147483647 (a fade-out lasts 1/n second)",
                {value}));
    }
  } else if (MatchValueOption(body, "HZ", value)) {
    const std::optional<int32_t> n = ReadCheckedInteger(value);
    if (n && *n >= kSmallestSampleRate && *n <= kLargestSampleRate) {
      s.sampleRate = *n;
    } else {
      refuse(Tr("Invalid sample rate \"%1\": give a whole number of Hz from %2 to %3 (like 44100)",
                {value, std::to_string(kSmallestSampleRate), std::to_string(kLargestSampleRate)}));
    }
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
    const std::optional<int32_t> n = ReadCheckedInteger(value);
    if (n && *n >= 1 && *n <= kMostJobs) {
      s.jobs = *n;
      s.jobsGiven = true;
    } else {
      refuse(Tr("Invalid number of jobs \"%1\": give a whole number from 1 to %2 (songs rendered side by side)",
                {value, std::to_string(kMostJobs)}));
    }
  } else if (MatchValueOption(body, "FORMAT", value)) {
    const std::optional<OutputFormat> format = FormatFromWord(value);
    if (format) {
      s.outputFormat = *format;
      s.formatGiven = true;
    } else {
      refuse(UnknownFormatText(value));
    }
  } else if (MatchValueOption(body, "QUALITY", value)) {
    // Plain decimal digits only: ReadInteger's 0 for text is no quality.
    const bool digits = !value.empty() && value.size() <= 2 &&
                        std::all_of(value.begin(), value.end(), IsDecimalDigit);
    const int32_t quality = digits ? ReadInteger(value) : -1;
    if (quality >= kLowestQuality && quality <= kHighestQuality) {
      s.quality = quality;
    } else {
      refuse(QualityRangeText(value));
    }
  } else if (MatchValueOption(body, "PEAK", value)) {
    ReadPeakOption(s.levels, argument, value);
  } else if (MatchValueOption(body, "MUTE", value)) {
    ReadMuteOption(s.levels, argument, value);
  } else if (MatchValueOption(body, "SOLO", value)) {
    ReadSoloOption(s.levels, argument, value);
  } else if (MatchValueOption(body, "STEMS", value)) {
    ReadStemsOption(s.levels, argument, value);
  } else if (upper == "STEMS") {
    s.levels.stemsGiven = true;
  } else if (upper == "NOMIX") {
    s.levels.noMix = true;
  } else if (upper == "ALBUM") {
    s.levels.album = true;
  } else if (upper == "OWNSCALE") {
    s.levels.ownScale = true;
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
    // A name without an extension is tried as typed first ("noext"), then
    // with ".dmf"; a folder of that name only when there is no such module,
    // so that the refusal names what is there.
    if (parts.extension.empty() && !ResolveExisting(argument).empty() &&
        (!IsHostFolder(argument) || ResolveExisting(s.moduleName).empty())) {
      s.moduleName = argument;
    }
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
    ReportRefusal(run, Tr("Error:"), Tr("Folder \"%1\" not found!", {typed}));
    Abort(run);
  } else {
    s.targetName = FullName(SplitName(typed), extension);
    const std::optional<OutputFormat> named = FormatFromExtension(SplitName(s.targetName).extension);
    if (named && s.formatGiven && *named != s.outputFormat) {
      ReportRefusal(run, Tr("Error:"), FormatClashText(s.targetName, s.outputFormat));
      Abort(run);
    }
    if (named) s.outputFormat = *named;
  }
}

// The first option whose value cannot be used, in the order typed: its
// value as typed and what would be accepted; then the level options, which
// are judged together (a track both muted and solo).
void RefuseUnusableValues(Run& run, const Pending& pending) {
  if (!pending.badValue.empty()) {
    ReportRefusal(run, Tr("Error:"), pending.badValue);
    Abort(run);
  }
  if (const std::string refusal = LevelRefusal(run.settings.levels); !refusal.empty()) {
    ReportRefusal(run, Tr("Error:"), refusal);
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

std::optional<OutputFormat> FormatOfOption(const std::string& argument) {
  const std::string body = argument.substr(argument.compare(0, 2, "--") == 0 ? 2 : 1);
  std::string value;
  if (!MatchValueOption(body, "FORMAT", value)) return std::nullopt;
  return FormatFromWord(value);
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

int32_t ReadInteger(const std::string& text) { return ReadCheckedInteger(text).value_or(0); }

std::optional<TrackRange> ReadTrackRange(const std::string& entry) {
  const auto track = [](const std::string& text) -> std::optional<int> {
    const std::optional<int32_t> n = ReadCheckedInteger(text);
    if (!n || *n < 1 || *n > 32) return std::nullopt;
    return static_cast<int>(*n);
  };
  // The dash after the first character that is not a blank: "-1" is no range.
  const size_t first = entry.find_first_not_of(' ');
  const size_t dash = first == std::string::npos ? std::string::npos : entry.find('-', first + 1);
  const std::optional<int> from = track(dash == std::string::npos ? entry : entry.substr(0, dash));
  const std::optional<int> to = dash == std::string::npos ? from : track(entry.substr(dash + 1));
  if (!from || !to || *from > *to) return std::nullopt;
  return TrackRange{*from, *to};
}

std::optional<int32_t> ReadCheckedInteger(const std::string& text) {
  const std::string t = text.substr(0, kNumberLength);
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return std::nullopt;

  uint32_t magnitude = 0;  // as a 32-bit pattern
  if (t[i] == '$') {
    if (++i == t.size()) return std::nullopt;
    int significant = 0;
    for (; i < t.size(); ++i) {
      const int digit = HexDigitValue(t[i]);
      if (digit < 0) return std::nullopt;
      if (magnitude != 0 || digit != 0) ++significant;
      if (significant > 8) return std::nullopt;
      magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
    }
    if (negative) magnitude = 0u - magnitude;  // wraps: "-$80000000" is the smallest value
    return static_cast<int32_t>(magnitude);
  }

  // Decimal: the magnitude may reach 2^31 only for a negative number.
  const uint64_t limit = negative ? uint64_t{2147483648u} : uint64_t{2147483647u};
  uint64_t value = 0;
  for (; i < t.size(); ++i) {
    if (!IsDecimalDigit(t[i])) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(t[i] - '0');
    if (value > limit) return std::nullopt;
  }
  magnitude = static_cast<uint32_t>(value);
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

void RefuseOverlongName(Run& run, const std::string& name) {
  if (name.size() <= kMaxStoredNameBytes) return;
  ReportRefusal(run, Tr("Error:"), Tr("Name longer than 255 bytes: \"%1\"", {name}));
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
    // "-" alone, where the target's name stands, is standard output;
    // elsewhere it stays the option without a keyword it always was.
    const bool standardOutput = argument == kStandardOutputName && pending.fileNames == 1;
    if (kind == ArgumentKind::kFileName || standardOutput) {
      HandleFileName(run.console, s, pending, argument);
    } else if (!HandleOption(run.console, s, pending, argument)) {
      // Ignored, as old scripts expect, but never in silence.
      run.host.ErrorLine(Tr("Unknown option \"%1\" ignored.", {argument}));
    }
  }
  if (args.empty() || s.moduleName.empty()) UsageError(run.console);
  if (pending.fileNames > 2) UsageErrorForMany(run.console);
  if (!pending.valueMissing.empty()) {
    ReportRefusal(run, Tr("Error:"), Tr("Option \"%1\" needs a value after \"=\" or \":\"", {pending.valueMissing}));
    Abort(run);
  }
  RefuseUnusableValues(run, pending);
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
  console.PrintEndLine(Tr("Please give the parameters!"));
  console.Beep();
  console.host().ErrorLine(Tr("Try 'kmx2 --help'."));
  throw ProgramExit{1, ""};
}

void UsageErrorForMany(Console& console) {
  console.PrintEndLine(Tr("Please give the parameters!"));
  console.Beep();
  console.host().ErrorLine(Tr("With /C:, /FADEOUT or /AMPLIFY a call takes no further names; for many modules: kmx2 /BATCH mods/, kmx2 *.DMF out/, kmx2 /BATCH *.kmx"));
  console.host().ErrorLine(Tr("Try 'kmx2 --help'."));
  throw ProgramExit{1, ""};
}

std::string UsageText() {
  return Tr(
      "Usage: kmx2 MODULE[.dmf] [TARGET[.wav|.flac|.ogg|.opus|.mp3|-]] [options]\n"
      "       kmx2 /C:STATE[.kmx] [options]\n"
      "       kmx2 NAME... [OUTPUT-FOLDER/] [options]\n"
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
      "  /PEAK=dB           the loudest sample at this level, 0 down to -20 (default\n"
      "                     0, full scale), e.g. /PEAK=-1 or /PEAK=-0.5\n"
      "  /ALBUM             in a call of many: every file one scale, the loudest\n"
      "                     song's, e.g. /ALBUM /PEAK=-1 *.DMF\n"
      "  /OWNSCALE          a song of an album resumed alone takes its own scale\n"
      "  /MUTE=tracks       the mix without these tracks, e.g. /MUTE=4\n"
      "  /SOLO=tracks       the mix of these tracks only, e.g. /SOLO=1,2\n"
      "  /STEMS[=tracks]    also a file per track beside the mix, NAME.NN.wav, of\n"
      "                     the mix's length and scale, e.g. /STEMS or /STEMS=1,3\n"
      "  /NOMIX             with /STEMS: the stems alone, no file of the mix\n"
      "  /BATCH             no dialogs; every question takes its fixed answer\n"
      "  /FORMAT=f          wav, flac, ogg, opus or mp3: the format of the default\n"
      "                     target and of a stream (else the target's extension)\n"
      "  /QUALITY=n         0 to 10, higher is better (default 5), for ogg, opus and\n"
      "                     mp3 (mp3: 5 is 160 kbit/s, 10 is 320)\n"
      "  /C:STATE           continue an interrupted render from its state file\n"
      "  /JOBS=n            songs rendered side by side in a call of many (default:\n"
      "                     the cores this process may use)\n"
      "  /FADEOUT:WAV, /AMPLIFY:WAV   only test that the WAV file exists\n"
      "  --help, -h, /?, -? this text\n"
      "  --version          name and version\n"
      "  --info MODULE...   what each module holds and the length and WAV size a\n"
      "                     render would give (a folder: its .dmf files); nothing\n"
      "                     is written. --info=json: one JSON object per module\n"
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
      "WAV, state and its own encoded files are ever replaced.\n"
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
      "         finished or wrote its state file)\n");
}

std::string VersionText() { return Tr("KMX2 %1 - DMF module renderer\n", {kProgramVersion}); }

}  // namespace kmx2
