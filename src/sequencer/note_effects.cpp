/*
 * Turns one cell's note effect into the row's start and end notes, their steps, and the settings
 * of arpeggio, vibrato, pause and cut. Those settings are then worked off frame by frame by the
 * timers and the position advance. Each call ends by clamping both notes and deriving both steps
 * from them.
 */
#include "sequencer/note_effects.h"

#include "sequencer/effect_codes.h"

namespace kmx2 {
namespace {

Real48 Abs(Real48 x) { return x < Real48(0) ? -x : x; }

Real48 ClampNote(Real48 n) {
  if (n > Real48(kHighestNote)) return Real48(kHighestNote);
  if (n < Real48(0)) return Real48(0);
  return n;
}

// Capped here because the arpeggio steps are taken before the final clamp: 105 raised by 7 gives
// 108, not 112.
Real48 RaisedNote(Real48 base, int semitones) {
  const Real48 n = base + Real48(semitones);
  return n < Real48(kHighestNote) ? n : Real48(kHighestNote);
}

}  // namespace

void ApplyNoteEffect(TrackState& r, const VoiceContext& c, uint8_t effect, uint8_t parameter, uint8_t targetNote) {
  const int32_t blockLength = c.blockLength;
  const int hi = parameter >> 4;
  const int lo = parameter & 15;
  const Real48 d = Real48(parameter) / Real48(16);
  switch (static_cast<NoteEffect>(effect)) {
    case NoteEffect::kFinetune:  // both notes alike, no glide
      // The parameter is signed: 0xF8 is -8, half a semitone down.
      r.noteStart = Real48(static_cast<int8_t>(parameter)) / Real48(16) + r.noteStart;
      r.note = r.noteStart;
      break;
    case NoteEffect::kArpeggio:
      r.arpeggioCount = c.rateDiv80;
      r.arpeggio = true;
      r.arpeggioPhase = 0;
      r.arpeggioStep1 = TrackNoteStep(c, r, RaisedNote(r.noteStart, hi));
      r.arpeggioStep2 = TrackNoteStep(c, r, RaisedNote(r.noteStart, lo));
      break;
    case NoteEffect::kSlideUp:
      r.note = r.noteStart + d;
      break;
    case NoteEffect::kSlideDown:
      r.note = r.noteStart - d;
      break;
    case NoteEffect::kSlideToNote:  // toward the target by at most d, stopping on it
      r.note = Real48(targetNote);
      // From 40 toward 45 with parameter 32, d is 2 and the row ends on 42; a target within d is
      // kept as it is.
      if (Abs(r.noteStart - r.note) > d) {
        if (r.note < r.noteStart) r.note = r.noteStart - d;
        if (r.note > r.noteStart) r.note = d + r.noteStart;
      }
      break;
    case NoteEffect::kSlideToAbsoluteNote:  // a glide within the row
      r.note = Real48(parameter + 1);
      break;
    case NoteEffect::kVibratoSine:  // (hi + 1) rows per cycle
    case NoteEffect::kVibratoRamp:
    case NoteEffect::kVibratoSquare:
      r.noteVibrato = WaveOf(effect, NoteEffect::kVibratoSine);
      // With hi = 3 the phase moves a quarter cycle over blockLength frames; notePhase itself is
      // not reset here.
      r.notePhaseStep = (Real48(1) / Real48(hi + 1)) / Real48(blockLength);
      r.noteDepth = Real48(lo + 1) / Real48(8);
      break;
    case NoteEffect::kNotePause:  // phases in sixteenths of the row
      r.pauseLength = RowFraction(blockLength, hi + 1u, 16);
      r.playLength = RowFraction(blockLength, lo + 1u, 16);
      r.pausing = true;
      break;
    case NoteEffect::kNoteCut:  // at the latest on the row's last frame
      r.cutting = true;
      r.cutCount = RowFraction(blockLength, parameter + 1u, 256);
      // Parameter 255 yields the full blockLength, which is lowered by one.
      if (r.cutCount == blockLength) --r.cutCount;
      break;
    default:
      break;
  }
  // Clamping comes before the steps so that they match the stored notes.
  r.noteStart = ClampNote(r.noteStart);
  r.note = ClampNote(r.note);
  r.stepStart = TrackNoteStep(c, r, r.noteStart);
  r.step = TrackNoteStep(c, r, r.note);
}

}  // namespace kmx2
