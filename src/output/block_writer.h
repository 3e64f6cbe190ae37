#pragma once
// The WAV file, its header and the block writer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/real48.h"
#include "mixer/mix_buffer.h"
#include "output/block_table.h"
#include "output/wav_format.h"
#include "platform/dos_file.h"
#include "threads/ordered_stage.h"

namespace kmx2 {

class Console;

constexpr int kWavHeaderBytes = 44;

// What a block written in the background has of its own: the mixed sums it
// converts (exchanged with the run's buffers).
struct BlockBehind {
  MixBuffer left;
  MixBuffer right;
  bool cleared = false;  // both buffers all zero, set behind after a block
};

// The blocks on their way to the file: a few of them, taken in turn, so
// that the mixing waits for the writing only when all are in hand.
struct WriteBehind {
  // One thread converts and writes; asleep, it is woken for half the depth.
  explicit WriteBehind(int depth)
      : blocks(static_cast<size_t>(depth)), writer(OrderedStage::Shape{depth, 1, std::max(1, depth / 2)}) {}
  std::vector<BlockBehind> blocks;
  size_t next = 0;          // the block the next write takes
  std::vector<uint8_t> bytes;  // the bytes of the block being written (one at a time)
  int32_t failedStart = 0;  // where a block whose write failed begins in the file
  OrderedStage writer;  // declared last: stopped before the buffers go
};

struct OutputState {
  DosFile wavFile;
  std::array<uint8_t, kWavHeaderBytes> wavHeader{};  // all zero until the first WriteHeader
  std::vector<uint8_t> blockBuffer;
  int32_t dataBytes = 0;
  uint16_t blockCount = 0;
  int32_t runningPeak = 1;
  Real48 secondsDone;
  Real48 freeBytes;
  // A replaced file is overwritten in place, not emptied first: up to here
  // it may still hold its old bytes behind the samples written so far. The
  // first WriteHeader cuts them off (0: nothing old is left).
  int32_t oldBytesEnd = 0;
  // Made on first use by WriteBlockBehind; last, so that a write in hand
  // ends before the file is closed.
  std::unique_ptr<WriteBehind> behind;
};

int BytesPerFrame(const WavFormat&);
// Fills the header and writes it at offset 0; the file is then at offset 44.
// Old bytes of a replaced file behind the samples (oldBytesEnd) are cut off.
// Bytes 4..7 carry the RIFF size, dataBytes + 36. A state file keeps its own
// meaning there (the offset of its record, 44 + dataBytes): its writer puts
// that value in after this call.
void WriteHeader(OutputState&, const WavFormat&);
// The 44 bytes of the header for `dataBytes` bytes of samples.
void FillWavHeader(uint8_t* header, const WavFormat&, int32_t dataBytes);
void AllocateBlockBuffer(OutputState&, const WavFormat&, int32_t largestBlock);
// The parts of a run a block is written with.
struct BlockWriterParts {
  OutputState& output;
  BlockTable& blocks;
  WavFormat format;
  Console& console;  // for the free-space figure
};

// The estimate counts the blocks and sizes the buffers the way the row loop
// makes them; should a render ever go beyond, the block of `frames` frames is
// refused before a table or buffer is overrun: the refusal's text, or "".
// Reads nothing the blocks being written behind change.
std::string BlockRefusal(const BlockWriterParts&, const MixBuffer& left, const MixBuffer& right, int32_t frames);
// Scales, converts and appends a mixed block that BlockRefusal let pass.
void WriteBlock(const BlockWriterParts&, const MixBuffer& left, const MixBuffer& right, int32_t frames);
// The same block, the same bytes and tables, but converted and appended on a
// thread of its own while the caller mixes on: the peak, the tables, the
// counts and the screen are brought up to date at once. The mix buffers are
// exchanged for others (a block clears them before use; mixBuffersClear
// says whether they are all zero already). A failed write is thrown by the
// next block or FinishBlockWrites.
void WriteBlockBehind(const BlockWriterParts&, MixBuffer& left, MixBuffer& right, bool& mixBuffersClear,
                      int32_t frames);
// Waits for a block written in the background and throws its failure. Due
// before anything else reads or moves the file or reads the tables. A block
// that failed where the file still held old bytes is no longer counted in
// dataBytes: what lies there on disk cannot be told from the old contents.
void FinishBlockWrites(OutputState&);
// Waits and drops a failure: for the way out after another error.
void FinishBlockWritesQuietly(OutputState&) noexcept;
// Cuts whatever lies behind the sample data (an old state record left behind
// by a resumed run). Does nothing when the file is not longer.
void CutToData(OutputState&);

}  // namespace kmx2
