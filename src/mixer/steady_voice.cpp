#include "mixer/steady_voice.h"

#include "mixer/mix_arithmetic.h"
#include "mixer/sample_stream.h"

namespace kmx2 {
namespace {

// (s x gain) div 32: s x gain is an integer below 2^31 in magnitude (|s| <=
// 32768, gain <= 255 x 255), so it and its 32nd part are exact doubles, and
// truncating the double truncates toward zero as the integer division does.
template <bool kStereo>
struct SteadyMix {
  int32_t* left;
  int32_t* right;
  double gainLeft;   // gain / 32
  double gainRight;
  void Add(int32_t i, double s) const {
    AddWrap(left[i], static_cast<int32_t>(s * gainLeft));
    if constexpr (kStereo) AddWrap(right[i], static_cast<int32_t>(s * gainRight));
  }
};

template <bool kStereo, bool kInterpolate>
int32_t MixRun(const SteadyVoice& v, int32_t first, int32_t end) {
  TrackState& r = *v.track;
  // The plain advance: position := direction x stepStart + position.
  const Real48 advance = Real48(r.direction) * r.stepStart;
  const SteadyMix<kStereo> mix{v.left, v.right, v.gainLeft / 32.0, v.gainRight / 32.0};
  const int32_t i = StreamFrames<kInterpolate>(r, *v.song, *v.window, advance, mix, first, end);
  if (r.sample == 0 && v.advanceOnEnd) {
    // The sample has ended in frame i: the hold loop still advances the
    // position in that frame; the mixing loops do not.
    r.position = advance + r.position;
    return i + 1;
  }
  return i;
}

}  // namespace

int32_t MixSteadyFrames(const SteadyVoice& v, int32_t first, int32_t end) {
  if (v.stereo) {
    return v.interpolationOn ? MixRun<true, true>(v, first, end) : MixRun<true, false>(v, first, end);
  }
  return v.interpolationOn ? MixRun<false, true>(v, first, end) : MixRun<false, false>(v, first, end);
}

}  // namespace kmx2
