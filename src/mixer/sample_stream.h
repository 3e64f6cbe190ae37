#pragma once
// Reading a sample along positions that move frame by frame, fast and with
// the results of the 6-byte arithmetic: the position carried in the 6-byte
// real's own grid, and the points ahead decoded into a small cache. Used by
// the mixer's fast loops (voice runs, fading notes).
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/real48.h"
#include "common/real48_fast.h"
#include "mixer/sample_fetch.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

using real48_fast::Binade;
using real48_fast::BinadeOf;

// Positions the fast loops take on: at least 1 (the interpolation weights are
// then exact 6-byte values) and with point a + 1 inside the 32-bit range.
inline bool InFastRange(double position) { return position >= 1.0 && position < 2147483647.0; }

// A point's value (8-bit points times 256) and the rise to the next point,
// side by side so that one load fetches both.
struct CachedPoint {
  double value;
  double rise;
};

// The fetch's value at position p >= 1 between point a (value va) and the
// next one (va + rise), as an integer held in a double.
template <bool kInterpolate>
inline double CachedValue(double va, double rise, double p, int32_t a) {
  if constexpr (!kInterpolate) {
    return va;
  } else {
    return real48_fast::Interpolate(va, rise, p, a);
  }
}

// The decoded points ahead of a voice whose position moves by at most `step`
// a frame (its sign: the direction).
class PointCache {
 public:
  static constexpr int32_t kPoints = 512;  // 8 KB on the stack of a mixing thread

  PointCache(const SampleInfo& info, bool looped, ModuleWindow& window, double step)
      : info_(info), window_(window), looped_(looped), step_(step), stepSize_(std::fabs(step)) {}

  // Point a and the rise to a + 1 are cached.
  bool Holds(int32_t a) const { return static_cast<uint32_t>(a - base_) < static_cast<uint32_t>(last_); }
  // Entry a - base(): point a's value (8-bit points times 256) and the rise
  // to the next point, so that the mix of a frame is one product and one sum.
  int32_t base() const { return base_; }
  const CachedPoint* entries() const { return entries_; }

  // Decodes the points from a on, as far as `frames` more frames can reach.
  // False where a's pair cannot be cached: at the loop seam (loopEnd - 1 is
  // paired with loopStart), at the sample's end, or for a very large step.
  bool Fill(int32_t a, int32_t frames);

  // How many frames from position p on surely read cached points and keep
  // every advance inside the binade (each advance moves by the step, give or
  // take half a last bit). p's point must be cached.
  int32_t FramesAhead(double p, const Binade& bin, int32_t frames) const {
    const double room = step_ >= 0.0 ? std::fmin(static_cast<double>(base_ + last_) - p, bin.top - p)
                                     : std::fmin(p - static_cast<double>(base_), p - bin.bottom);
    const double ahead = std::floor(room / (stepSize_ + bin.unit)) - 2.0;
    return ahead < static_cast<double>(frames) ? (ahead > 0.0 ? static_cast<int32_t>(ahead) : 0) : frames;
  }

 private:
  template <bool kSixteenBit>
  void Decode(int32_t first, int32_t count);

  const SampleInfo& info_;
  ModuleWindow& window_;
  const bool looped_;
  const double step_;
  const double stepSize_;
  int32_t base_ = 0;  // point a is entry a - base_ (base_ includes the loop shift)
  int32_t last_ = 0;  // entries 0 .. last_ - 1 are valid
  alignas(16) CachedPoint entries_[kPoints];
};

// How the positions of a pair of frames i, i + 1 move, in the offset form
// y of the binade: by one grid step d each (a fixed advance), or by the
// steps of a table worked out ahead (frame k's step at steps[k - first]; the
// table has two entries more than its frames, so that looking one pair
// ahead stays inside it).
struct FixedMoves {
  double d;
  double Second(double y, int32_t) const { return y + d; }
  double Past(double y, int32_t) const { return y + 2.0 * d; }
#if defined(__SSE2__)
  __m128d Start(double y, int32_t) const { return _mm_set_pd(y + d, y); }
  __m128d Next(__m128d ys, int32_t) const { return _mm_add_pd(ys, _mm_set1_pd(2.0 * d)); }
#endif
};
struct TableMoves {
  const Real48* steps;
  int32_t first;
  double Step(int32_t i) const { return steps[i - first].value(); }
  double Second(double y, int32_t i) const { return y + Step(i); }
  double Past(double y, int32_t i) const { return (y + Step(i)) + Step(i + 1); }
#if defined(__SSE2__)
  __m128d Start(double y, int32_t i) const { return _mm_set_pd(y + Step(i), y); }
  // Frames i + 2 and i + 3 from frame i + 1 on.
  __m128d Next(__m128d ys, int32_t i) const {
    const double y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(ys, ys)) + Step(i + 1);
    return _mm_set_pd(y2 + Step(i + 2), y2);
  }
