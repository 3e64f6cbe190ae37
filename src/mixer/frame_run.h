#pragma once
// A run of frames of a block.
#include <cstdint>

namespace kmx2 {

// Frames first .. last - 1.
struct FrameRun {
  int32_t first;
  int32_t last;
};

}  // namespace kmx2
