#include "sequencer/volume_effects.h"

#include <algorithm>

#include "control/run.h"
#include "sequencer/current_track.h"

namespace kmx2 {

void ApplyVolumeEffect(Run& run, uint8_t effect, uint8_t parameter) {
  TrackState& r = CurrentTrack(run);
  const int32_t blockLength = run.timing.blockLength;
  const int hi = parameter >> 4;
  const int lo = parameter & 15;
  switch (effect) {
    case 1:  // volume slide up; 254 is the top, never 255
      r.volume = static_cast<uint8_t>(std::min(r.volumeStart + parameter, 254));
      break;
    case 2:  // volume slide down
      r.volume = static_cast<uint8_t>(std::max(r.volumeStart - parameter, 0));
      break;
    case 3:  // volume gate: sounding and muted phases in sixteenths of the row
      r.gating = true;
      r.soundLength = RowFraction(blockLength, hi + 1u, 16) - 1;
      r.muteLength = RowFraction(blockLength, lo + 1u, 16) - 1;
      break;
    case 4:  // volume vibrato: sine, ramp, square; 2 / (hi + 1) cycles per row
    case 5:
    case 6:
      r.volumeVibrato = static_cast<uint8_t>(effect - 3);
      r.volumePhaseStep = (Real48(2) / Real48(hi + 1)) / Real48(blockLength);
      r.volumeDepth = (Real48(lo + 1) / Real48(32)) * Real48(r.volumeBase);
      break;
    case 7:  // set pan, also the centre of a later pan vibrato
      r.panStart = r.pan = r.panCentre = parameter;
      break;
    case 8:  // pan slide left
      r.pan = static_cast<uint8_t>(std::max(r.panStart - parameter, 0));
      break;
    case 9:  // pan slide right
      r.pan = static_cast<uint8_t>(std::min(r.panStart + parameter, 255));
      break;
    case 10:  // pan vibrato: (hi + 1) rows per cycle, swing 7 x (lo + 1)
      r.panVibrato = true;
      r.panPhaseStep = (Real48(1) / Real48(hi + 1)) / Real48(blockLength);
      r.panDepth = Real48((lo + 1) * 7);
      break;
    default:
      break;
  }
}

}  // namespace kmx2