#endif
};

// Frames i, i + 1, ... two at a time, below `stop`, at positions y - offset
// that move as `moves` says; returns the first frame not mixed (at most one
// short of stop). The cached points of every frame are at hand.
template <bool kInterpolate, class Mix, class Moves>
inline int32_t PairedFrames(const CachedPoint* entries, int32_t base, double offset, const Moves& moves, double& y,
                            const Mix& mix, int32_t i, const int32_t stop) {
#if defined(__SSE2__)
  if constexpr (kInterpolate && Mix::kPacked) {
    // Both frames in one register: the same operations on two lanes.
    const __m128d offsets = _mm_set1_pd(offset);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d nearLimit = _mm_set1_pd(0.5 - real48_fast::kInterpolationSlack);
    __m128d ys = moves.Start(y, i);
    for (; i + 1 < stop; i += 2) {
      const __m128d p = _mm_sub_pd(ys, offsets);
      const __m128i a = _mm_cvttpd_epi32(p);
      const __m128d f = _mm_sub_pd(p, _mm_cvtepi32_pd(a));
      const int32_t a0 = _mm_cvtsi128_si32(a);
      const int32_t a1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(a, 1));
      const __m128d c0 = _mm_load_pd(&entries[a0 - base].value);
      const __m128d c1 = _mm_load_pd(&entries[a1 - base].value);
      const __m128d moved = _mm_mul_pd(_mm_unpackhi_pd(c0, c1), f);
      const __m128d t = _mm_add_pd(_mm_unpacklo_pd(c0, c1), moved);
      __m128d s = _mm_cvtepi32_pd(_mm_cvttpd_epi32(t));
      const __m128d e = _mm_and_pd(_mm_sub_pd(_mm_and_pd(_mm_sub_pd(t, s), magnitude), half), magnitude);
      // A frame on a point or between equal points is the point itself.
      const __m128d near = _mm_and_pd(_mm_cmpgt_pd(e, nearLimit), _mm_cmpneq_pd(moved, _mm_setzero_pd()));
      if (_mm_movemask_pd(near) != 0) [[unlikely]] {
        const CachedPoint& e0 = entries[a0 - base];
        const CachedPoint& e1 = entries[a1 - base];
        s = _mm_set_pd(CachedValue<true>(e1.value, e1.rise, _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)), a1),
                       CachedValue<true>(e0.value, e0.rise, _mm_cvtsd_f64(p), a0));
      }
      mix.AddPacked(i, s);
      ys = moves.Next(ys, i);
    }
    y = _mm_cvtsd_f64(ys);
    return i;
  }
#endif
  for (; i + 1 < stop; i += 2) {
    const double p0 = y - offset;
    const double p1 = moves.Second(y, i) - offset;
    const int32_t a0 = static_cast<int32_t>(p0);
    const int32_t a1 = static_cast<int32_t>(p1);
    const CachedPoint& c0 = entries[a0 - base];
    const CachedPoint& c1 = entries[a1 - base];
    double s0, s1;
    if constexpr (kInterpolate) {
      const double m0 = c0.rise * (p0 - static_cast<double>(a0));
      const double m1 = c1.rise * (p1 - static_cast<double>(a1));
      const double t0 = c0.value + m0;
      const double t1 = c1.value + m1;
      s0 = static_cast<double>(static_cast<int32_t>(t0));
      s1 = static_cast<double>(static_cast<int32_t>(t1));
      using real48_fast::kInterpolationSlack;
      using real48_fast::WithinSlackOfInteger;
      // Both frames tested without a branch between them.
      const bool near0 = WithinSlackOfInteger(t0, s0, kInterpolationSlack);
      const bool near1 = WithinSlackOfInteger(t1, s1, kInterpolationSlack);
      if ((near0 & (m0 != 0.0)) | (near1 & (m1 != 0.0))) [[unlikely]] {
        s0 = CachedValue<true>(c0.value, c0.rise, p0, a0);
        s1 = CachedValue<true>(c1.value, c1.rise, p1, a1);
      }
    } else {
      s0 = c0.value;
      s1 = c1.value;
    }
    mix.Add(i, s0);
    mix.Add(i + 1, s1);
    y = moves.Past(y, i);
  }
  return i;
}

