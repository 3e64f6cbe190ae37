#pragma once
// The fast forms of real48_fast.h on N lanes at once (Lanes<N>), for tables
// worked out ahead and the mixer's frames: each gives, lane by lane, what
// the plain Real48 operators give, or sets that lane in `unsure` (the caller
// then takes the plain operators, PlainWhereUnsure). A zero result is +0,
// as the operators give it.
#include <cstdint>

#include "common/lanes.h"
#include "common/real48.h"
#include "common/real48_fast.h"
#include "common/wide_vectors.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace real48_lanes {

using lanes::Lanes;
using lanes::Mask;
using lanes::Whole;

// The lanes whose result the operators' range check would change: an
// overflow, or a magnitude below 2^-128 that is not 0.
template <int N>
inline Mask<N> OutOfRange(Lanes<N> r) {
  const Lanes<N> m = lanes::Magnitude(r);
  const Mask<N> tiny = lanes::Less(m, lanes::Broadcast<N>(real48_detail::kUnderflowLimit)) & lanes::NotZero(m);
  return lanes::NotLess(m, lanes::Broadcast<N>(real48_detail::kOverflowLimit)) | tiny;
}

// Whether the range checks are the operands' to pass: kChecked tests every
// result, kWithinPairedBounds leaves them out for operands of the paired
// bounds (PairedStepInRange: there they change nothing).
enum class Range : uint8_t { kChecked, kWithinPairedBounds };

// The 6-byte sum: its error comes from TwoSum, so only an inexact midpoint
// is unsure (a midpoint that is the exact sum is a true tie, rounded to even
// as the operator does).
template <Range kRange = Range::kChecked, int N>
inline Lanes<N> Sum(Lanes<N> a, Lanes<N> b, Mask<N>& unsure) {
  const Lanes<N> s = a + b;
  const Lanes<N> r = lanes::Round40(s) + lanes::Zero<N>();  // -0 becomes +0
  unsure |= lanes::Midpoints(s) & lanes::NotZero(lanes::SumError(a, b, s));
  if constexpr (kRange == Range::kChecked) unsure |= OutOfRange(r);
  return r;
}

// The 6-byte product: every midpoint is unsure.
template <Range kRange = Range::kChecked, int N>
inline Lanes<N> Product(Lanes<N> a, Lanes<N> b, Mask<N>& unsure) {
  const Lanes<N> p = a * b;
  const Lanes<N> r = lanes::Round40(p) + lanes::Zero<N>();
  unsure |= lanes::Midpoints(p);
  if constexpr (kRange == Range::kChecked) unsure |= OutOfRange(r);
  return r;
}

// Bounds of the terms of BoundedSum: 0, or magnitudes from kLeastBoundedTerm
// to below kLargestBoundedTerm. A nonzero sum then lies at least 2^-119 (a
// multiple of the finer last bit) and below 2^101: the range checks change
// nothing. The double sum is exact where the smaller term is 0 or at least
// 2^-13 of the sum (its last bit, the finer one, is then no finer than the
// sum's last double bit), so rounding it once is the operator's sum, a
// midpoint being a true tie; elsewhere only a midpoint is unsure.
constexpr double kLeastBoundedTerm = 0x1p-80;
constexpr double kLargestBoundedTerm = 0x1p100;
template <int N>
inline Lanes<N> BoundedSum(Lanes<N> a, Lanes<N> b, Mask<N>& unsure) {
  const Lanes<N> s = a + b;
  const Lanes<N> smaller = lanes::Min(lanes::Magnitude(a), lanes::Magnitude(b));
  const Mask<N> inexact = lanes::Less(smaller, lanes::Magnitude(s) * 0x1p-13) & lanes::NotZero(smaller);
  unsure |= inexact & lanes::Midpoints(s);
  return lanes::Round40(s) + lanes::Zero<N>();
}

// TruncScaledByGain of N lanes, for sg32 = sg / 32 (exact): the
// truncations, unsure in a lane whose product lies on a midpoint.
template <int N>
inline Whole<N> TruncScaledByGain(Lanes<N> sg32, Lanes<N> g, Mask<N>& unsure) {
  const Lanes<N> p = sg32 * g;
  unsure |= lanes::Midpoints(p);
  return lanes::Truncate(lanes::Round40(p));
}

// The lanes of HasShortSignificand.
template <int N>
inline Mask<N> ShortSignificands(Lanes<N> b) {
  const Lanes<N> c = b * (0x1p40 + 1.0);
  return lanes::Equal(c - (c - b), b);
}

// TruncPanned of N lanes (v the same for all), for v32 = v / 32: the
// truncations, unsure in a lane whose first product lies on a midpoint and
// is not surely exact.
template <int N>
inline Whole<N> TruncPanned(Lanes<N> s, Lanes<N> side, double v32, Mask<N>& unsure) {
  const Lanes<N> a = s * side;
  unsure |= lanes::AndNot(lanes::Midpoints(a), ShortSignificands(s));
  return lanes::Truncate(lanes::Round40(lanes::Round40(a) * v32));
}

}  // namespace real48_lanes
KMX2_TIER_END
}  // namespace kmx2
