#include "control/finish_line.h"

#include <cstdio>

#include "common/messages.h"
#include "control/level_options.h"
#include "control/output_target.h"
#include "control/run.h"
#include "control/stem_render.h"
#include "output/block_writer.h"

namespace kmx2 {

// m:ss.t, or h:mm:ss.t from an hour on.
std::string RunLengthText(double seconds) {
  const long long tenths = seconds > 0 ? static_cast<long long>(seconds * 10) : 0;
  const long long h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60, t = tenths % 10;
  char text[48];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", h, m, s, t);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", m, s, t);
  }
  return text;
}

// m:ss.cc of audio, the hundredths cut (never more than the file holds).
std::string AudioLength(int64_t frames, int32_t sampleRate) {
  // Multiplied before dividing to keep the hundredths: 19331040 frames at 48000 Hz give 40273,
  // shown as 6:42.73. A rate of 0 or less gives 0:00.00 instead of a division by zero.
  const int64_t hundredths = sampleRate > 0 ? frames * 100 / sampleRate : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  return text;
}

namespace {

// The name on the one line: a line break in it shows as \x0A, as the other
// control characters do on the way out, so that the line stays one line.
std::string OnOneLine(const std::string& name) {
  std::string shown;
  for (const char c : name) shown += c == '\n' ? std::string("\\x0A") : std::string(1, c);
  return shown;
}

}  // namespace

std::string FinishedLineText(const FinishedFile& f) {
  const std::string format = std::to_string(f.sampleRate) + " Hz " + (f.eightBit ? "8-bit " : "16-bit ") +
                             (f.stereo ? "stereo" : "mono");
  const std::string length = AudioLength(f.frames, f.sampleRate);
  std::string peak = f.peakTenths != 0 ? Tr(", peak %1 dBFS", {PeakLevelText(f.peakTenths)}) : "";
  if (f.albumSongs > 0) {
    // The file's own loudest sample is below the level unless it is the
    // album's loudest song: the level named is the album's.
    peak = f.peakTenths != 0 ? Tr(", album scale of %1 songs at peak %2 dBFS", {std::to_string(f.albumSongs), PeakLevelText(f.peakTenths)})
                             : Tr(", album scale of %1 songs", {std::to_string(f.albumSongs)});
  }
  return Tr(f.early ? "Finished \"%1\" early: it ends at %2, %3, took %4." : "Finished \"%1\": %2, %3, took %4.",
            {OnOneLine(f.name), length, format + peak, RunLengthText(f.runSeconds)});
}

void ReportFinished(Run& run, bool early) {
  const Settings& s = run.settings;
  FinishedFile f;
  f.name = s.targetName;
  f.frames = static_cast<uint32_t>(run.output.dataBytes) / BytesPerFrame(s.Format());
  f.sampleRate = s.sampleRate;
  f.stereo = s.stereo;
  f.eightBit = s.eightBit;
  f.early = early;
  f.peakTenths = s.levels.peakTenths;
  f.albumSongs = s.levels.albumSongs;
  f.runSeconds = run.host.MonotonicSeconds() - run.startSeconds;
  // With /NOMIX the mix is no file: the line names the stems' pattern.
  if (s.levels.noMix) f.name = StemFilesPattern(run);
  run.console.ClearScreen();
  run.console.PrintLine(FinishedLineText(f));
  if (const std::string stems = StemsFinishedText(run); !stems.empty()) run.console.PrintLine(stems);
}

void DeliverAndReport(Run& run, bool early) {
  DeliverOutput(run);
  DeliverStems(run);
  ReportFinished(run, early);
}

}  // namespace kmx2
