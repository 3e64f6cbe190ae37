#pragma once
// The parts of a run that mixing its current block touches.
#include "control/run.h"
#include "mixer/mix_parts.h"

namespace kmx2 {

inline MixOptions MixOptionsOf(const Settings& s) {
  return MixOptions{s.stereo, s.sampleRate, s.rateDiv80, s.decayLength, s.interpolationOn,
                    s.levels.Silenced()};
}

inline MixParts MixPartsOf(Run& run) {
  return MixParts{run.song,  run.window, run.tracks, run.decay,
                  run.left,  run.right,  run.mixer,  MixOptionsOf(run.settings),
                  run.timing.blockLength, run.loop.currentTrack, run.mixThreads,
                  run.stemSums.On() ? &run.stemSums : nullptr};
}

}  // namespace kmx2
