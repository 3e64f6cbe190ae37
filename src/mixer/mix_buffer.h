#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmx2 {

// One output channel of one block, summed in 32 bits (wrapping).
class MixBuffer {
 public:
  void Allocate(int32_t largestBlock) { data_.assign(static_cast<size_t>(largestBlock), 0); }
  void Clear(int32_t blockLength);
  int32_t* data() { return data_.data(); }
  const int32_t* data() const { return data_.data(); }
  int32_t capacity() const { return static_cast<int32_t>(data_.size()); }

 private:
  std::vector<int32_t> data_;
};

}  // namespace kmx2
