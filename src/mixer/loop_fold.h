#pragma once
#include <cstdint>

namespace kmx2 {

// Maps a sample-point index of a looped sample into the loop loopStart ..
// loopEnd - 1 (length > 0): indices at or past the end wrap to the start,
// negative indices count back from the end. Other indices stay.
inline int32_t FoldLoopIndex(int32_t index, int32_t loopStart, int32_t loopEnd) {
  const int32_t length = loopEnd - loopStart;
  if (index >= loopEnd) return loopStart + (index - loopEnd) % length;
  if (index < 0) return loopEnd - 1 - (-(index + 1)) % length;
  return index;
}

}  // namespace kmx2
