#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kmx2 {

constexpr int kMaxOrders = 1024;
constexpr int kMaxPatterns = 1024;
constexpr int kMaxTracks = 32;
constexpr int kMaxSamples = 255;
constexpr int kMaxRows = 512;

struct SampleInfo {
  int32_t length = 0;     // in sample points (bytes / 2 for 16-bit samples)
  int32_t loopStart = 0;  // sample-point index, as stored
  int32_t loopEnd = 0;    // sample-point index, as stored; the loop is loopStart..loopEnd-1
  uint16_t frequency = 0;
  uint8_t volume = 0;
  bool looped = false;
  bool sixteenBit = false;
  int32_t dataPos = 0;    // file position of point 0
};

// The song as the loader leaves it; read-only afterwards.
struct SongModel {
  std::string songName;                      // at most 30 characters
  std::array<uint16_t, kMaxOrders + 1> orders{};      // [1..orderCount], 0-based pattern numbers
  uint16_t orderCount = 0;
  uint16_t patternCount = 0;
  uint8_t trackCount = 0;
  uint16_t maxRows = 0;
  std::array<int32_t, kMaxPatterns + 1> patternPos{};  // [1..patternCount]
  uint8_t sampleCount = 0;
  // [0] is the all-zero "no sample"; [1..255]. Entries above sampleCount stay
  // all zero, so a cell naming such a sample falls silent at its first fetch.
  std::array<SampleInfo, kMaxSamples + 1> samples{};
};

}  // namespace kmx2
