#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "output/output_format.h"
#include "control/level_options.h"
#include "output/wav_format.h"
#include "sequencer/row_timing.h"

namespace kmx2 {

// All options of a run, filled once from the command line. Several fields
// travel in the state file with fixed widths (see control/state_file).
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
