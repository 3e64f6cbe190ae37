// The kernels of NoteSteps::AtMany of the tier this file is compiled for
// (once per tier).
#include <algorithm>

#include "common/lanes.h"
#include "sequencer/note_step.h"
#include "sequencer/note_step_lanes.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

using lanes::Lanes;

// The weighted sum of At for a note from 1 to 108 with its products known:
// Trunc, the exact fraction and its complement, two products and their sum.
// A note without a fraction weighs the next product by 0, so the sum is the
// note's own product, as At gives it.
inline Real48 WeightedStep(Real48 note, const double* products) {
  const int32_t lo = static_cast<int32_t>(note.value());
  const Real48 wHi = Real48::FromExact(note.value() - lo);
  const Real48 wLo = Real48::FromExact(1.0 - wHi.value());
  return Real48::FromExact(products[lo + 1]) * wHi + Real48::FromExact(products[lo]) * wLo;
}

void WeightedSteps(const Real48* notes, Real48* steps, int n, const double* products) {
  // The tier's widest lanes at a time; a lane where a double lies on a
  // midpoint without being exact is done again by WeightedStep.
  constexpr int N = lanes::kWidest;
  int k = 0;
  for (; k + N <= n; k += N) {
    lanes::Mask<N> unsure = lanes::NoLanes<N>();
    lanes::Store<N>(steps + k, WeightedStepsOnLanes(lanes::Load<N>(notes + k), products, unsure));
    if (lanes::Any(unsure)) [[unlikely]] {
      const int redo = lanes::LaneBits(unsure);
      for (int j = 0; j < N; ++j) {
        if ((redo >> j) & 1) steps[k + j] = WeightedStep(notes[k + j], products);
      }
    }
  }
  for (; k < n; ++k) steps[k] = WeightedStep(notes[k], products);
}

// Widens [lowest, highest] to hold every note: the tier's widest lanes
// where it has more than two, one note at a time after them.
void NoteRange(const Real48* notes, int n, double& lowest, double& highest) {
  int k = 0;
  if constexpr (lanes::kWidest > 2) {
    constexpr int N = lanes::kWidest;
    Lanes<N> low = lanes::Broadcast<N>(lowest);
    Lanes<N> high = lanes::Broadcast<N>(highest);
    for (; k + N <= n; k += N) {
      const Lanes<N> note = lanes::Load<N>(notes + k);
      low = lanes::Min(low, note);
      high = lanes::Max(high, note);
    }
    double lows[N], highs[N];
    lanes::Store<N>(lows, low);
    lanes::Store<N>(highs, high);
    for (int j = 0; j < N; ++j) {
      lowest = std::min(lowest, lows[j]);
      highest = std::max(highest, highs[j]);
    }
  }
  // Locals, so that the bounds need not go to memory on every note (they
  // might be a note's own double, for all the compiler knows).
  double low = lowest, high = highest;
  for (; k < n; ++k) {
    low = std::min(low, notes[k].value());
    high = std::max(high, notes[k].value());
  }
  lowest = low;
  highest = high;
}

}  // namespace
KMX2_TIER_END

extern const NoteStepKernels KMX2_TIER_NAME(kNoteStepKernels){NoteRange, WeightedSteps};

}  // namespace kmx2
