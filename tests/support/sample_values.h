#pragma once
// The samples of a finished WAV file as signed values, and the two sample
// formats the render tests go through.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmx2::testing {

struct SampleFormat {
  const char* name;
  bool stereo;
  bool eightBit;
};
inline constexpr SampleFormat kSampleFormats[] = {{"stereo 16-bit", true, false}, {"mono 8-bit", false, true}};

// Behind the 44-byte header: 8-bit samples less 128, or 16-bit little-endian ones.
inline std::vector<int32_t> SignedSamples(const std::vector<uint8_t>& wav, bool eightBit) {
  std::vector<int32_t> v;
  if (eightBit) {
    for (size_t i = 44; i < wav.size(); ++i) v.push_back(int32_t{wav[i]} - 128);
  } else {
    for (size_t i = 44; i + 1 < wav.size(); i += 2) v.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
  }
  return v;
}

}  // namespace kmx2::testing
