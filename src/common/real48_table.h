#pragma once
// Room for N 6-byte reals worked out ahead (steps, levels, phases), left as
// it is: each chunk reads only what it wrote, and an array of Real48 would
// clear itself first (8 KB a table, for every span).
#include <cstddef>
#include <cstdint>
#include <new>

#include "common/real48.h"

namespace kmx2 {

template <int32_t N>
class Real48Table {
 public:
  Real48* data() { return std::launder(reinterpret_cast<Real48*>(storage_)); }
  Real48& operator[](int32_t k) { return data()[k]; }

 private:
  alignas(Real48) std::byte storage_[N * sizeof(Real48)];
};

}  // namespace kmx2
