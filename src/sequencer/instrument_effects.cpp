/*
 * Turns one cell's instrument effect into changes of the track record: which sample plays, from
 * which position and in which direction. A periodic restart is only armed here; UpdateRetrigger
 * carries it out frame by frame. Stopping a loop or reversing one first passes through
 * FoldPosition.
 */
#include "sequencer/instrument_effects.h"

#include "sequencer/effect_codes.h"
#include "sequencer/fold_position.h"

namespace kmx2 {

void ApplyInstrumentEffect(TrackState& r, const VoiceContext& c, uint8_t effect, uint8_t parameter,
                           bool& noteEnded) {
  // Cleared whatever the effect, so a periodic restart ends at the next call that does not ask for
  // it again.
  r.retrigger = false;
  switch (static_cast<InstrumentEffect>(effect)) {
    case InstrumentEffect::kStopSample:
      noteEnded = true;
      r.sample = 0;
      break;
    case InstrumentEffect::kStopLoop:  // play on from the audible frame to the sample's end
      // The fold must come while looped is still set; afterwards a position past the loop end
      // would stay there.
      FoldPosition(r, *c.song);
      r.looped = false;
      break;
    case InstrumentEffect::kRestartSample:  // brings back the last one struck after a stop
      noteEnded = true;
      r.position = Real48();
      r.direction = 1;
      if (r.sample == 0) r.sample = r.lastSample;
      break;
    case InstrumentEffect::kStartDelay:
      r.startDelay = RowFraction(c.blockLength, parameter + 1u, 256);
      break;
    case InstrumentEffect::kPeriodicRestart:
      r.retriggerLength = RowFraction(c.blockLength, parameter + 1u, 256);
      r.retriggerCount = r.retriggerLength;
      r.retrigger = true;
      break;
    case InstrumentEffect::kSampleOffset:  // whole frames; a jump never starts a decay
    case InstrumentEffect::kSampleOffset64K:
    case InstrumentEffect::kSampleOffset128K:
    case InstrumentEffect::kSampleOffset192K:
      // Effect 7 with parameter 2 gives 2 x 256 + 1 x 65536 = frame 66048.
      r.position = Real48(parameter * 256 + (effect - static_cast<int>(InstrumentEffect::kSampleOffset)) * 65536);
      break;
    case InstrumentEffect::kReverse:
      if (r.looped) FoldPosition(r, *c.song);
      r.direction = static_cast<int8_t>(-r.direction);
      break;
    default:
      break;
  }
}

}  // namespace kmx2
