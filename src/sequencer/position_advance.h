#pragma once
// Per-frame movement of a track's position, called by the mixing loops after
// every mixed frame. The plain advance is the hot case: it stays inline and
// simple, so a loop whose direction and step do not change within a block can
// hoist direction x stepStart and add it frame by frame with the same result.
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"
#include "sequencer/arpeggio.h"
#include "sequencer/glide.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// What AdvancePosition adds to the position in each of the next `count`
// frames of a note vibrato or an arpeggio, worked out ahead: steps[k] is the
// k-th frame's addition, and every other field the advance changes (the
// vibrato's note, step and phase, the arpeggio's count and phase) is left as
// after the last of them. The position itself is not moved. The fast forms
// are `tier`'s (by default the machine's); every tier gives the
// same values.
void StepsAhead(TrackState&, const VoiceContext&, Real48* steps, int count, InstructionTier tier = MachineTier());
// After StepsAhead worked out a chunk from `before` and only its first
// `frames` frames were played: every field the advance changes as after
// those frames (worked out again into `scratch`, from the sample that played
// them even when it has ended since); the other fields of r stay.
void KeepStepsAhead(TrackState& r, const TrackState& before, const VoiceContext&, Real48* scratch, int frames,
                    InstructionTier tier = MachineTier());

// The note vibrato's or the arpeggio's steps for a fast span, a chunk at a
// time (the span's pitch source): Ahead fills `steps` with what the next
// `count` frames add to the position (StepsAhead), Keep leaves the
// modulation as after the first `frames` of them instead (KeepStepsAhead,
// worked out again into `scratch`). The position is the span's to move.
class StepsAheadSource {
 public:
  StepsAheadSource(TrackState& r, const VoiceContext& c, InstructionTier tier) : r_(r), c_(c), tier_(tier) {}
  // A note vibrato, or an arpeggio where no glide takes its place.
  static bool Takes(const TrackState& r, bool glide) { return NoteVibrato::On(r) || (Arpeggio::On(r) && !glide); }
  // Each step held for many frames (the square's halves, the arpeggio's phases).
  bool HoldsSteps() const { return NoteVibrato::On(r_) ? NoteVibrato::HoldsSteps(r_) : Arpeggio::On(r_); }
  void Ahead(Real48* steps, int count) {
    before_ = r_;
    StepsAhead(r_, c_, steps, count, tier_);
  }
  void Keep(Real48* scratch, int frames) { KeepStepsAhead(r_, before_, c_, scratch, frames, tier_); }

 private:
  TrackState& r_;
  const VoiceContext& c_;
  InstructionTier tier_;
  TrackState before_;
};

inline void AdvancePosition(TrackState& r, const VoiceContext& c) {
  if (!r.advancing) return;  // note pause or note cut: the position stands still
  if (NoteVibrato::On(r)) {
    NoteVibrato(r, c).Advance();
  } else if (Arpeggio::On(r)) {
    Arpeggio(r, c).Advance();
  } else {
    r.position = Directed(r.direction, r.stepStart) + r.position;
  }
}

// A gliding track's frame `sampleIndex`: a note vibrato takes the glide's place.
inline void AdvanceGlide(TrackState& r, const VoiceContext& c, int32_t sampleIndex) {
  if (NoteVibrato::On(r)) {
    NoteVibrato(r, c).Advance();
  } else {
    Glide(r).Advance(c, sampleIndex);
  }
}

}  // namespace kmx2
