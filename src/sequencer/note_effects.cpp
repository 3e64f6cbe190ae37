#include "sequencer/note_effects.h"

#include "control/run.h"
#include "sequencer/current_track.h"

namespace kmx2 {
namespace {

Real48 Abs(Real48 x) { return x < Real48(0) ? -x : x; }

Real48 ClampNote(Real48 n) {
  if (n > Real48(kHighestNote)) return Real48(kHighestNote);
  if (n < Real48(0)) return Real48(0);
  return n;
}

Real48 RaisedNote(Real48 base, int semitones) {
  const Real48 n = base + Real48(semitones);
  return n < Real48(kHighestNote) ? n : Real48(kHighestNote);
}

}  // namespace

void ApplyNoteEffect(Run& run, uint8_t effect, uint8_t parameter, uint8_t targetNote) {
  TrackState& r = CurrentTrack(run);
  const int32_t blockLength = run.timing.blockLength;
  const int hi = parameter >> 4;
  const int lo = parameter & 15;
  const Real48 d = Real48(parameter) / Real48(16);
  switch (effect) {
    case 1:  // finetune: both notes alike, no glide
      r.noteStart = Real48(static_cast<int8_t>(parameter)) / Real48(16) + r.noteStart;
      r.note = r.noteStart;
      break;
    case 3:  // arpeggio
      r.arpeggioCount = run.settings.rateDiv80;
      r.arpeggio = true;
      r.arpeggioPhase = 0;
      r.arpeggioStep1 = TrackNoteStep(run, r, RaisedNote(r.noteStart, hi));
      r.arpeggioStep2 = TrackNoteStep(run, r, RaisedNote(r.noteStart, lo));
      break;
    case 4:  // slide up
      r.note = r.noteStart + d;
      break;
    case 5:  // slide down
      r.note = r.noteStart - d;
      break;
    case 6:  // slide toward the target by at most d, stopping on it
      r.note = Real48(targetNote);
      if (Abs(r.noteStart - r.note) > d) {
        if (r.note < r.noteStart) r.note = r.noteStart - d;
        if (r.note > r.noteStart) r.note = d + r.noteStart;
      }
      break;
    case 7:  // glide to an absolute note within the row
      r.note = Real48(parameter + 1);
      break;
    case 8:  // vibrato: sine, ramp, square; (hi + 1) rows per cycle
    case 9:
    case 10:
      r.noteVibrato = static_cast<uint8_t>(effect - 7);
      r.notePhaseStep = (Real48(1) / Real48(hi + 1)) / Real48(blockLength);
      r.noteDepth = Real48(lo + 1) / Real48(8);
      break;
    case 11:  // note pause: phases in sixteenths of the row
      r.pauseLength = RowFraction(blockLength, hi + 1u, 16);
      r.playLength = RowFraction(blockLength, lo + 1u, 16);
      r.pausing = true;
      break;
    case 12:  // note cut, at the latest on the row's last frame
      r.cutting = true;
      r.cutCount = RowFraction(blockLength, parameter + 1u, 256);
      if (r.cutCount == blockLength) --r.cutCount;
      break;
    default:
      break;
  }
  r.noteStart = ClampNote(r.noteStart);
  r.note = ClampNote(r.note);
  r.stepStart = TrackNoteStep(run, r, r.noteStart);
  r.step = TrackNoteStep(run, r, r.note);
}

}  // namespace kmx2
