#include "mixer/fading_voice.h"

#include <algorithm>
#include <cmath>

#include "common/real48_fast.h"
#include "mixer/mix_arithmetic.h"
#include "mixer/sample_fetch.h"
#include "mixer/sample_stream.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

// Tables are kept for fades up to this length (1.5 s at 44100 Hz and beyond).
constexpr int32_t kLongestTabledFade = 1 << 16;

// The gain of a frame with `remaining` frames to go, in the 6-byte reals.
inline Real48 FadeGain(int32_t decayLength, int32_t remaining, Real48 volume) {
  const int32_t gone = static_cast<int32_t>(static_cast<uint32_t>(decayLength) - static_cast<uint32_t>(remaining));
  return (Real48(1) - Real48(gone) / Real48(decayLength)) * volume;
}

// The additions of a fade's frames; frame i has remaining0 - (i - first) frames to go.
template <bool kStereo>
struct FadeMix {
  int32_t* left;
  int32_t* right;
  const double* gains;
  int32_t volume;
  double panLeft;   // 255 - pan; in mono 255
  double panRight;  // pan
  int32_t remaining0;
  int32_t first;
  double panLeft32 = panLeft / 32.0;  // the vector forms' sides
  double panRight32 = panRight / 32.0;
  void Add(int32_t i, double s) const {
    const Real48 g = real48_fast::TimesSmallInteger(Real48::FromExact(gains[remaining0 - (i - first)]), volume);
    AddScaledByGain<kStereo>(left, right, i, s, g, panLeft, panRight);
  }
  // Frames i .. i + N - 1 at once (the gains are exact products, rounded
  // once), the table read downward, frame i's gain first; a lane that needs
  // the 6-byte operations sends every frame of the group to Add.
  template <int N>
  void AddLanes(int32_t i, lanes::Lanes<N> s) const {
    const int32_t k = remaining0 - (i - first);
    const lanes::Lanes<N> g = lanes::Round40(lanes::LoadDownward<N>(gains + k) * volume);
    if (AddLanesScaledByGain<kStereo>(left, right, i, s, g, panLeft32, panRight32)) return;
    AddEachLane(*this, i, s);
  }
};

template <bool kStereo, bool kInterpolate>
int32_t FadeFrames(DecaySlot& slot, TrackState& work, const FadeSetup& f, int32_t first, int32_t end) {
  const FadeMix<kStereo> mix{f.left,
                             f.right,
                             f.gains,
                             slot.volume,
                             kStereo ? 255.0 - slot.pan : 255.0,
                             static_cast<double>(slot.pan),
                             slot.remaining,
                             first};
  work.position = slot.position;
  return StreamFrames<kInterpolate>(work, *f.song, *f.window, FixedAdvance{slot.step}, mix, first, end);
}

}  // namespace

const double* FadeGainsFor(FadeGains& table, int32_t decayLength) {
  if (decayLength <= 0 || decayLength > kLongestTabledFade) return nullptr;
  if (table.decayLength != decayLength) {
    table.byRemaining.resize(static_cast<size_t>(decayLength) + 1);
    for (int32_t r = 0; r <= decayLength; ++r) table.byRemaining[r] = FadeGain(decayLength, r, Real48(1)).value();
    table.decayLength = decayLength;
  }
  return table.byRemaining.data();
}

void MixFadeOnTier(DecaySlot& slot, const FadeSetup& f) {
  if (slot.track == 0) return;
  // The fetch's working record: the slot's sample, always audible.
  TrackState work;
  work.sample = slot.sample;
  work.looped = slot.looped;
  work.audible = true;
  const Real48 volume(slot.volume);
  int32_t j = 0;
  while (j < f.blockLength && slot.track > 0) {
    // A stretch of frames on the fast path: forward at a fixed step, the gain
    // from the table. The factor 1 x volume of the table's entries is the
    // same product as the one of the plain frame below.
    if (f.gains != nullptr && work.sample != 0 && slot.remaining >= 0 && slot.remaining <= f.decayLength &&
        slot.step > Real48() && InFastRange(slot.position.value())) {
      const int32_t end = static_cast<int32_t>(std::min<int64_t>(f.blockLength, int64_t{j} + slot.remaining + 1));
      int32_t stop;
      if (f.stereo) {
        stop = f.interpolationOn ? FadeFrames<true, true>(slot, work, f, j, end)
                                 : FadeFrames<true, false>(slot, work, f, j, end);
      } else {
        stop = f.interpolationOn ? FadeFrames<false, true>(slot, work, f, j, end)
                                 : FadeFrames<false, false>(slot, work, f, j, end);
      }
      slot.position = work.position;
      const int32_t done = stop - j;
      if (done > 0) {
        if (done > slot.remaining) {
          slot.remaining = 0;  // the frame at 0 was mixed: the slot is free
          slot.track = 0;
          return;
        }
        slot.remaining -= done;
        j = stop;
        continue;
      }
      // No frame done: the sample ended at frame j; that frame follows below.
    }
    // One frame the plain way.
    work.position = slot.position;
    const int32_t s = FetchSample(work, *f.song, *f.window, f.interpolationOn);
    // A value of 0 adds 0 whatever the gain (an ended sample stays silent).
    if (s != 0) {
      AddWithVolumeGain(f.left, f.right, f.stereo, j, s, slot.pan, FadeGain(f.decayLength, slot.remaining, volume));
    }
    slot.position = slot.position + slot.step;  // a fade always plays forward
    if (slot.remaining > 0) {
      --slot.remaining;
    } else {
      slot.track = 0;
    }
    ++j;
  }
}

KMX2_TIER_END
}  // namespace kmx2
