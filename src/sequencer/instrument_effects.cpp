#include "sequencer/instrument_effects.h"

#include "control/run.h"
#include "sequencer/current_track.h"
#include "sequencer/fold_position.h"

namespace kmx2 {

void ApplyInstrumentEffect(Run& run, uint8_t effect, uint8_t parameter) {
  TrackState& r = CurrentTrack(run);
  const uint8_t t = run.loop.currentTrack;
  const int32_t blockLength = run.timing.blockLength;
  r.retrigger = false;
  switch (effect) {
    case 1:  // stop sample
      run.loop.noteEnded[t] = true;
      r.sample = 0;
      break;
    case 2:  // stop loop: play on from the audible frame to the sample's end
      FoldPosition(r, run.song);
      r.looped = false;
      break;
    case 3:  // restart sample; brings back the last one struck after a stop
      run.loop.noteEnded[t] = true;
      r.position = Real48();
      r.direction = 1;
      if (r.sample == 0) r.sample = r.lastSample;
      break;
    case 4:  // start delay
      r.startDelay = RowFraction(blockLength, parameter + 1u, 256);
      break;
    case 5:  // periodic restart
      r.retriggerLength = RowFraction(blockLength, parameter + 1u, 256);
      r.retriggerCount = r.retriggerLength;
      r.retrigger = true;
      break;
    case 6:  // sample offsets, whole frames; a jump never starts a decay
    case 7:
    case 8:
    case 9:
      r.position = Real48(parameter * 256 + (effect - 6) * 65536);
      break;
    case 10:  // reverse
      if (r.looped) FoldPosition(r, run.song);
      r.direction = static_cast<int8_t>(-r.direction);
      break;
    default:
      break;
  }
}

}  // namespace kmx2
