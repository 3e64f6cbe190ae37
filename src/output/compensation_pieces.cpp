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
    : parts_(parts), first_(firstBlock), end_(firstBlock), done_(firstBlock) {
  const size_t lanes = static_cast<size_t>(std::max(1, threads));
  pieceCapacity_ = std::max(kPiecesBytes / lanes, parts.output.blockBuffer.size());
  for (size_t i = 0; i < lanes; ++i) {
    lanes_.push_back(std::make_unique<Lane>());
    lanes_.back()->bytes.resize(pieceCapacity_);
  }
  parts_.compensation.compensateIndex = firstBlock;
  parts_.compensation.writtenThrough.store(firstBlock);
}

CompensationPieces::~CompensationPieces() {
  for (const std::unique_ptr<Lane>& lane : lanes_) lane->thread.FinishQuietly();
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
    Lane& lane = *lanes_[static_cast<size_t>(piece) % lanes_.size()];
    // The lane's last piece is done (and so is every piece before it).
    lane.thread.Finish();
    ThrowFailure();
    CountWritten();
    pieceEnds_.push_back(done_);
    lane.thread.Start([this, &lane, piece, first = first_, end = done_, offset = offset_, count = doneBytes_] {
      DoPiece(lane, piece, first, end, offset, count);
    });
  }
  // The rest of the piece is as it was on disk: it is planned again when needed.
  first_ = end_ = done_;
  doneBytes_ = 0;
}

void CompensationPieces::DoPiece(Lane& lane, int32_t piece, int32_t first, int32_t end, int32_t offset, size_t count) {
  try {
    const size_t bytesPerFrame = static_cast<size_t>(BytesPerFrame(parts_.format));
    const auto rescalePiece = [&](const DosFile& file) {
      uint8_t* data = lane.bytes.data();
      file.ReadAt(offset, data, count, "ReadBackBlock");
      for (int32_t block = first; block < end; ++block) {
        const size_t bytes = parts_.blocks.GetLength(static_cast<uint16_t>(block)) * bytesPerFrame;
        RescaleBlock(parts_, block, data, bytes, &lane.rescaler);
        data += bytes;
      }
    };
    // The stems' pieces first, in full: the piece counts as written back
    // only once the mix's is, which comes last, in its turn.
    if (parts_.stems != nullptr) {
      for (const StemFile& stem : parts_.stems->files) {
        rescalePiece(stem.file);
        stem.file.WriteAt(offset, lane.bytes.data(), count, "RewriteBlock");
      }
    }
    const DosFile& file = parts_.output.wavFile;
    rescalePiece(file);
    {
      // Written back in turn: not before the pieces before, not after a failure.
      std::unique_lock<std::mutex> lock(mutex_);
      turn_.wait(lock, [&] { return written_ == piece || failure_; });
      if (failure_) return;
    }
    file.WriteAt(offset, lane.bytes.data(), count, "RewriteBlock");
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      written_ = piece + 1;
      parts_.compensation.writtenThrough.store(end);
    }
    turn_.notify_all();
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    turn_.notify_all();
  }
}

void CompensationPieces::ThrowFailure() {
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void CompensationPieces::CountWritten() {
  int32_t written;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    written = written_;
  }
  if (written > 0) parts_.compensation.compensateIndex = pieceEnds_[static_cast<size_t>(written) - 1];
}

void CompensationPieces::WriteBack() {
  HandOver();
  for (const std::unique_ptr<Lane>& lane : lanes_) lane->thread.Finish();
  ThrowFailure();
  CountWritten();
  parts_.compensation.compensateIndex = done_;
}

}  // namespace kmx2
