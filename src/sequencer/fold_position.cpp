#include "sequencer/fold_position.h"

#include "module/loop_fold.h"

namespace kmx2 {

void FoldPosition(TrackState& r, const SongModel& song) {
  const SampleInfo& s = song.samples[r.sample];
  const bool looped = r.looped && s.loopEnd > s.loopStart;
  if (!PositionInRange(r.position.value())) {
    // Far past the end: a looped position is moved back by whole loops first;
    // any other has no place inside its sample to take.
    if (!looped) return;
    r.position = Real48::FromExact(PositionMovedIntoRange(r.position.value(), s.loopStart, s.loopEnd));
  }
  const Real48 x = r.position;
  // b is taken wide: Trunc + 1 just past the 32-bit range must not wrap.
  const int32_t a0 = Trunc(x);
  const int64_t b0 = x.value() != static_cast<double>(a0) ? int64_t{a0} + 1 : int64_t{a0};
  // The weights belong to the unfolded indices, as in the fetch.
  const Real48 wA = Real48(1) - (x - Real48(a0));
  const Real48 wB = (x - Real48::FromExact(static_cast<double>(b0))) + Real48(1);
  const bool whole = int64_t{a0} == b0;
  double a = a0;
  double b = static_cast<double>(b0);
  // A sample without a loop length cannot be folded (sample 0 after a stop,
  // for one): it is treated as not looped.
  if (looped && (b0 >= s.loopEnd || a0 < 0)) {
    a = FoldLoopIndex(a0, s.loopStart, s.loopEnd);
    b = FoldLoopIndex(b0, s.loopStart, s.loopEnd);
  }
  // Recomputed even where the sum differs from the old position in its last bit.
  const Real48 ra = Real48::FromExact(a);
  r.position = whole ? ra : ra * wA + Real48::FromExact(b) * wB;
}

}  // namespace kmx2
