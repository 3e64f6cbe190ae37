#pragma once
// A step in the track's direction of play.
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

// direction x s, as the 6-byte product: exact for +1 and -1, which are the
// only directions a render produces, so those skip the rounding.
inline Real48 Directed(int8_t direction, Real48 s) {
  if (direction == 1) return s;
  if (direction == -1) return -s;
  return Real48(direction) * s;
}

}  // namespace kmx2
