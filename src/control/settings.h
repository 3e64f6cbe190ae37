#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "output/output_format.h"
#include "control/level_options.h"
#include "output/wav_format.h"

namespace kmx2 {

// The lowest output rate a render is made at. Below 542 Hz the shortest row
// the tempo commands allow (BPM 255, beat 255) has no frame at all, and the
// effects that spread over a row divide by its length; a round floor well
// above that and well below any rate in use.
constexpr int32_t kSmallestSampleRate = 1000;
// The highest: a BPM row's length starts from the rate times 60 in 32 bits,
// and a larger rate would wrap there into a short or negative row (an empty
// file reported as done); no song could be rendered at it anyway (its rows
// are too long). A state file is held to both bounds too.
constexpr int32_t kLargestSampleRate = INT32_MAX / 60;

// All options of a run, filled once from the command line. Several fields
// travel in the state file with fixed widths (see resume/state_file).
struct Settings {
  bool interactive = true;
  bool fadeoutMode = false;
  bool amplifyMode = false;
  bool continueMode = false;
  std::array<bool, 32> decayOn{};          // index t - 1 for track t
  int32_t decayTime = 50;
  int32_t decayLength = 0;                 // sampleRate div decayTime
  std::array<bool, 32> interpolationOn{};  // index t - 1 for track t
  std::string moduleName;                  // as typed (code page 437 text); at most 255 bytes stored
  std::string targetName;
  std::string stateName;
  int32_t sampleRate = 44100;
  int32_t rateDiv80 = 0;                   // sampleRate div 80
  bool stereo = true;
  bool eightBit = false;
  // Songs rendered side by side by a call of many modules (/JOBS=n); not
  // stored in the state file.
  int32_t jobs = 0;
  bool jobsGiven = false;
  // What the normalised samples become: the target's extension, or /FORMAT
  // for a default name and for a stream (standard output, a pipe). A
  // collection of songs passes these on to each of them.
  OutputFormat outputFormat = OutputFormat::kWav;
  bool formatGiven = false;            // /FORMAT on the command line
  int32_t quality = kDefaultQuality;   // /QUALITY, for the lossy formats
  // /PEAK, /MUTE, /SOLO; stored in the state file only when given.
  LevelOptions levels;

  Settings() {
    decayOn.fill(true);
    interpolationOn.fill(true);
  }

  WavFormat Format() const { return {sampleRate, stereo, eightBit}; }
};

}  // namespace kmx2
