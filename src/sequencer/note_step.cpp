#include "sequencer/note_step.h"

#include <cmath>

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

const std::array<Real48, kHighestNote + 1>& NoteFactors() { return Tables().full; }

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
  if (!known_[semitone]) {
    products_[semitone] = base_ * Tables().half[semitone];
    known_[semitone] = true;
  }
  return products_[semitone];
}

Real48 NoteSteps::At(Real48 note) {
  if (!NoteWeightsAreExact(note)) return NoteStepFrom(base_, note);
  const int32_t lo = Trunc(note);
  if (note == Real48(lo)) return Product(lo);
  const Real48 wHi = Real48::FromExact(note.value() - lo);  // the fraction, exactly
  const Real48 wLo = Real48::FromExact(1.0 - wHi.value());
  return Product(lo + 1) * wHi + Product(lo) * wLo;
}

}  // namespace kmx2
