/*
 * Turns one volume-column effect into changes to the track's state for the coming row. The slides
 * compute from volumeStart or panStart, not from the current value, so applying the same effect
 * twice gives the same result. The gate and the vibratos store only lengths, phase steps and
 * depths. An unknown effect number leaves the track as it was.
 */
#include "sequencer/volume_effects.h"

#include <algorithm>

#include "sequencer/effect_codes.h"
#include "sequencer/voice_context.h"

namespace kmx2 {

void ApplyVolumeEffect(TrackState& r, int32_t blockLength, uint8_t effect, uint8_t parameter) {
  const int hi = parameter >> 4;
  const int lo = parameter & 15;
  switch (static_cast<VolumeEffect>(effect)) {
    case VolumeEffect::kVolumeSlideUp:  // 254 is the top, never 255
      r.volume = static_cast<uint8_t>(std::min(r.volumeStart + parameter, 254));
      break;
    case VolumeEffect::kVolumeSlideDown:
      r.volume = static_cast<uint8_t>(std::max(r.volumeStart - parameter, 0));
      break;
    case VolumeEffect::kVolumeGate:  // sounding and muted phases in sixteenths of the row
      r.gating = true;
      // One less than the phase's share of the row: with 882 frames and hi = 3, 882 x 4 / 16 = 220
      // gives 219. A share that rounds to zero gives -1.
      r.soundLength = RowFraction(blockLength, hi + 1u, 16) - 1;
      r.muteLength = RowFraction(blockLength, lo + 1u, 16) - 1;
      break;
    case VolumeEffect::kVolumeVibratoSine:  // 2 / (hi + 1) cycles per row
    case VolumeEffect::kVolumeVibratoRamp:
    case VolumeEffect::kVolumeVibratoSquare:
      r.volumeVibrato = WaveOf(effect, VolumeEffect::kVolumeVibratoSine);
      // Cycles per frame: hi = 3 over 1000 frames gives 2 / 4 / 1000 = 0.0005.
      r.volumePhaseStep = (Real48(2) / Real48(hi + 1)) / Real48(blockLength);
      // The swing is a share of volumeBase, at most half of it (lo = 15 gives 16/32).
      r.volumeDepth = (Real48(lo + 1) / Real48(32)) * Real48(r.volumeBase);
      break;
    case VolumeEffect::kSetPan:  // also the centre of a later pan vibrato
      // Moving panStart as well makes a later pan slide start from this position.
      r.panStart = r.pan = r.panCentre = parameter;
      break;
    case VolumeEffect::kPanSlideLeft:
      r.pan = static_cast<uint8_t>(std::max(r.panStart - parameter, 0));
      break;
    case VolumeEffect::kPanSlideRight:
      r.pan = static_cast<uint8_t>(std::min(r.panStart + parameter, 255));
      break;
    case VolumeEffect::kPanVibrato:  // (hi + 1) rows per cycle, swing 7 x (lo + 1)
      r.panVibrato = true;
      r.panPhaseStep = (Real48(1) / Real48(hi + 1)) / Real48(blockLength);
      r.panDepth = Real48((lo + 1) * 7);
      break;
    default:
      break;
  }
}

}  // namespace kmx2
