#include "output/compensation_pieces.h"

#include <algorithm>

#include "output/stem_files.h"
#include "platform/usable_cores.h"

namespace kmx2 {
namespace {

// The buffers of all lanes together: many blocks' bytes per piece, and
// always one whole block.
constexpr size_t kPiecesBytes = size_t{1} << 18;
constexpr int kMostThreads = 4;

}  // namespace

int CompensationThreads() { return std::clamp(UsableCores(), 1, kMostThreads); }

CompensationPieces::CompensationPieces(const CompensationParts& parts, int32_t firstBlock, int threads)
    : parts_(parts), first_(firstBlock), end_(firstBlock), done_(firstBlock),
      // Up to `threads` pieces on their way, each woken for at once.
      stage_(OrderedStage::Shape{std::max(1, threads), std::max(1, threads), 1}) {
  const size_t slots = static_cast<size_t>(std::max(1, threads));
  pieceCapacity_ = std::max(kPiecesBytes / slots, parts.output.blockBuffer.size());
  for (size_t i = 0; i < slots; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    slots_.back()->bytes.resize(pieceCapacity_);
  }
  parts_.compensation.compensateIndex = firstBlock;
  parts_.compensation.writtenThrough.store(firstBlock);
}

CompensationPieces::~CompensationPieces() {
  stage_.FinishQuietly();
  CountWritten();
}

void CompensationPieces::PlanPiece(int32_t block) {
  // A block the tables do not hold ends the piece before it; it is refused
  // when its turn comes.
  first_ = end_ = done_ = block;
  doneBytes_ = 0;
  offset_ = BlockOffset(parts_.blocks, parts_.format, block);
  const size_t capacity = parts_.blocks.capacity();
  const size_t bytesPerFrame = static_cast<size_t>(BytesPerFrame(parts_.format));
  size_t pieceBytes = 0;
  while (end_ <= parts_.compensation.lastCompensated && static_cast<size_t>(end_) < capacity) {
    const size_t bytes = parts_.blocks.GetLength(static_cast<uint16_t>(end_)) * bytesPerFrame;
    if (bytes > parts_.output.blockBuffer.size() || pieceBytes + bytes > pieceCapacity_) break;
    pieceBytes += bytes;
    ++end_;
  }
}

void CompensationPieces::Compensate(int32_t block) {
  if (block != done_ || done_ >= end_) {
    HandOver();
    PlanPiece(block);
  }
  if (block >= end_) {
    // Not in a piece: the block is refused, with the blocks before it on disk.
    WriteBack();
    CompensateBlock(parts_, block);
    first_ = end_ = done_ = block + 1;
    parts_.compensation.compensateIndex = done_;
    parts_.compensation.writtenThrough.store(done_);
    return;
  }
  ShowBlockLine(parts_, block);
  doneBytes_ += parts_.blocks.GetLength(static_cast<uint16_t>(block)) * static_cast<size_t>(BytesPerFrame(parts_.format));
  ++done_;
}

void CompensationPieces::HandOver() {
  if (done_ > first_) {
    const auto piece = static_cast<int32_t>(pieceEnds_.size());
    Slot& slot = *slots_[static_cast<size_t>(piece) % slots_.size()];
    // Room for one more piece: the slot's last piece is done (and so is
    // every piece before it); a failure of one is thrown here.
    stage_.WaitForRoom();
    CountWritten();
    pieceEnds_.push_back(done_);
    stage_.Start([this, &slot, first = first_, end = done_, offset = offset_, count = doneBytes_] {
                   Rescale(slot, first, end, offset, count);
                 },
                 [this, &slot, piece, end = done_, offset = offset_, count = doneBytes_] {
                   WriteAt(slot, piece, end, offset, count);
                 });
  }
  // The rest of the piece is as it was on disk: it is planned again when needed.
  first_ = end_ = done_;
  doneBytes_ = 0;
}

void CompensationPieces::Rescale(Slot& slot, int32_t first, int32_t end, int32_t offset, size_t count) {
  const size_t bytesPerFrame = static_cast<size_t>(BytesPerFrame(parts_.format));
  const auto rescalePiece = [&](const DosFile& file) {
    uint8_t* data = slot.bytes.data();
    file.ReadAt(offset, data, count, "ReadBackBlock");
    for (int32_t block = first; block < end; ++block) {
      const size_t bytes = parts_.blocks.GetLength(static_cast<uint16_t>(block)) * bytesPerFrame;
      RescaleBlock(parts_, block, data, bytes, &slot.rescaler);
      data += bytes;
    }
  };
  // The stems' pieces first, in full: the piece counts as written back
  // only once the mix's is, which comes last, in its turn.
  if (parts_.stems != nullptr) {
    for (const StemFile& stem : parts_.stems->files) {
      rescalePiece(stem.file);
      stem.file.WriteAt(offset, slot.bytes.data(), count, "RewriteBlock");
    }
  }
  rescalePiece(parts_.output.wavFile);
}

void CompensationPieces::WriteAt(Slot& slot, int32_t piece, int32_t end, int32_t offset, size_t count) {
  parts_.output.wavFile.WriteAt(offset, slot.bytes.data(), count, "RewriteBlock");
  written_.store(piece + 1, std::memory_order_release);
  parts_.compensation.writtenThrough.store(end);
}

void CompensationPieces::CountWritten() {
  const int32_t written = written_.load(std::memory_order_acquire);
  if (written > 0) parts_.compensation.compensateIndex = pieceEnds_[static_cast<size_t>(written) - 1];
}

void CompensationPieces::WriteBack() {
  HandOver();
  stage_.Finish();
  CountWritten();
  parts_.compensation.compensateIndex = done_;
}

}  // namespace kmx2
