#pragma once
// The block writer's two passes over a block's mixed sums: the scan for the
// peak, and the conversion into the file's samples. Each has a portable form
// and an AVX2 form giving the same bytes, gathered per instruction tier in a
// table of kernels (ConversionKernels) that is chosen once, at start.
#include <cstddef>
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"

namespace kmx2 {

struct PeakScan {
  int32_t peak;    // the largest |x|; -2^31 stays negative and is never one
  int32_t lowest;  // the smallest x
};

// The layout of a file's samples: 8-bit unsigned or 16-bit little-endian,
// one channel or two interleaved (left first).
struct SampleLayout {
  bool eightBit;
  bool stereo;
};

// The fast forms of one instruction tier; every tier gives the same bytes.
struct ConversionKernels {
  void (*scan)(const int32_t* samples, int32_t n, PeakScan& scan);
  // The fast plan of ConvertFrames, by layout: [eightBit][stereo].
  void (*convertFast[2][2])(const int32_t* left, const int32_t* right, int32_t n, Real48 factor, uint8_t* out);
  void (*rescale16)(uint8_t* data, size_t samples, Real48 ratio);
  bool wide;  // the forms work eight samples at once
};

// The kernels of `tier`, or of the machine's best tier when it lacks that
// one (so that the tests can ask for every tier on one machine).
const ConversionKernels& ConversionKernelsFor(InstructionTier tier);

// The kernels of the machine's best tier, chosen on first use.
const ConversionKernels& MachineConversionKernels();

// Takes n samples into the scan.
void ScanChannel(const int32_t* samples, int32_t n, PeakScan& scan,
                 const ConversionKernels& kernels = MachineConversionKernels());

// Writes n frames of Trunc(Real48(x) * factor) to `out` (right is read only
// in stereo; an 8-bit sample is the 16-bit one divided by 256 toward zero,
// plus 128). `fast` says that |x * factor| stays below 2^31 for every x,
// as ScaleTruncFast needs; without it each sample takes the exact product.
void ConvertFrames(SampleLayout, const int32_t* left, const int32_t* right, int32_t n, Real48 factor, bool fast,
                   uint8_t* out, const ConversionKernels& kernels = MachineConversionKernels());

// Rescales `samples` little-endian 16-bit samples by a ratio within [-1, 1]:
// Trunc(Real48(x) * ratio), as ScaleTruncFast gives it.
void RescaleSamples16(uint8_t* data, size_t samples, Real48 ratio,
                      const ConversionKernels& kernels = MachineConversionKernels());

}  // namespace kmx2
