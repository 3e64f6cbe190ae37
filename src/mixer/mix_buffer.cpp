/*
 * Zeroes a block's sums, leaving any beyond it unchanged.
 */
#include "mixer/mix_buffer.h"

#include <algorithm>

namespace kmx2 {

void MixBuffer::Clear(int32_t blockLength) {
  // Needs blockLength within 0 .. capacity().
  std::fill(data_.begin(), data_.begin() + blockLength, 0);
}

}  // namespace kmx2
