#pragma once
// One note vibrato's frames: the wave, note and step of a phase, shared by
// VibratoStepsAhead and the fast forms of each instruction tier.
#include <algorithm>
#include <cstdint>

#include "common/real48.h"
#include "common/real48_sine.h"
#include "common/wide_vectors.h"
#include "sequencer/effect_codes.h"
#include "sequencer/note_step.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/track_state.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
namespace vibrato {

// One vibrato's frames: the note and (undirected) step of a phase.
class VibratoFrames {
 public:
  VibratoFrames(const TrackState& r, Real48 base, InstructionTier tier)
      : shape_(r.noteVibrato), depth_(r.noteDepth), centre_(r.noteCentre), noteSteps_(base, tier) {}

  Real48 Depth() const { return depth_; }
  Real48 Centre() const { return centre_; }

  // The wave of `phase`, the plain way but for the batch sine (Sin's value).
  Real48 WaveAt(Real48 phase) const {
    switch (shape_) {
      case kSineWave: return SineAt(phase);
      case kRampWave: return Real48::FromExact(RampOfPhase(phase.value()));
      case kSquareWave: return InRisingHalf(phase.value()) ? Real48(1) : Real48(-1);
      default: return Real48();
    }
  }
  // The sine's argument (phase x 2) x pi.
  static Real48 SineAt(Real48 phase) {
    const Real48 argument = SineArgument(phase);
    Real48 w;
    SinMany(&argument, &w, 1);
    return w;
  }
  // The note and step of wave value w.
  void OfWave(Real48 w, Real48& note, Real48& step) {
    note = VibratoNote(w, depth_, centre_);
    step = noteSteps_.At(note);
  }
  Real48 StepOfWave(Real48 w) {
    Real48 note, step;
    OfWave(w, note, step);
    return step;
  }
  Real48 StepAt(Real48 phase) { return StepOfWave(WaveAt(phase)); }
  // StepOfWave of `n` wave values, in place: the notes a piece at a time,
  // then their steps together (NoteSteps::AtMany, the notes being clamped).
  void StepsOfWaves(Real48* waves, int n) {
    constexpr int kPiece = 64;
    Real48 notes[kPiece];
    for (int first = 0; first < n; first += kPiece) {
      const int count = std::min(kPiece, n - first);
      for (int k = 0; k < count; ++k) notes[k] = VibratoNote(waves[first + k], depth_, centre_);
      noteSteps_.AtMany(notes, waves + first, count);
    }
  }

  // The products of the semitones every note of the vibrato may meet
  // (waves lie in -1..1 and the note rises or falls with the wave), for
  // WeightedStepsOnLanes; null where that form does not hold.
  const double* Products() {
    const double a = VibratoNote(Real48(1), depth_, centre_).value();
    const double b = VibratoNote(Real48(-1), depth_, centre_).value();
    return noteSteps_.WeightedProducts(std::min(a, b), std::max(a, b));
  }

 private:
  int shape_;
  Real48 depth_;
  Real48 centre_;
  NoteSteps noteSteps_;
};

// The vibrato's fast forms of one instruction tier.
struct VibratoKernels {
  bool (*waveSteps)(VibratoFrames& frames, int shape, int direction, Real48* steps, int n);
  void (*sines)(const Real48* x, Real48* out, int n);  // SinMany's form
  void (*halfSteps)(Real48 upper, Real48 lower, Real48* steps, int n);
};

}  // namespace vibrato

KMX2_TIER_TABLES(vibrato::VibratoKernels, kVibratoKernels);

}  // namespace kmx2
