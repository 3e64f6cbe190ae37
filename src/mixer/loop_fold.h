#pragma once
#include <cstdint>

namespace kmx2 {

// Maps a sample-point index of a looped sample into the loop loopStart ..
// loopEnd - 1 (loopEnd > loopStart): indices at or past the end wrap to the
// start, negative indices count back from the end (so playing backwards past
// point 0 goes on inside the loop). Other indices stay. The index is taken
// wide so that an index one past the 32-bit range (Trunc + 1) still folds.
inline int32_t FoldLoopIndex(int64_t index, int32_t loopStart, int32_t loopEnd) {
  const int64_t length = int64_t{loopEnd} - loopStart;
  if (index >= loopEnd) return static_cast<int32_t>(loopStart + (index - loopEnd) % length);
  if (index < 0) return static_cast<int32_t>(loopEnd - 1 - (-(index + 1)) % length);
  return static_cast<int32_t>(index);
}

}  // namespace kmx2
