#pragma once
// The note vibrato worked out many frames ahead, with exactly the values of
// NoteVibrato::Advance frame by frame. The phases come first (the one serial part:
// one rounded sum a frame); the sines, notes and steps of the frames then
// depend only on their phases and go several frames at a time.
#include "common/real48.h"
#include "common/wide_vectors.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// StepsAhead for a note vibrato: steps[k] := the k-th frame's addition to the
// position, and the vibrato's note, step and phase as after `count` frames.
// False, with nothing changed, when the vibrato lies outside the bounds this
// way keeps exact (only a damaged state file takes it there). The fast forms
// are `tier`'s (the machine's best when it lacks that one).
bool VibratoStepsAhead(TrackState&, const VoiceContext&, Real48* steps, int count, InstructionTier tier);

}  // namespace kmx2
