/*
 * Turns a note number into a step by weighting the products of a base quotient and two
 * neighbouring semitone factors. NoteStepFrom does this for one note with rounded weights;
 * NoteSteps keeps the products of one base so that many notes can share them. AtMany finds the
 * range of its notes, has the products in that range filled in, and only then runs the tier's
 * kernel, which reads them unchecked.
 */
#include "sequencer/note_step.h"

#include <cmath>

#include "common/real48_fast.h"
#include "sequencer/note_step_lanes.h"

namespace kmx2 {
namespace {

struct Factors {
  std::array<Real48, kHighestNote + 1> full;
  std::array<Real48, kHighestNote + 1> half;  // full / 2.0, exact
};

const Factors& Tables() {
  static const Factors tables = [] {
    Factors t;
    // Entry 0 keeps the default Real48, so note 0 gives a step of zero. For k = 37 the exponent is
    // 12 / 12 = 1, so full is 2 and half is 1.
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
  // Note 37.25 has lo 37 and hi 38: wLo = 1 - 0.25 = 0.75 and wHi = -0.75 + 1 = 0.25.
  const Real48 wLo = Real48(1) - (note - Real48(lo));
  const Real48 wHi = (note - Real48(hi)) + Real48(1);
  return (base * half[hi]) * wHi + (base * half[lo]) * wLo;
}

Real48 NoteSteps::Product(int32_t semitone) {
  const uint64_t bit = uint64_t{1} << (semitone & 63);
  if ((known_[semitone >> 6] & bit) == 0) {
    // Semitone 109 lies past the table and is only the upper neighbour of note 108, where its
    // weight is 0.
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

const NoteStepKernels& NoteStepKernelsFor(InstructionTier tier) {
  return KMX2_TABLE_OF_TIER(kNoteStepKernels, tier);
}

const double* NoteSteps::WeightedProducts(double lowest, double highest) {
  const double base = std::fabs(base_.value());
  const bool inRange = base == 0.0 || (base >= kLeastWeightedBase && base <= kLargestWeightedBase);
  if (!(inRange && lowest >= 1.0 && lowest <= highest && highest <= kHighestNote)) return nullptr;
  // The kernel reads the product above each note's semitone even for a whole note, hence the one
  // extra.
  KnowProducts(static_cast<int32_t>(lowest), static_cast<int32_t>(highest) + 1);
  return products_;
}

void NoteSteps::AtMany(const Real48* notes, Real48* steps, int n) {
  if (n <= 0) return;
  // The range starts inverted, so the first note within 1..108 sets both ends. A single note
  // outside 1..108 makes WeightedProducts return null, and the whole batch goes through At.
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
