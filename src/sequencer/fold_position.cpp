#include "sequencer/fold_position.h"

#include "mixer/loop_fold.h"

namespace kmx2 {

void FoldPosition(TrackState& r, const SongModel& song) {
  const SampleInfo& s = song.samples[r.sample];
  const Real48 x = r.position;
  int32_t a = Trunc(x);
  int32_t b = RoundUp(x);
  // The weights belong to the unfolded indices, as in the fetch.
  const Real48 wA = Real48(1) - (x - Real48(a));
  const Real48 wB = (x - Real48(b)) + Real48(1);
  const bool whole = a == b;
  // A sample without a loop length cannot be folded (sample 0 after a stop,
  // for one): it is treated as not looped.
  if (r.looped && s.loopEnd > s.loopStart && (b >= s.loopEnd || a < 0)) {
    a = FoldLoopIndex(a, s.loopStart, s.loopEnd);
    b = FoldLoopIndex(b, s.loopStart, s.loopEnd);
  }
  // Recomputed even where the sum differs from the old position in its last bit.
  r.position = whole ? Real48(a) : Real48(a) * wA + Real48(b) * wB;
}

}  // namespace kmx2
