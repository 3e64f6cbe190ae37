/*
 * Answers --info: prints facts about modules without rendering them. ShowSongInfo sorts the
 * arguments into options and module names, then gives each module a Run of its own on an InfoHost.
 * LookAt fills that Run through the command-line parser, the loader and the duration estimate, and
 * copies the results into a SongFacts. TextBlock or JsonObject turns this into lines for the real
 * host. A module that is refused throws ProgramExit, which is caught per module, so the others are
 * still shown.
 */
#include "control/song_info.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "collection/collection_names.h"
#include "common/dos_name_text.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "common/real48.h"
#include "control/command_line.h"
#include "control/duration_estimate.h"
#include "control/end_routines.h"
#include "control/finish_line.h"
#include "control/module_load.h"
#include "control/run.h"
#include "mixer/sample_decay.h"
#include "module/pattern_decoder.h"
#include "output/block_writer.h"
#include "platform/dos_names.h"
#include "platform/folder_listing.h"
#include "sequencer/row_timing.h"

namespace kmx2 {

namespace {

// Case is ignored, so "--Info=Json" counts. `json` is written on every call, also when the answer
// is false, so a caller that collects it over several arguments needs a variable of its own.
bool IsInfoArgument(const std::string& argument, bool& json) {
  const std::string upper = UpperCase(argument);
  json = upper == "--INFO=JSON";
  return upper == "--INFO" || json;
}

// The host of one module's look: the modules' own texts go on, nothing of a
// screen, no progress, no key.
class InfoHost : public Host {
 public:
  // Keeps a reference only: the outer host must outlive this one.
  explicit InfoHost(Host& outer) : outer_(outer) {}
  int ReadKeyCode() override { return 0; }
  bool WaitForKey(int) override { return false; }
  void ScreenChanged(const ScreenMemory&, bool) override {}
  void Restore() override {}
  void Bell() override {}
  void TextLine(const std::string&) override {}
  void Message(const std::string& title, const std::string& text) override { outer_.Message(title, text); }
  void ErrorLine(const std::string& line) override { outer_.ErrorLine(line); }
  void Progress(const std::string&) override {}
  bool ProgressDue() override { return false; }
  bool IsTerminal() const override { return false; }
  bool CanShowColour() const override { return false; }
  int64_t FreeSpace(int drive, const std::string& targetName) override { return outer_.FreeSpace(drive, targetName); }
  double MonotonicSeconds() override { return outer_.MonotonicSeconds(); }
  int PendingSignal() override { return outer_.PendingSignal(); }

