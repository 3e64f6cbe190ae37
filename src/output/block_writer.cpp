#include "output/block_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/messages.h"
#include "common/byte_order.h"
#include "console/status_screen.h"
#include "output/sample_conversion.h"
#include "sequencer/row_timing.h"

namespace kmx2 {
namespace {

void PutText(uint8_t* at, const char (&text)[5]) { std::memcpy(at, text, 4); }

// A block whose write failed inside the old bytes of a replaced file: what
// lies on disk from its start on cannot be told from the old contents.
void UncountFailedBlock(OutputState& out) {
  const int32_t start = out.behind->failedStart;
  if (start > 0 && start < out.oldBytesEnd) out.dataBytes = std::min(out.dataBytes, start - kWavHeaderBytes);
}

// How a block is scaled, worked out from its sums.
struct BlockPlan {
  int32_t frames;
  Real48 factor;
  bool fast;
};

void ConvertBlock(SampleLayout layout, const BlockPlan& plan, const int32_t* left, const int32_t* right,
                  uint8_t* out) {
  ConvertFrames(layout, left, right, plan.frames, plan.factor, plan.fast, out);
}

// The scan for the block's peak, which sets its factor.
BlockPlan ScanBlock(int32_t& runningPeak, const int32_t* left, const int32_t* right, int32_t n, bool stereo) {
  PeakScan scan{runningPeak, 0};
  ScanChannel(left, n, scan);
  if (stereo) ScanChannel(right, n, scan);
  runningPeak = scan.peak;
  // Every sample but -2^31 has |x| <= runningPeak, which keeps the fast form
  // inside its range; a block holding -2^31 takes the exact form throughout.
  return BlockPlan{n, Real48(32767) / Real48(runningPeak), scan.lowest != INT32_MIN};
}

// The block's factor into each of its table entries.
void SetFactors(BlockTable& blocks, uint16_t first, int32_t frames, Real48 factor) {
  const int32_t entries = EntriesOfBlock(frames);
  for (int32_t e = 0; e < entries; ++e) blocks.SetFactor(static_cast<uint16_t>(first + e), factor);
}

// What follows a written block: the counts, the free space and the length
// table (the factor table is the scan's).
void BookBlock(const BlockWriterParts& w, int32_t frames) {
  OutputState& out = w.output;
  const int32_t bytes = frames * BytesPerFrame(w.format);
  out.dataBytes = static_cast<int32_t>(static_cast<uint32_t>(out.dataBytes) + static_cast<uint32_t>(bytes));
  out.freeBytes = out.freeBytes - Real48(bytes);
  ShowFreeSpace(w.console, out.freeBytes);

  // A block longer than an entry holds is booked in pieces of at most 65535
  // frames, one after the other.
  int32_t left = frames;
  do {
    const int32_t piece = std::min(left, kMaxEntryFrames);
    w.blocks.SetLength(out.blockCount, static_cast<uint16_t>(piece));
    ++out.blockCount;
    left -= piece;
  } while (left > 0);
  out.secondsDone = out.secondsDone + Real48(frames) / Real48(w.format.sampleRate);
}

}  // namespace

std::string BlockRefusal(const BlockWriterParts& w, const MixBuffer& left, const MixBuffer& right, int32_t n) {
  const OutputState& out = w.output;
  if (out.blockCount + static_cast<size_t>(EntriesOfBlock(n)) > w.blocks.capacity()) {
    return Tr("DMF longer than estimated! (more than %1 blocks)", {std::to_string(w.blocks.capacity())});
  }
  if (n < 0 || n > left.capacity() || (w.format.stereo && n > right.capacity()) ||
      static_cast<size_t>(n) * BytesPerFrame(w.format) > out.blockBuffer.size()) {
    return TooSlowText(n, left.capacity());
  }
  // The file's offsets are 32-bit: a render that would pass them stops first.
  const int64_t fileBytes = int64_t{kWavHeaderBytes} + out.dataBytes + int64_t{n} * BytesPerFrame(w.format);
  if (fileBytes > kMaxWavFileBytes) return TooBigText(fileBytes);
  return "";
}

int BytesPerFrame(const WavFormat& s) { return (s.stereo ? 2 : 1) * (s.eightBit ? 1 : 2); }

void FillWavHeader(uint8_t* h, const WavFormat& s, int32_t dataBytesNow) {
  const uint16_t channels = s.stereo ? 2 : 1;
  const uint16_t blockAlign = s.eightBit ? channels : static_cast<uint16_t>(channels * 2);
  const uint16_t bits = s.eightBit ? 8 : 16;
  const uint32_t dataBytes = static_cast<uint32_t>(dataBytesNow);
  PutText(h + 0, "RIFF");
  StoreU32(h + 4, dataBytes + 36);
  PutText(h + 8, "WAVE");
  PutText(h + 12, "fmt ");
  StoreU32(h + 16, 16);
  StoreU16(h + 20, 1);
  StoreU16(h + 22, channels);
  StoreU32(h + 24, static_cast<uint32_t>(s.sampleRate));
  StoreU32(h + 28, blockAlign * static_cast<uint32_t>(s.sampleRate));
  StoreU16(h + 32, blockAlign);
  StoreU16(h + 34, bits);
  PutText(h + 36, "data");
  StoreU32(h + 40, dataBytes);
}

void WriteHeader(OutputState& out, const WavFormat& s) {
  uint8_t* h = out.wavHeader.data();
  FillWavHeader(h, s, out.dataBytes);
  if (out.oldBytesEnd > 0) {
    CutToData(out);
    out.oldBytesEnd = 0;
  }
  out.wavFile.Seek(0, "WriteHeader");
  out.wavFile.Write(h, kWavHeaderBytes, "WriteHeader");
}

void AllocateBlockBuffer(OutputState& out, const WavFormat& s, int32_t largestBlock) {
  out.blockBuffer.assign(static_cast<size_t>(largestBlock) * BytesPerFrame(s), 0);
}

void WriteBlock(const BlockWriterParts& w, const MixBuffer& left, const MixBuffer& right, int32_t n) {
  OutputState& out = w.output;
  FinishBlockWrites(out);
  const BlockPlan plan = ScanBlock(out.runningPeak, left.data(), right.data(), n, w.format.stereo);
  const SampleLayout format{w.format.eightBit, w.format.stereo};
  ConvertBlock(format, plan, left.data(), right.data(), out.blockBuffer.data());
  const size_t bytes = static_cast<size_t>(n) * BytesPerFrame(w.format);
  if (bytes > 0) out.wavFile.Write(out.blockBuffer.data(), bytes, "WriteBlock");
  SetFactors(w.blocks, out.blockCount, n, plan.factor);
  BookBlock(w, n);
}

namespace {

// How many blocks may be on their way to the file: as many as their two
// buffers of sums fit half a megabyte, 1 to 8. More than one lets the writing
// thread do several blocks each time it wakes, and the mixing go on while a
// write takes long.
int DepthFor(const MixBuffer& left, const MixBuffer& right) {
  constexpr size_t kBudget = size_t{1} << 19;
  constexpr size_t kMostBlocks = 8;
  const size_t each = (static_cast<size_t>(left.capacity()) + static_cast<size_t>(right.capacity())) * sizeof(int32_t);
  return static_cast<int>(std::clamp<size_t>(kBudget / std::max<size_t>(each, 1), 1, kMostBlocks));
}

}  // namespace

void WriteBlockBehind(const BlockWriterParts& w, MixBuffer& left, MixBuffer& right, bool& mixBuffersClear,
                      int32_t n) {
  OutputState& out = w.output;
  if (!out.behind) out.behind = std::make_unique<WriteBehind>(DepthFor(left, right));
  WriteBehind& behind = *out.behind;
  // The block that had these buffers last is written first: a failure of the
  // blocks before ends the run here.
  try {
    behind.writer.WaitForRoom();
  } catch (...) {
    UncountFailedBlock(out);
    throw;
  }

  BlockBehind& block = behind.blocks[behind.next];
  behind.next = (behind.next + 1) % behind.blocks.size();
  if (block.left.capacity() != left.capacity()) block.left.Allocate(left.capacity());
  if (block.right.capacity() != right.capacity()) block.right.Allocate(right.capacity());
  std::swap(left, block.left);
  std::swap(right, block.right);
  // The buffers handed back were cleared behind, after their block.
  mixBuffersClear = block.cleared;
  block.cleared = false;
  if (behind.bytes.size() != out.blockBuffer.size()) behind.bytes.assign(out.blockBuffer.size(), 0);

  // Until FinishBlockWrites the thread behind owns the running peak and the
  // blocks' factors; the row loop reads neither.
  const SampleLayout format{w.format.eightBit, w.format.stereo};
  const size_t bytes = static_cast<size_t>(n) * BytesPerFrame(w.format);
  const uint16_t index = out.blockCount;
  const int32_t start = kWavHeaderBytes + out.dataBytes;
  behind.writer.Start([&block, &behind, &out, &blocks = w.blocks, n, format, bytes, index, start] {
    int32_t* left = block.left.data();
    int32_t* right = block.right.data();
    const BlockPlan plan = ScanBlock(out.runningPeak, left, right, n, format.stereo);
    SetFactors(blocks, index, n, plan.factor);
    ConvertBlock(format, plan, left, right, behind.bytes.data());
    if (bytes > 0) {
      try {
        out.wavFile.Write(behind.bytes.data(), bytes, "WriteBlock");
      } catch (...) {
        behind.failedStart = start;
        throw;
      }
    }
    // Cleared here, where they were read, for the block that takes them next:
    // the mixing wrote only the block's frames (the right channel only in
    // stereo), and every buffer is all zero when it starts out (Allocate).
    block.left.Clear(n);
    if (format.stereo) block.right.Clear(n);
    block.cleared = true;
  });
  BookBlock(w, n);
}

void FinishBlockWrites(OutputState& out) {
  if (!out.behind) return;
  try {
    out.behind->writer.Finish();
  } catch (...) {
    UncountFailedBlock(out);
    throw;
  }
}

void FinishBlockWritesQuietly(OutputState& out) noexcept {
  if (out.behind && out.behind->writer.FinishQuietly()) UncountFailedBlock(out);
}

void CutToData(OutputState& out) {
  const int32_t end = kWavHeaderBytes + out.dataBytes;
  if (out.wavFile.Size("CutToData") > end) out.wavFile.Truncate(end, "CutToData");
}

}  // namespace kmx2
