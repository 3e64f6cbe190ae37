#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/real48.h"
#include "output/block_table.h"
#include "output/block_writer.h"
#include "output/sample_conversion.h"

namespace kmx2 {

struct CompensationState {
  Real48 minFactor;
  // Block numbers; the state file keeps them in 16 bits (-1 as 0xFFFF).
  int32_t lastCompensated = -1;
  int32_t compensateIndex = 0;
  // The block after the last piece the compensation's threads have written
  // back, as they go: what a signal that ends the program at once keeps
  // (compensateIndex follows it only when the caller takes stock).
  std::atomic<int32_t> writtenThrough{0};
};

class Console;
struct StemFiles;

// The parts of a run the pass works on.
struct CompensationParts {
  OutputState& output;
  BlockTable& blocks;
  WavFormat format;
  bool interactive;  // a refusal shows its box
  Console& console;  // the progress line; a refusal's box
  CompensationState& compensation;
  // With /STEMS, the stems' files: rescaled block for block as the mix's
  // (by the pieces of CompensationPieces).
  const StemFiles* stems = nullptr;
};

// Sets minFactor (the smallest factor) and lastCompensated (the block before
// the first block that carries it; -1 when none needs rescaling).
void FindLoudestBlock(const CompensationParts&);
// 44 + the bytes of every block before `block` (32-bit arithmetic).
int32_t BlockOffset(const BlockTable&, const WavFormat&, int32_t block);
// Moves block `block` between the WAV file and the block buffer. A block the
// tables do not hold, or one longer than the buffer (tables restored from a
// damaged state file), is refused: the box, "KMX2 abgebrochen.", exit code 1.
void ReadBackBlock(const CompensationParts&, int32_t block);
void RewriteBlock(const CompensationParts&, int32_t block);
// Reads, rescales by minFactor / factor and rewrites one block, with its
// progress line.
void CompensateBlock(const CompensationParts&, int32_t block);

// Rescales 16-bit samples by one ratio after another. A ratio met for many
// samples in a row is worked out once for each of the 65536 values (the
// factor of the blocks changes only with a new peak, so long runs of blocks
// share it); the table holds the very values the sample-by-sample form gives.
class SampleRescaler {
 public:
  explicit SampleRescaler(const ConversionKernels& kernels = MachineConversionKernels()) : kernels_(&kernels) {}

  // Rescales `samples` little-endian 16-bit samples by `ratio`, which lies
  // within [-1, 1].
  void Rescale16(uint8_t* data, size_t samples, Real48 ratio);

 private:
  static constexpr int64_t kSamplesBeforeTable = 65536;
  const ConversionKernels* kernels_;  // the tier's forms
  double ratio_ = 2.0;  // no ratio yet
  int64_t samplesAtRatio_ = 0;
  bool tableMade_ = false;
  std::unique_ptr<uint16_t[]> table_;
};

// The steps of CompensateBlock for blocks read many at a time: the
// progress line of block `block`, and the rescaling of its `bytes` bytes
// in memory by minFactor / its factor (through `rescaler` when not null).
// RescaleBlock only reads the parts, so threads may rescale blocks at once.
void ShowBlockLine(const CompensationParts&, int32_t block);
void RescaleBlock(const CompensationParts&, int32_t block, uint8_t* data, size_t bytes, SampleRescaler* rescaler);

}  // namespace kmx2