 private:
  Host& outer_;
};

struct SongFacts {
  std::string file, title;
  int tracks = 0, patterns = 0, orders = 0, samples = 0, looped = 0, sixteenBit = 0;
  int64_t frames = 0, wavBytes = 0;
  double seconds = 0;
  WavFormat format;
};

// The loader's and the estimate's view of one module, as a render would take
// them; a refusal ends the look through ProgramExit as it would end a render.
SongFacts LookAt(Run& r, const std::vector<std::string>& options, const std::string& module) {
  std::vector<std::string> args = options;
  args.push_back("/BATCH");
  // Behind "--" the module stands as a name, even one that begins with "/" or "-".
  args.push_back("--");
  args.push_back(module);
  r.console.InitConsole();
  SetTempoDefaults(r.tempo);
  ClearDecaySlots(r.decay);
  ParseCommandLine(r, args);
  // A reference, not a copy: it shows whatever the later steps leave in the settings.
  const Settings& s = r.settings;
  if (!FileExists(s.moduleName)) AbortFileNotFound(r, s.moduleName);
  LoadModule(r, s.moduleName);
  AllocatePatternBuffers(r.song, r.pattern);
  r.window.Open(s.moduleName);
  EstimateDuration(r);
  r.window.Close();

  SongFacts f;
  f.file = s.moduleName;
  f.title = r.song.songName;
  f.tracks = r.song.trackCount;
  f.patterns = r.song.patternCount;
  f.orders = r.song.orderCount;
  f.samples = r.song.sampleCount;
  // Samples are counted from 1, so the last one is samples[sampleCount].
  for (int k = 1; k <= r.song.sampleCount; ++k) {
    f.looped += r.song.samples[k].looped ? 1 : 0;
    f.sixteenBit += r.song.samples[k].sixteenBit ? 1 : 0;
  }
  f.format = s.Format();
  f.frames = r.timing.estimatedFrames;
  f.seconds = r.timing.totalSeconds.value();
  // The size as a WAV file, whatever output format was chosen. The product is taken in 64 bits
  // because frames is: 10 s of 16-bit stereo at 44100 Hz are 441000 frames of 4 bytes, 1764000
  // bytes behind the header.
  f.wavBytes = kWavHeaderBytes + f.frames * BytesPerFrame(f.format);
  return f;
}

std::string FormatText(const WavFormat& f) {
  return std::to_string(f.sampleRate) + " Hz " + (f.eightBit ? "8-bit " : "16-bit ") + (f.stereo ? "stereo" : "mono");
}

// A JSON string of program text: quotes, backslashes and control bytes escaped.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 32 || c == 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::vector<std::string> TextBlock(const SongFacts& f) {
  // The values in one column behind the longest label.
  const std::vector<std::pair<std::string, std::string>> lines = {
      {Tr("File:"), "\"" + f.file + "\""},
      {Tr("Title:"), f.title.empty() ? std::string(Tr("(none)")) : f.title},
      {Tr("Tracks:"), std::to_string(f.tracks)},
      {Tr("Patterns:"), std::to_string(f.patterns)},
      {Tr("Orders:"), std::to_string(f.orders)},
      {Tr("Samples:"), Tr("%1 (%2 looped, %3 16-bit)",
                          {std::to_string(f.samples), std::to_string(f.looped), std::to_string(f.sixteenBit)})},
      {Tr("Length:"), AudioLength(f.frames, f.format.sampleRate)},
      {Tr("WAV file:"), Tr("%1 bytes, %2", {std::to_string(f.wavBytes), FormatText(f.format)})},
  };
  // Measured rather than fixed, since the labels pass through Tr. With the English ones the
  // longest, "Patterns:", has 9 bytes, so "File:" is followed by 9 + 1 - 5 = 5 spaces and every
  // value starts at column 10, counted from 0.
  size_t width = 0;
  for (const auto& [label, value] : lines) width = std::max(width, label.size());
  std::vector<std::string> block;
  for (const auto& [label, value] : lines) block.push_back(label + std::string(width + 1 - label.size(), ' ') + value);
  return block;
}

std::string JsonObject(const SongFacts& f) {
  char seconds[32];
  // Taken from the estimate's own total, whereas the text form works its length out from frames
  // and sample rate.
  std::snprintf(seconds, sizeof seconds, "%.2f", f.seconds);
  return "{\"file\": " + JsonString(f.file) + ", \"title\": " + JsonString(f.title) +
         ", \"tracks\": " + std::to_string(f.tracks) + ", \"patterns\": " + std::to_string(f.patterns) +
         ", \"orders\": " + std::to_string(f.orders) + ", \"samples\": " + std::to_string(f.samples) +
         ", \"loopedSamples\": " + std::to_string(f.looped) + ", \"sixteenBitSamples\": " +
         std::to_string(f.sixteenBit) + ", \"seconds\": " + seconds + ", \"frames\": " + std::to_string(f.frames) +
         ", \"sampleRate\": " + std::to_string(f.format.sampleRate) +
         ", \"channels\": " + (f.format.stereo ? "2" : "1") + ", \"bitsPerSample\": " + (f.format.eightBit ? "8" : "16") +
         ", \"wavBytes\": " + std::to_string(f.wavBytes) + "}";
}

}  // namespace

// Must agree with ShowSongInfo on where options end: an "--info" behind "--" is a module name
// there and no request here.
bool AsksForInfo(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    bool json;
    if (IsInfoArgument(a, json)) return true;
  }
  return false;
}

int ShowSongInfo(Run& run, const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> options, modules;
  bool optionsEnded = false;
  for (const std::string& a : args) {
    bool asJson;
    if (!optionsEnded && IsInfoArgument(a, asJson)) {
      // One "--info=json" is enough: a plain "--info" after it does not switch back to text.
      json = json || asJson;
    } else if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && !a.empty() && (a[0] == '/' || a[0] == '-') && !HostEntryExists(a)) {
      options.push_back(a);
    } else if (IsHostFolder(a)) {
      for (const std::string& file : FilesInFolder(a, ".dmf")) modules.push_back(file);
    } else if (IsUnexpandedPattern(a) && !FilesMatching(a).empty()) {
      // "*.dmf" among "*.DMF" files: matched ignoring case, as a render call does.
      for (const std::string& file : FilesMatching(a)) modules.push_back(file);
    } else {
      // Also reached by a pattern that matches nothing: it stays as typed, and LookAt refuses it
      // if no such file exists.
      modules.push_back(a);
    }
  }
  // Reached too when the only argument is a folder without .dmf files.
  if (modules.empty()) UsageError(run.console);
  // Nothing is drawn: the terminal is given back before the first line.
  run.host.Restore();
  int code = 0;
  bool first = true;
  for (const std::string& module : modules) {
    InfoHost quiet(run.host);
    // A fresh Run per module, so no settings or song data carry over. It refers to `quiet`, which
    // is declared first and therefore destroyed last.
    auto look = std::make_unique<Run>(quiet);
    try {
      const SongFacts facts = LookAt(*look, options, module);
      if (json) {
        run.host.TextLine(JsonObject(facts));
      } else {
        if (!first) run.host.TextLine("");
        for (const std::string& line : TextBlock(facts)) run.host.TextLine(line);
      }
      // Cleared only after a module was shown, so refused modules at the start leave no blank line
      // above the first block.
      first = false;
    } catch (const ProgramExit& refused) {
      if (!refused.report.empty()) run.host.ErrorLine(refused.report);
      // A refusal never counts as success: its code 0 becomes 1. The last refusal decides: codes
      // 2, then a good module, then 0 give 1 in the end.
      code = refused.code == 0 ? 1 : refused.code;
    }
  }
  return code;
}

}  // namespace kmx2
