#pragma once
#include <array>
#include <cstdint>

namespace kmx2 {

struct Run;

struct RowLoopState {
  uint16_t orderPosition = 0;
  uint16_t currentRow = 0;
  uint8_t currentTrack = 1;
  uint16_t resumeRow = 0;
  uint16_t resumeOrder = 0;
  bool escRequested = false;
  std::array<bool, 33> noteEnded{};  // [1..32]
};

// Renders every row of one order entry's pattern (1-based pattern number),
// from resumeRow on; resumeRow is 0 afterwards.
void RenderOrderEntry(Run&, uint16_t pattern);

// Hands the mixed block of blockLength frames to the block writer: refused
// (AbortWithMessage) when it goes beyond what the estimate sized, else
// written on this thread or, with `behind`, on the writer's own.
void HandOverBlock(Run&, bool behind);

}  // namespace kmx2
