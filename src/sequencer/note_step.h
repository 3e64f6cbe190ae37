#pragma once
// Pitch: a real note number (one unit per equal-tempered semitone) turned into
// a step, the sample frames a track advances per output frame.
#include <array>
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"

namespace kmx2 {

constexpr int kHighestNote = 108;

// Sample frames per output frame for the real note number n (0..108) of a
// sample recorded at `frequency`: note 37 plays it at frequency / sampleRate,
// fractional notes interpolate linearly between the neighbouring semitones.
// A whole note k plays at the factor 2^((k - 25) / 12) rounded to a Real48
// (note 0 is silent; the octave factors, 0.25 at 1, 0.5 at 13, 1.0 at 25, ...
// 64.0 at 97, are exact), taken by half: the quotient frequency / sampleRate
// times factor / 2.
Real48 NoteStep(Real48 note, uint16_t frequency, Real48 sampleRate);

// NoteStep with its first quotient given: base = Real48(frequency) / sampleRate.
Real48 NoteStepFrom(Real48 base, Real48 note);

// The fast forms of NoteSteps::AtMany for one instruction tier.
struct NoteStepKernels {
  // Widens [lowest, highest] to hold every note.
  void (*noteRange)(const Real48* notes, int n, double& lowest, double& highest);
  // steps[k] := the weighted step of notes[k] (1..108) with its products known.
  void (*weightedSteps)(const Real48* notes, Real48* steps, int n, const double* products);
};

// The kernels of `tier`, or of the machine's best tier when it lacks that one.
const NoteStepKernels& NoteStepKernelsFor(InstructionTier tier);

// The tables, each built in its tier's translation unit.
KMX2_TIER_TABLES(NoteStepKernels, kNoteStepKernels);

// NoteStepFrom for many notes of one sample (the note vibrato's frames), with
// the same results: the products base x factor of the semitones met are
// kept, and for notes from 1 on the weights of the two semitones are taken
// without rounding (they are exact there, see NoteWeightsAreExact).
class NoteSteps {
 public:
  explicit NoteSteps(Real48 base, InstructionTier tier = MachineTier())
      : base_(base), kernels_(&NoteStepKernelsFor(tier)) {}
  Real48 At(Real48 note);
  // steps[k] := At(notes[k]) for notes from 1 to 108 each (the vibrato's
  // notes after its clamp), several at a time.
  void AtMany(const Real48* notes, Real48* steps, int n);
  // The products of the semitones from Trunc(lowest) to one above
  // Trunc(highest), known, for the weighted steps of notes in that range
  // (WeightedStepsOnLanes); null where those do not hold (a base outside
  // their bounds, notes outside 1..108).
  const double* WeightedProducts(double lowest, double highest);

 private:
  Real48 Product(int32_t semitone);
  void KnowProducts(int32_t lowest, int32_t highest);
  Real48 base_;
  const NoteStepKernels* kernels_;
  // One entry above the last semitone: a note of 108 weighs it by 0. An
  // entry is read only once its bit in known_ is set (so nothing needs
  // clearing when the steps of a chunk start).
  double products_[kHighestNote + 2];
  uint64_t known_[2] = {0, 0};
};

// A note from 1 to 108 has its last bit at 2^-39 or above, so its fraction f,
// 1 - f and (f - 1) + 1 are 6-byte values: the weights of NoteStep are exact.
inline bool NoteWeightsAreExact(Real48 note) { return note >= Real48(1) && note <= Real48(kHighestNote); }

}  // namespace kmx2
