#pragma once
// Trunc(Real48(x) * factor), the conversion of the block writer and of the
// compensation pass, in a form fit for their per-sample loops.
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

// The exact form: a Real48 product, then Trunc (with its range error).
inline int32_t ScaleTruncExact(int32_t x, Real48 factor) { return Trunc(Real48(x) * factor); }

// The same value, valid when |x * factor| stays below 2^31 (the callers
// guarantee it: |x| <= runningPeak with factor 32767 / runningPeak, or a
// 16-bit x with a ratio of at most 1). The Real48 product is the double
// product rounded to 40 bits unless that double lies exactly on a 40-bit
// midpoint; only then the exact product decides. Without a range error to
// raise, Trunc is the plain conversion toward zero.
inline int32_t ScaleTruncFast(int32_t x, double factor) {
  const double p = static_cast<double>(x) * factor;
  if (real48_detail::IsMidpoint(p)) [[unlikely]] {
    return ScaleTruncExact(x, Real48::FromExact(factor));
  }
  return static_cast<int32_t>(real48_detail::Round40(p));
}

}  // namespace kmx2
