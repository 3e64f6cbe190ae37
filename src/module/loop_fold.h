#pragma once
// How a position or a point index of a looped sample maps into its loop;
// the sample fetch and the effects that fold a position share it.
#include <cmath>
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

// Positions whose point index (Trunc) lies in the 32-bit range.
inline bool PositionInRange(double position) { return position > -2147483649.0 && position < 2147483648.0; }

// A looped note held for long plays its loop over and over, and its position
// grows without bound. Once it has left the 32-bit range it is moved back by
// a whole number of loop lengths L (loopEnd > loopStart): past the end into
// loopEnd .. loopEnd + L, below 0 to -2 or lower (both points of the pair stay
// negative), where the fetch folds it onto the same points with the same
// weights. A loop too long for that (one starting below point 0) gets the
// place inside the loop itself. Every step is exact (fmod is, and the sums
// stay far inside a double's precision), so the fraction is kept as it was.
inline double PositionMovedIntoRange(double position, int32_t loopStart, int32_t loopEnd) {
  const double length = static_cast<double>(loopEnd) - loopStart;
  double moved = std::fmod(position, length);  // same sign as position, |moved| < L
  if (position < 0) {
    while (moved > -2.0) moved -= length;
    if (PositionInRange(moved)) return moved;
  }
  // (position - loopEnd) mod L, without the inexact difference of a huge position.
  double past = moved - std::fmod(static_cast<double>(loopEnd), length);
  while (past < 0) past += length;
  while (past >= length) past -= length;
  if (position > 0 && PositionInRange(loopEnd + past)) return loopEnd + past;
  return loopStart + past;
}

}  // namespace kmx2
