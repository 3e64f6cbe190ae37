#pragma once
// The block writer's two passes over a block's mixed sums: the scan for the
// peak, and the conversion into the file's samples. Each has a portable form
// and an AVX2 form (WideVectorsOn) giving the same bytes.
#include <cstddef>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

struct PeakScan {
  int32_t peak;    // the largest |x|; -2^31 stays negative and is never one
  int32_t lowest;  // the smallest x
};

// Takes n samples into the scan.
void ScanChannel(const int32_t* samples, int32_t n, PeakScan& scan);

// The layout of a file's samples: 8-bit unsigned or 16-bit little-endian,
// one channel or two interleaved (left first).
struct SampleLayout {
  bool eightBit;
  bool stereo;
};

// Writes n frames of Trunc(Real48(x) * factor) to `out` (right is read only
// in stereo; an 8-bit sample is the 16-bit one divided by 256 toward zero,
// plus 128). `fast` says that |x * factor| stays below 2^31 for every x,
// as ScaleTruncFast needs; without it each sample takes the exact product.
void ConvertFrames(SampleLayout, const int32_t* left, const int32_t* right, int32_t n, Real48 factor, bool fast,
                   uint8_t* out);

// Rescales `samples` little-endian 16-bit samples by a ratio within [-1, 1]:
// Trunc(Real48(x) * ratio), as ScaleTruncFast gives it.
void RescaleSamples16(uint8_t* data, size_t samples, Real48 ratio);

}  // namespace kmx2
