#pragma once
// The value of the current sample point of a track, read through the module
// window, interpolated and folded into the loop.
#include <cstdint>

#include "common/real48.h"
#include "module/loop_fold.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

// File position of sample point `index` (wrapping like the 32-bit sum it is).
inline int32_t SamplePointPos(const SampleInfo& info, int32_t index) {
  const uint32_t offset = info.sixteenBit ? static_cast<uint32_t>(index) * 2u : static_cast<uint32_t>(index);
  return static_cast<int32_t>(static_cast<uint32_t>(info.dataPos) + offset);
}

// A 16-bit point as its word, an 8-bit point as its signed byte.
inline int32_t RawSamplePoint(const SampleInfo& info, ModuleWindow& window, int32_t index) {
  const int32_t pos = SamplePointPos(info, index);
  if (info.sixteenBit) return static_cast<int16_t>(window.ReadWord(pos));
  return static_cast<int8_t>(window.ReadByte(pos));
}

// A sample plays its loop only when it has one of positive length; a track
// whose `looped` is still set while its sample has none plays it unlooped.
inline bool PlaysLooped(const TrackState& r, const SampleInfo& info) {
  return r.looped && info.loopEnd > info.loopStart;
}

// The value (on the 16-bit scale) of the track's sample at its position, 0
// when the track is muted. A sample without a loop that has run out clears
// `sample` and gives 0; a looped position outside the 32-bit range is first
// moved back into it (PositionMovedIntoRange). Every step is the 6-byte real arithmetic, in order.
inline int32_t FetchSample(TrackState& r, const SongModel& song, ModuleWindow& window, bool interpolationOn) {
  if (!r.audible) return 0;
  const SampleInfo& info = song.samples[r.sample];
  if (!PositionInRange(r.position.value())) [[unlikely]] {
    // A looped position moves back by whole loops; any other is far past its sample's end.
    if (!PlaysLooped(r, info)) {
      r.sample = 0;
      return 0;
    }
    r.position = Real48::FromExact(PositionMovedIntoRange(r.position.value(), info.loopStart, info.loopEnd));
  }
  const int32_t a0 = Trunc(r.position);
  // Indices are taken wide: a + 1 past the 32-bit range must not wrap.
  const int64_t b0 = r.position.value() != static_cast<double>(a0) ? int64_t{a0} + 1 : int64_t{a0};
  int32_t a = a0;
  int32_t b;
  if (PlaysLooped(r, info)) {
    // A position past the loop end reads inside the loop; at the seam the
    // pair is (loopEnd - 1, loopStart). Negative indices count back from the end.
    a = FoldLoopIndex(a0, info.loopStart, info.loopEnd);
    b = FoldLoopIndex(b0, info.loopStart, info.loopEnd);
  } else {
    if (a0 < 0 || b0 > int64_t{info.length} - 1) {
      r.sample = 0;  // the sample has ended: the track falls silent
      return 0;
    }
    b = static_cast<int32_t>(b0);
  }
  // A one-point loop can fold a and b onto the same point: then it is read alone.
  if (a == b || !interpolationOn) {
    const int32_t v = RawSamplePoint(info, window, a);
    return info.sixteenBit ? v : v * 256;
  }
  // The weights come from the unwrapped indices, the points from the folded ones.
  const Real48 wA = Real48(1) - (r.position - Real48(a0));
  const Real48 wB = (r.position - Real48::FromExact(static_cast<double>(b0))) + Real48(1);
  const Real48 vB(RawSamplePoint(info, window, b));
  const Real48 vA(RawSamplePoint(info, window, a));
  if (info.sixteenBit) return Trunc(vB * wB + vA * wA);
  return Trunc((vB * wB + vA * wA) * Real48(256));
}

}  // namespace kmx2
