#include "sequencer/note_step.h"

#include <algorithm>
#include <cmath>

#include "common/real48_fast.h"
#include "sequencer/note_step_quad.h"

namespace kmx2 {
namespace {

struct Factors {
  std::array<Real48, kHighestNote + 1> full;
  std::array<Real48, kHighestNote + 1> half;  // full / 2.0, exact
};

const Factors& Tables() {
  static const Factors tables = [] {
    Factors t;
    for (int k = 1; k <= kHighestNote; ++k) {
      // The double power is within one double ulp; no entry lies that close to
      // a rounding boundary of the 6-byte real, so this rounds every entry right.
      t.full[k] = (k - 25) % 12 == 0 ? Real48::FromExact(std::ldexp(1.0, (k - 25) / 12))
                                     : Real48::FromDouble(std::exp2((k - 25) / 12.0));
      t.half[k] = t.full[k] / Real48(2);
    }
    return t;
  }();
  return tables;
}

}  // namespace

Real48 NoteStep(Real48 note, uint16_t frequency, Real48 sampleRate) {
  return NoteStepFrom(Real48(frequency) / sampleRate, note);
}

Real48 NoteStepFrom(Real48 base, Real48 note) {
  // Callers keep the note in 0..108; a value from a damaged state file must
  // still not index outside the table.
  if (!(note >= Real48(0) && note <= Real48(kHighestNote))) [[unlikely]] {
    note = note < Real48(0) ? Real48(0) : Real48(kHighestNote);
  }
  const auto& half = Tables().half;
  const int32_t lo = Trunc(note);
  const int32_t hi = RoundUp(note);
  if (lo == hi) return base * half[lo];
  const Real48 wLo = Real48(1) - (note - Real48(lo));
  const Real48 wHi = (note - Real48(hi)) + Real48(1);
  return (base * half[hi]) * wHi + (base * half[lo]) * wLo;
}

Real48 NoteSteps::Product(int32_t semitone) {
  const uint64_t bit = uint64_t{1} << (semitone & 63);
  if ((known_[semitone >> 6] & bit) == 0) {
    products_[semitone] = semitone <= kHighestNote ? (base_ * Tables().half[semitone]).value() : 0.0;
    known_[semitone >> 6] |= bit;
  }
  return Real48::FromExact(products_[semitone]);
}

void NoteSteps::KnowProducts(int32_t lowest, int32_t highest) {
  for (int32_t k = lowest; k <= highest; ++k) Product(k);
}

Real48 NoteSteps::At(Real48 note) {
  if (!NoteWeightsAreExact(note)) return NoteStepFrom(base_, note);
  const int32_t lo = Trunc(note);
  if (note == Real48(lo)) return Product(lo);
  const Real48 wHi = Real48::FromExact(note.value() - lo);  // the fraction, exactly
  const Real48 wLo = Real48::FromExact(1.0 - wHi.value());
  return Product(lo + 1) * wHi + Product(lo) * wLo;
}

namespace {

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

#if defined(KMX2_AVX2_PATH)
// WeightedStep four notes at a time; a lane where a double lies on a
// midpoint without being exact is done again by WeightedStep.
KMX2_AVX2_FMA void WeightedStepsWide(const Real48* notes, Real48* steps, int n, const double* products) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m256d unsure = _mm256_setzero_pd();
    const __m256d note = _mm256_loadu_pd(reinterpret_cast<const double*>(notes + k));
    _mm256_storeu_pd(reinterpret_cast<double*>(steps + k), WeightedStepQuad(note, products, unsure));
    const int redo = _mm256_movemask_pd(unsure);
    if (redo != 0) [[unlikely]] {
      for (int j = 0; j < 4; ++j) {
        if ((redo >> j) & 1) steps[k + j] = WeightedStep(notes[k + j], products);
      }
    }
  }
  for (; k < n; ++k) steps[k] = WeightedStep(notes[k], products);
}
#endif

void NoteRangePortable(const Real48* notes, int n, double& lowest, double& highest) {
  // Locals, so that the bounds need not go to memory on every note (they
  // might be a note's own double, for all the compiler knows).
  double low = lowest, high = highest;
  for (int k = 0; k < n; ++k) {
    low = std::min(low, notes[k].value());
    high = std::max(high, notes[k].value());
  }
  lowest = low;
  highest = high;
}

#if defined(KMX2_AVX2_PATH)
KMX2_AVX2 void NoteRangeWide(const Real48* notes, int n, double& lowest, double& highest) {
  __m256d low = _mm256_set1_pd(lowest);
  __m256d high = _mm256_set1_pd(highest);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d note = _mm256_loadu_pd(reinterpret_cast<const double*>(notes + k));
    low = _mm256_min_pd(low, note);
    high = _mm256_max_pd(high, note);
  }
  alignas(32) double lows[4];
  alignas(32) double highs[4];
  _mm256_store_pd(lows, low);
  _mm256_store_pd(highs, high);
  for (int j = 0; j < 4; ++j) {
    lowest = std::min(lowest, lows[j]);
    highest = std::max(highest, highs[j]);
  }
  NoteRangePortable(notes + k, n - k, lowest, highest);
}
#endif

void WeightedStepsPortable(const Real48* notes, Real48* steps, int n, const double* products) {
  for (int k = 0; k < n; ++k) steps[k] = WeightedStep(notes[k], products);
}

// Plainest tier first. The weighted steps' wide form takes the fused
// multiply-add for its exact-error tests, so plain AVX2 keeps the portable one.
constexpr NoteStepKernels kKernels[] = {
    {NoteRangePortable, WeightedStepsPortable},
#if defined(KMX2_AVX2_PATH)
    {NoteRangeWide, WeightedStepsPortable},
    {NoteRangeWide, WeightedStepsWide},
#endif
};

}  // namespace

const NoteStepKernels& NoteStepKernelsFor(InstructionTier tier) {
  return kKernels[static_cast<size_t>(std::min(tier, MachineTier()))];
}

const double* NoteSteps::WeightedProducts(double lowest, double highest) {
  const double base = std::fabs(base_.value());
  const bool inRange = base == 0.0 || (base >= kLeastWeightedBase && base <= kLargestWeightedBase);
  if (!(inRange && lowest >= 1.0 && lowest <= highest && highest <= kHighestNote)) return nullptr;
  KnowProducts(static_cast<int32_t>(lowest), static_cast<int32_t>(highest) + 1);
  return products_;
}

void NoteSteps::AtMany(const Real48* notes, Real48* steps, int n) {
  if (n <= 0) return;
  double lowest = kHighestNote;
  double highest = 1.0;
  kernels_->noteRange(notes, n, lowest, highest);
  const double* products = WeightedProducts(lowest, highest);
  if (products == nullptr) {
    for (int k = 0; k < n; ++k) steps[k] = At(notes[k]);
    return;
  }
  kernels_->weightedSteps(notes, steps, n, products);
}

}  // namespace kmx2
