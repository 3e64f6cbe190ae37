#pragma once
// NoteSteps' weighted step of N notes at once, inline so that the note
// vibrato's loop takes it within its own lanes.
#include "common/lanes.h"
#include "sequencer/note_step.h"

namespace kmx2 {

// Bounds of the base under which every product base x factor / 2 and each
// weighted product (weights 0 or from 2^-39 to 1) lies inside the 6-byte
// range: then the operators' range checks change nothing.
inline constexpr double kLeastWeightedBase = 0x1p-60;
inline constexpr double kLargestWeightedBase = 0x1p60;

KMX2_TIER_BEGIN
// The weighted sum of NoteSteps::At for N notes from 1 to 108 whose
// products (from NoteSteps::WeightedProducts) are known: Trunc, the exact
// fraction and its complement, two products and their sum, with the
// operators' roundings. A lane where a double lies on a midpoint without
// being exact (without kExact, for the two products: on a midpoint at all,
// the cheaper test) is set in `unsure` (the caller takes At there).
template <bool kExact = true, int N>
__attribute__((always_inline)) inline lanes::Lanes<N> WeightedStepsOnLanes(lanes::Lanes<N> note,
                                                                           const double* products,
                                                                           lanes::Mask<N>& unsure) {
  using namespace lanes;
  const Whole<N> lo = Truncate(note);
  const Lanes<N> wHi = note - TruncateWhole(note);
  const Lanes<N> wLo = 1.0 - wHi;
  // The vibrato's notes mostly keep their semitone for many frames: lanes
  // of one semitone take its two products as they are.
  int32_t first;
  Lanes<N> high, low;
  if (AllAsFirst(lo, first)) [[likely]] {
    high = Broadcast<N>(products[first + 1]);
    low = Broadcast<N>(products[first]);
  } else {
    high = TableAt(products + 1, lo);
    low = TableAt(products, lo);
  }
  const Lanes<N> a = high * wHi;
  const Lanes<N> b = low * wLo;
  const Lanes<N> ra = Round40(a);
  const Lanes<N> rb = Round40(b);
  const Lanes<N> sum = ra + rb;
  // (The sum of two such products is often exact on a midpoint, a tie: its
  // test is always the exact one.)
  const Mask<N> sumUnsure = Midpoints(sum) & NotZero(SumError(ra, rb, sum));
  if constexpr (kExact) {
    unsure |= AndNot(Midpoints(a), ExactProducts(high, wHi, a)) | AndNot(Midpoints(b), ExactProducts(low, wLo, b)) |
              sumUnsure;
  } else {
    unsure |= Midpoints(a) | Midpoints(b) | sumUnsure;
  }
  return Round40(sum);
}
KMX2_TIER_END

}  // namespace kmx2
