#pragma once
// The note-effect column: fine tuning, slides, arpeggio, vibrato, note pause
// and note cut. Pitch is a real note number 0.0..108.0.
#include <cstdint>

namespace kmx2 {

struct Run;

// For run.loop.currentTrack. targetNote is the cell's note less 128 when it is
// 128 or more, else 0 (effect 6 slides toward it). Whatever the effect, both
// notes of the row end up in 0..108 and both steps are recomputed.
void ApplyNoteEffect(Run&, uint8_t effect, uint8_t parameter, uint8_t targetNote);

}  // namespace kmx2
