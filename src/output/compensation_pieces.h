#pragma once
// The compensation pass over blocks in turn, as CompensateBlock does them one
// by one, but many blocks at a time: the blocks of a piece get their progress
// lines here, in turn, and are then read, rescaled and written back on one of
// a few threads while the next pieces' lines go on. The threads write the
// pieces back in their order, and none after one whose read or write failed,
// so the blocks on disk are always rescaled up to one block and untouched
// from there on: compensateIndex says that block, as the state file and a
// failure's rescue expect.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "output/volume_compensation.h"
#include "threads/ordered_stage.h"

namespace kmx2 {

class CompensationPieces {
 public:
  // The pass goes on from firstBlock (compensateIndex is set to it);
  // `threads` pieces at most are on their way at once (at least 1).
  CompensationPieces(const CompensationParts&, int32_t firstBlock, int threads);
  // Waits for the pieces on their way; compensateIndex then counts those
  // written back (a failure is dropped: another error ends the run already,
  // or WriteBack has thrown it).
  ~CompensationPieces();
  CompensationPieces(const CompensationPieces&) = delete;
  CompensationPieces& operator=(const CompensationPieces&) = delete;

  // Block `block`, the one after the last (the blocks go in turn), with its
  // progress line. A block the tables do not hold is refused as
  // CompensateBlock refuses it, once the blocks before it are written back.
  void Compensate(int32_t block);
  // Waits until every block so far is rescaled and written back;
  // compensateIndex is then the next block. Throws a failed read or write.
  void WriteBack();

 private:
  // What the piece on its way in one of the slots works with: piece k
  // takes slot k mod threads, free again once piece k - threads is done.
  struct Slot {
    std::vector<uint8_t> bytes;
    SampleRescaler rescaler;
  };

  // The piece from `block` on: as many blocks as the buffers hold (at
  // least one, none when `block` is refused).
  void PlanPiece(int32_t block);
  // Sends the blocks counted so far on their way as one piece.
  void HandOver();
  // Reads and rescales piece `piece` (blocks first .. end - 1, `count`
  // bytes from byte `offset` on) in `slot`: a thread's own work...
  void Rescale(Slot& slot, int32_t first, int32_t end, int32_t offset, size_t count);
  // ... then, in the pieces' order, its write back.
  void WriteAt(Slot& slot, int32_t piece, int32_t end, int32_t offset, size_t count);
  // compensateIndex: the block after the pieces written back.
  void CountWritten();

  CompensationParts parts_;
  size_t pieceCapacity_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<int32_t> pieceEnds_;  // the block after each piece handed over
  int32_t first_ = 0;     // the piece being counted: blocks first_ .. end_ - 1 ...
  int32_t end_ = 0;
  int32_t done_ = 0;      // ... of which first_ .. done_ - 1 have their lines
  int32_t offset_ = 0;    // where block first_ begins in the file
  size_t doneBytes_ = 0;  // the bytes of blocks first_ .. done_ - 1
  std::atomic<int32_t> written_{0};  // the pieces written back
  // Last: its end waits for the pieces on their way, before what they use goes.
  OrderedStage stage_;
};

// How many threads the pass takes: one per usable core, at most 4.
int CompensationThreads();

}  // namespace kmx2