// How the position moves after each frame: by one fixed 6-byte value (the
// plain advance, a fade), or by the gliding step of the frame.
struct FixedAdvance {
  static constexpr bool kFixed = true;
  Real48 step;
  Real48 At(int32_t) const { return step; }
  double Largest() const { return std::fabs(step.value()); }
  bool Forward() const { return step.value() >= 0.0; }
};

// The steps of frames first, first + 1, ... worked out ahead (a glide, a note
// vibrato, an arpeggio): frame i's at steps[i - first]; the table holds one
// entry more than its frames (see TableMoves). `largest` bounds their
// magnitudes; `forward`: none is negative.
struct TableAdvance {
  static constexpr bool kFixed = false;
  const Real48* steps;
  int32_t first;
  double largest;
  bool forward;
  Real48 At(int32_t i) const { return steps[i - first]; }
  double Largest() const { return largest; }
  bool Forward() const { return forward; }
};

// Frames first, first + 1, ... of a voice that reads `work`'s sample at its
// position and then moves the position by advance.At(frame) (position :=
// position + that), each frame's value handed to mix.Add(frame, value).
// Stops at `end`; after a frame whose advance leaves the fast range (the
// frame is done); or at a frame in which the sample ends (`work.sample` is
// then 0, the frame added nothing and the position did not move). Returns
// where it stopped.
template <bool kInterpolate, class Mix, class Advance>
int32_t StreamFrames(TrackState& work, const SongModel& song, ModuleWindow& window, const Advance advance,
                     const Mix mix, int32_t i, const int32_t end) {
  const SampleInfo& info = song.samples[work.sample];
  double p = work.position.value();
  if (!InFastRange(p)) return i;
  Binade bin = BinadeOf(p);
  double y = p + bin.offset;  // exact: both are multiples of the position's last bit
  // The cache looks ahead in the direction of travel, as far as the largest step reaches.
  PointCache cache(info, PlaysLooped(work, info), window,
                   advance.Forward() ? advance.Largest() : -advance.Largest());

  while (i < end) {
    p = y - bin.offset;
    int32_t a = static_cast<int32_t>(p);
    double s;
    if (cache.Holds(a)) [[likely]] {
      // Copies in locals: the buffer stores cannot touch them, so they stay in registers.
      const CachedPoint* const entries = cache.entries();
      const int32_t base = cache.base();
      const int32_t n = cache.FramesAhead(p, bin, end - i);
      if (n > 0) {
        const double offset = bin.offset;
        const int32_t stop = i + n;
        if constexpr (Advance::kFixed) {
          // Inside a binade every advance adds the same multiple of the last
          // bit, D = step rounded to the grid (unless the step lies exactly
          // halfway between two grid points: then the rounding to even depends
          // on the position). Two frames at a time then need no second sum.
          const double step = advance.step.value();
          const double d = (y + step) - y;
          if (d == ((y + bin.unit) + step) - (y + bin.unit)) {
            i = PairedFrames<kInterpolate>(entries, base, offset, FixedMoves{d}, y, mix, i, stop);
          }
        } else {
          // Inside the binade each sum of a step is exact as it stands.
          i = PairedFrames<kInterpolate>(entries, base, offset, TableMoves{advance.steps, advance.first}, y, mix, i,
                                         stop);
        }
        for (; i < stop; ++i) {
          p = y - offset;
          a = static_cast<int32_t>(p);
          const CachedPoint& c = entries[a - base];
          mix.Add(i, CachedValue<kInterpolate>(c.value, c.rise, p, a));
          y += advance.At(i).value();
        }
        continue;
      }
      const CachedPoint& c = entries[a - base];
      s = CachedValue<kInterpolate>(c.value, c.rise, p, a);
    } else if (cache.Fill(a, end - i)) {
      continue;  // this frame again, from the cache
    } else {
      // The loop seam, the end of the sample, or a very large step: one frame
      // the ordinary way.
      work.position = Real48::FromExact(p);
      s = FetchSample(work, song, window, kInterpolate);
      if (work.sample == 0) return i;
    }
    mix.Add(i, s);
    const Real48 step = advance.At(i);
    ++i;
    const double next = y + step.value();
    if (next > bin.low && next < bin.high) {
      y = next;
    } else {
      // Out of the binade: this one sum the ordinary way.
      const Real48 position = Real48::FromExact(p) + step;
      if (!InFastRange(position.value())) {
        work.position = position;
        return i;
      }
      bin = BinadeOf(position.value());
      y = position.value() + bin.offset;
    }
  }
  work.position = Real48::FromExact(y - bin.offset);
  return i;
}

}  // namespace kmx2
