#include "mixer/steady_voice.h"

#include <algorithm>
#include <cmath>

#include "mixer/loop_fold.h"
#include "mixer/mix_arithmetic.h"
#include "mixer/sample_fetch.h"

namespace kmx2 {
namespace {

// The position is carried as the sum offset + position. While it stays inside
// one binade [2^k, 2^(k+1)), the double sum's last bit is the 6-byte real's
// last bit u = 2^(k-39) there (offset = 3 x 2^(k+12)), so one double addition
// of the step is the correctly rounded 6-byte sum, ties to even included (the
// offset is an even multiple of u). A sum is trusted when the result lies
// strictly inside the binade: then the exact sum did too.
struct Binade {
  double offset;
  double low;   // offset + 2^k
  double high;  // offset + 2^(k+1)
  double bottom;  // 2^k + u and 2^(k+1) - u: the positions a run may reach
  double top;
  double unit;    // u
};

Binade BinadeOf(double position) {  // position >= 1
  const int k = std::ilogb(position);
  const double offset = std::ldexp(3.0, k + 12);
  const double unit = std::ldexp(1.0, k - 39);
  const double low = std::ldexp(1.0, k);
  const double high = std::ldexp(1.0, k + 1);
  return {offset, offset + low, offset + high, low + unit, high - unit, unit};
}

// The points a run reads, decoded once (8-bit points times 256) with the rise
// to the next point, so that a frame's mix is one multiplication and one sum.
struct CachedPoint {
  double value;
  double rise;
};
constexpr int32_t kCachePoints = 1024;
// Beyond this step a run touches too many points to decode them ahead.
constexpr double kLargestCachedStep = 3.0;

// Within this distance of an integer other than 0, the interpolated value
// taken in doubles might truncate differently from the 6-byte arithmetic.
// The 6-byte value lies within 2^-24 of the exact mix of two points (three
// roundings of at most 2^-40 relative on magnitudes below 2^16), the double
// one within 2^-36: 2^-22 leaves room to spare. Two equal points need no
// check: their 6-byte mix is the point itself (the two rounding errors are
// bounded by half a last bit of the point together, and a tie goes to the
// point's even significand).
constexpr double kNearInteger = 0x1p-22;

// Interpolation in the 6-byte reals, for position p >= 1 between points a and
// a + 1 holding va and vb (already on the 16-bit scale: scaling an 8-bit pair
// by 256 before or after the sum changes no rounding, 256 being a power of 2).
int32_t InterpolateExactly(double p, int32_t a, int32_t va, int32_t vb) {
  if (p == static_cast<double>(a)) return va;  // no fraction: the point itself
  const Real48 position = Real48::FromExact(p);
  const Real48 wA = Real48(1) - (position - Real48(a));
  const Real48 wB = (position - Real48(a + 1)) + Real48(1);
  return Trunc(Real48(vb) * wB + Real48(va) * wA);
}

inline int32_t ScaledPoint(const SampleInfo& info, ModuleWindow& window, int32_t index) {
  const int32_t v = RawSamplePoint(info, window, index);
  return info.sixteenBit ? v : v * 256;
}

// The value of one frame from its cached pair: point a's value, or the
// interpolation at fraction f.
template <bool kInterpolate>
inline int32_t CachedValue(const CachedPoint& c, double p, int32_t a) {
  if constexpr (!kInterpolate) {
    return static_cast<int32_t>(c.value);
  } else {
    // For a position >= 1 the weights 1 - f and f are exact 6-byte values.
    const double t = c.value + c.rise * (p - static_cast<double>(a));
    int32_t s = static_cast<int32_t>(t);
    const double e = std::fabs(t - static_cast<double>(s));
    if ((e > 1.0 - kNearInteger || (e < kNearInteger && s != 0)) && c.rise != 0.0) [[unlikely]] {
      s = InterpolateExactly(p, a, static_cast<int32_t>(c.value), static_cast<int32_t>(c.value + c.rise));
    }
    return s;
  }
}

// (s x gain) div 32 for both channels; s x gain cannot wrap here (|s| <= 32768,
// gain <= 255 x 255), and truncating toward zero is the shift after adding 31
// to a negative product, the same for both channels.
template <bool kStereo>
inline void AddFrame(int32_t* left, int32_t* right, int32_t i, int32_t s, int32_t gainLeft, int32_t gainRight) {
  const int32_t bias = (s >> 31) & 31;
  AddWrap(left[i], (s * gainLeft + bias) >> 5);
  if constexpr (kStereo) AddWrap(right[i], (s * gainRight + bias) >> 5);
}

template <bool kStereo, bool kInterpolate>
int32_t MixRun(const SteadyVoice& v, int32_t i, const int32_t end) {
  TrackState& r = *v.track;
  const SongModel& song = *v.song;
  const SampleInfo& info = song.samples[r.sample];
  ModuleWindow& window = *v.window;
  const bool looped = PlaysLooped(r, info);
  // Cached frames read points a and a + 1 below this limit: before the loop
  // end (the seam pairs loopEnd - 1 with loopStart) or before the sample's end.
  const int32_t limit = looped ? info.loopEnd : info.length;
  // The plain advance: position := direction x stepStart + position.
  const Real48 advance = Real48(r.direction) * r.stepStart;
  const double step = advance.value();
  const double stepSize = std::fabs(step);
  const bool forward = step >= 0.0;
  const int32_t gainLeft = v.gainLeft;
  const int32_t gainRight = v.gainRight;
  int32_t* const left = v.left;
  int32_t* const right = v.right;

  double p = r.position.value();
  if (!(p >= 1.0 && p < 2147483647.0)) return i;
  Binade bin = BinadeOf(p);
  double y = p + bin.offset;  // exact: both are multiples of the position's last bit

  CachedPoint cache[kCachePoints];
  int32_t base = 0;    // point a is cache entry a - base
  int32_t last = 0;    // entries 0 .. last - 1 hold a point and the rise to the next

  while (i < end) {
    p = y - bin.offset;
    int32_t a = static_cast<int32_t>(p);
    int32_t s;
    if (static_cast<uint32_t>(a - base) < static_cast<uint32_t>(last)) [[likely]] {
      // How many frames surely stay inside the cache and the binade? Every
      // advance moves by the step, give or take half a last bit.
      const double room = forward ? std::min(static_cast<double>(base + last) - p, bin.top - p)
                                  : std::min(p - static_cast<double>(base), p - bin.bottom);
      const double frames = std::floor(room / (stepSize + bin.unit)) - 2.0;
      const int32_t n = frames < static_cast<double>(end - i) ? static_cast<int32_t>(frames) : end - i;
      if (n > 0) {
        for (const int32_t stop = i + n; i < stop; ++i) {
          p = y - bin.offset;
          a = static_cast<int32_t>(p);
          AddFrame<kStereo>(left, right, i, CachedValue<kInterpolate>(cache[a - base], p, a), gainLeft, gainRight);
          y += step;
        }
        continue;
      }
      s = CachedValue<kInterpolate>(cache[a - base], p, a);
    } else {
      // Where do points a and a + 1 lie? Past the loop end they fold back by a
      // whole number of loop lengths, the same for every later point of the run.
      int32_t folded = a;
      int32_t shift = 0;
      if (looped && a >= info.loopEnd) {
        folded = FoldLoopIndex(a, info.loopStart, info.loopEnd);
        shift = a - folded;
      }
      if (folded + 1 < limit && stepSize <= kLargestCachedStep) {
        // Decode the points the rest of the block can reach, in the direction it moves.
        const double reach = stepSize * static_cast<double>(end - i) + 3.0;
        int32_t count = reach < kCachePoints ? static_cast<int32_t>(reach) : kCachePoints;
        int32_t first = folded;
        if (!forward) {
          const int32_t low = shift > 0 ? info.loopStart : 0;
          first = std::max(low, folded + 2 - count);
        }
        count = std::min(count, limit - first);
        double previous = ScaledPoint(info, window, first);
        for (int32_t k = 1; k < count; ++k) {
          const double next = ScaledPoint(info, window, first + k);
          cache[k - 1] = {previous, next - previous};
          previous = next;
        }
        base = shift + first;
        last = count - 1;
        continue;  // this frame again, from the cache
      }
      // The loop seam, the end of the sample, or a very large step: one frame
      // the ordinary way.
      r.position = Real48::FromExact(p);
      s = FetchSample(r, song, window, v.interpolationOn);
      if (r.sample == 0) {
        // The sample has ended: the frame adds nothing. The hold loop still
        // advances the position in that frame; the mixing loops do not.
        if (v.advanceOnEnd) {
          r.position = advance + r.position;
          ++i;
        }
        return i;
      }
    }

    AddFrame<kStereo>(left, right, i, s, gainLeft, gainRight);
    ++i;

    const double next = y + step;
    if (next > bin.low && next < bin.high) {
      y = next;
    } else {
      // Out of the binade: this one sum the ordinary way.
      const Real48 position = advance + Real48::FromExact(p);
      const double q = position.value();
      if (!(q >= 1.0 && q < 2147483647.0)) {
        r.position = position;
        return i;
      }
      bin = BinadeOf(q);
      y = q + bin.offset;
    }
  }
  r.position = Real48::FromExact(y - bin.offset);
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
