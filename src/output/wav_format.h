#pragma once
#include <cstdint>

namespace kmx2 {

// The form of the samples in the WAV file: all the block writer, the header
// and the compensation pass need of the settings.
struct WavFormat {
  int32_t sampleRate = 44100;
  bool stereo = true;
  bool eightBit = false;
};

}  // namespace kmx2
