#pragma once
// Operands for the tests of the 6-byte fast forms: random values, the plain
// truncations they stand for, and the worst cases built at their bounds.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/real48.h"

namespace kmx2::testing {

class Real48Cases {
 public:
  explicit Real48Cases(uint64_t seed) : rng(seed) {}
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  // A 6-byte value in [lo, hi), every one of its 40 bits random.
  Real48 Real(double lo, double hi) { return Real48::FromDouble(Uniform(lo, hi)); }
  std::mt19937_64 rng;
};

// Trunc(Real48(sg) x g / 32) and Trunc(Real48(s) x side x Real48(v) / 32) as
// the plain operators give them.
inline int32_t PlainScaled(int32_t sg, Real48 g) { return Trunc(Real48(sg) * g / Real48(32)); }
inline int32_t PlainPanned(int32_t s, int32_t v, Real48 side) {
  return Trunc(Real48(s) * side * Real48(v) / Real48(32));
}

// Operands whose double product lies on a midpoint between two 6-byte values
// (found by search: about one product in 8192): there the double's own
// rounding may have moved the product onto it from either side, and rounding
// the double again can miss the 6-byte product.
struct MidpointProduct {
  int32_t sg;
  Real48 g;
};
inline std::vector<MidpointProduct> MidpointProducts(Real48Cases& t, int32_t most, double largestGain, int wanted) {
  std::vector<MidpointProduct> found;
  while (static_cast<int>(found.size()) < wanted) {
    const int32_t sg = t.Int(-most, most);
    const Real48 g = t.Real(0.0, largestGain);
    if (real48_detail::IsMidpoint(sg * g.value())) found.push_back({sg, g});
  }
  return found;
}

// A side that makes s x side x v / 32 the integer `target`, rounded to a
// 6-byte value, moved by `units` last bits (0 when out of range).
inline Real48 SideNear(int32_t s, int32_t v, int32_t target, int units) {
  const Real48 exact = Real48::FromDouble(32.0 * target / std::fabs(static_cast<double>(s) * v));
  if (!(exact.value() <= 255.0)) return Real48();
  const double unit = std::ldexp(1.0, std::ilogb(exact.value()) - 39);
  return Real48::FromExact(std::fmin(exact.value() + units * unit, 255.0));
}

}  // namespace kmx2::testing
