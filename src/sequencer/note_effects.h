#pragma once
// The note-effect column: fine tuning, slides, arpeggio, vibrato, note pause
// and note cut. Pitch is a real note number 0.0..108.0.
#include <cstdint>

#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

// Effects 1..12 (NoteEffect), anything else does nothing. targetNote is the
// cell's note less 128 when it is 128 or more, else 0 (kSlideToNote slides
// toward it). Whatever the effect, both notes of the row end up in 0..108 and
// both steps are recomputed.
void ApplyNoteEffect(TrackState&, const VoiceContext&, uint8_t effect, uint8_t parameter, uint8_t targetNote);

}  // namespace kmx2
