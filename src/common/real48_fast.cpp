#include "common/real48_fast.h"

namespace kmx2::real48_fast {

int32_t InterpolateExactly(double p, int32_t a, int32_t va, int32_t vb) {
  if (p == static_cast<double>(a)) return va;  // no fraction: the point itself
  const double fraction = p - static_cast<double>(a);  // exact: p lies in [a, a + 1)
  if (MixIsExact(fraction)) return static_cast<int32_t>(va + (vb - va) * fraction);
  const Real48 position = Real48::FromExact(p);
  const Real48 wA = Real48(1) - (position - Real48(a));
  const Real48 wB = (position - Real48(a + 1)) + Real48(1);
  return Trunc(Real48(vb) * wB + Real48(va) * wA);
}

}  // namespace kmx2::real48_fast
