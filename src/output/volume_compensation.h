#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/real48.h"
#include "output/background_writer.h"
#include "output/block_table.h"
#include "output/block_writer.h"

namespace kmx2 {

struct CompensationState {
  Real48 minFactor;
  // Block numbers; the state file keeps them in 16 bits (-1 as 0xFFFF).
  int32_t lastCompensated = -1;
  int32_t compensateIndex = 0;
};

class Console;

// The parts of a run the pass works on.
struct CompensationParts {
  OutputState& output;
  BlockTable& blocks;
  WavFormat format;
  bool interactive;  // a refusal shows its box
  Console& console;  // the progress line; a refusal's box
  CompensationState& compensation;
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
  // Rescales `samples` little-endian 16-bit samples by `ratio`, which lies
  // within [-1, 1].
  void Rescale16(uint8_t* data, size_t samples, Real48 ratio);

 private:
  static constexpr int64_t kSamplesBeforeTable = 65536;
  double ratio_ = 2.0;  // no ratio yet
  int64_t samplesAtRatio_ = 0;
  bool tableMade_ = false;
  std::unique_ptr<uint16_t[]> table_;
};

// The pass over blocks in turn, as CompensateBlock does them one by one, but
// read and written back many blocks at a time: a piece is written back on a
// thread of its own while the next one is read and rescaled. The blocks
// rescaled so far are on disk only after WriteBack: compensateIndex says the
// first block not yet written back, as the state file and a failure's rescue
// expect (a piece's blocks count as written once its write has ended).
class CompensationPieces {
 public:
  // The pass goes on from firstBlock (compensateIndex is set to it).
  CompensationPieces(const CompensationParts&, int32_t firstBlock);
  // Waits for a piece still being written; compensateIndex then counts it
  // unless its write failed (the failure is dropped: another error ends
  // the run already, or WriteBack has thrown it).
  ~CompensationPieces();
  CompensationPieces(const CompensationPieces&) = delete;
  CompensationPieces& operator=(const CompensationPieces&) = delete;
  // Rescales block `block`, the one after the last (the blocks go in turn),
  // with its progress line. A block the tables do not hold is refused as
  // CompensateBlock refuses it, once the blocks before it are written back.
  void Compensate(int32_t block);
  // Writes the blocks rescaled so far back into the file and waits until
  // they are there; compensateIndex is then the next block. Throws a
  // failed write.
  void WriteBack();

 private:
  // Reads blocks from `block` on, as many as fit the buffer (at least one).
  void ReadPiece(int32_t block);
  // Starts writing the blocks rescaled so far back, behind, once the piece
  // before them is written (a failure of that one is thrown here).
  void HandOver();
  // Waits for the piece being written back, if any, and counts its blocks
  // as written; a failed write is thrown, its blocks not counted.
  void AwaitWriting();

  CompensationParts parts_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> writing_;  // the piece being written back
  SampleRescaler rescaler_;
  int32_t first_ = 0;      // the piece in hand: blocks first_ .. end_ - 1 ...
  int32_t end_ = 0;
  int32_t done_ = 0;       // ... of which first_ .. done_ - 1 are rescaled
  int32_t offset_ = 0;     // where block first_ begins in the file
  size_t doneBytes_ = 0;   // the bytes of blocks first_ .. done_ - 1
  size_t pieceBytes_ = 0;  // the bytes of blocks first_ .. end_ - 1
  bool inFlight_ = false;   // a piece is being written back ...
  int32_t writingEnd_ = 0;  // ... up to this block
  BackgroundWriter writer_{1};  // last: stopped before the buffers go
};

}  // namespace kmx2
