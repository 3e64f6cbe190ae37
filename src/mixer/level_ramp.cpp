#include "mixer/level_ramp.h"

#include "mixer/frame_levels.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

using real48_fast::kSmallIntegerLimit;
using real48_fast::TimesSmallInteger;

// The share of end x x (ofEnd) or of start x rest in frame i's sum is at
// least 2^-12 (see ExactFrames).
bool ShareAtLeast(const BlockFractions::Fraction* fractions, int32_t end, int32_t start, int32_t i, bool ofEnd) {
  const double e = TimesSmallInteger(fractions[i].x, end).value();
  const double t = TimesSmallInteger(fractions[i].rest, start).value();
  return (ofEnd ? e : t) >= 0x1p-12 * (e + t);
}

}  // namespace

FrameRun LevelRamp::ExactFrames(const BlockFractions::Fraction* fractions, int32_t first, int32_t last) const {
  if (end < 0 || start < 0 || end >= kSmallIntegerLimit || start >= kSmallIntegerLimit) return {first, first};
  if (end == 0 || start == 0 || first >= last) return {first, last};  // one term is 0 in every frame
  // A frame at x = 0 has a first term of 0: exact, whatever follows.
  const int32_t from = fractions[first].x.value() == 0.0 ? first + 1 : first;
  if (from >= last) return {first, last};
  // The first frame whose end share holds (from there on they all do), then
  // the first after it whose start share does not: found by halving, each
  // end of the run checked itself.
  int32_t low = from, high = last;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (ShareAtLeast(fractions, end, start, middle, true)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const int32_t runFirst = low;
  high = last;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (ShareAtLeast(fractions, end, start, middle, false)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (runFirst >= low) return {first, first};
  return {runFirst == from ? first : runFirst, low};
}

void LevelRamp::PansAhead(const BlockFractions::Fraction* fractions, Real48* pans, Real48* complements,
                          int32_t count) const {
  RampPansPass(fractions, end, start, ExactFrames(fractions, 0, count), pans, complements, count);
}

KMX2_TIER_END
}  // namespace kmx2
