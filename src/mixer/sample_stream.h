#pragma once
// Reading a sample along positions that move frame by frame, fast and with
// the results of the 6-byte arithmetic: the position carried in the 6-byte
// real's own grid, and the points ahead decoded into a small cache. Used by
// the mixer's fast loops (voice runs, fading notes).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/lanes.h"
#include "common/real48.h"
#include "common/real48_fast.h"
#include "common/wide_vectors.h"
#include "mixer/sample_fetch.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {
KMX2_TIER_BEGIN

using real48_fast::Binade;
using real48_fast::BinadeOf;

// Positions the fast loops take on: at least 1 (the interpolation weights are
// then exact 6-byte values) and with point a + 1 inside the 32-bit range.
inline bool InFastRange(double position) { return position >= 1.0 && position < 2147483647.0; }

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
  static constexpr int32_t kPoints = 1024;  // 8 KB on the stack of a mixing thread

  PointCache(const SampleInfo& info, bool looped, ModuleWindow& window, double step)
      : info_(info), window_(window), looped_(looped), step_(step), stepSize_(std::fabs(step)) {}

  // Point a and the one after it (as the fetch pairs them) are cached.
  bool Holds(int32_t a) const { return static_cast<uint32_t>(a - base_) < static_cast<uint32_t>(last_); }
  // Point a's value (8-bit points times 256) is points()[a - base()], the
  // value of the point after it (across a loop's seam: loopStart's) the next
  // one: one load fetches both.
  int32_t base() const { return base_; }
  const double* points() const { return points_; }

  // Decodes the points from a on, as far as `frames` more frames can reach
  // (forward through a loop, across its seam: loopEnd - 1 is paired with
  // loopStart). False where a's pair cannot be cached: at the sample's end,
  // backward at a loop's seam, in a loop that starts below point 0, or for a
  // very large step.
  bool Fill(int32_t a, int32_t frames);

  // How many frames from position p on surely read cached points and keep
  // every advance inside the binade (each advance moves by the step, give or
  // take half a last bit). p's point must be cached.
  // (Plain comparisons and a truncation: the library's fmin and floor are
  // calls where the build does not assume SSE4.1.)
  int32_t FramesAhead(double p, const Binade& bin, int32_t frames) const {
    const auto least = [](double x, double y) { return y < x ? y : x; };
    const double room = step_ >= 0.0 ? least(static_cast<double>(base_ + last_) - p, bin.top - p)
                                     : least(p - static_cast<double>(base_), p - bin.bottom);
    const double reach = room / (stepSize_ + bin.unit);
    // floor(reach) - 2 frames, at most `frames`, none below 3 (the
    // truncation is the floor there).
    if (!(reach >= 3.0)) return 0;
    if (reach >= static_cast<double>(frames) + 3.0) return frames;
    return std::min(static_cast<int32_t>(reach) - 2, frames);
  }

 private:
  // Points first .. first + count - 1 into out[0 .. count - 1].
  template <bool kSixteenBit>
  void Decode(int32_t first, int32_t count, double* out);
  // The `count` points a forward run reads from point `first` (inside the
  // loop or before it) on: after loopEnd - 1 comes loopStart.
  void DecodeThroughLoop(int32_t first, int32_t count);

  const SampleInfo& info_;
  ModuleWindow& window_;
  const bool looped_;
  const double step_;
  const double stepSize_;
  int32_t base_ = 0;  // point a is points_[a - base_] (base_ includes the loop shift)
  int32_t last_ = 0;  // points_[0 .. last_] are valid: pairs from 0 .. last_ - 1
  alignas(32) double points_[kPoints];
};

// How the positions of a pair of frames i, i + 1 move, in the offset form
// y of the binade: by one grid step d each (a fixed advance), or by the
// steps of a table worked out ahead (frame k's step at steps[k - first]; the
// table has two entries more than its frames, so that looking one pair
// ahead stays inside it).
struct FixedMoves {
  static constexpr bool kFixedStep = true;
  double d;
  double Second(double y, int32_t) const { return y + d; }
  double Past(double y, int32_t) const { return y + 2.0 * d; }
#if defined(__SSE2__)
  __m128d Start(double y, int32_t) const { return _mm_set_pd(y + d, y); }
  __m128d Next(__m128d ys, int32_t) const { return _mm_add_pd(ys, _mm_set1_pd(2.0 * d)); }
#endif
#if KMX2_TIER_AVX2
  // Frames i .. i + 3 from frame i's y; frame i + 4. (The next four from
  // these add 4 d, which FourFrames keeps in a register.)
  __m256d StartFour(double y, int32_t) const {
    return _mm256_set_pd((y + d) + 2.0 * d, y + 2.0 * d, y + d, y);
  }
  double AfterFour(__m256d ys, int32_t) const { return _mm256_cvtsd_f64(ys) + 4.0 * d; }
#endif
};
struct TableMoves {
  static constexpr bool kFixedStep = false;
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
#if KMX2_TIER_AVX2
  // The binade's offset and half its last bit u, for the four-frame sums:
  // a step rounded to the grid, (offset + s) - offset, is what y + s adds
  // to any y of the binade, unless s lies exactly halfway between two grid
  // points (then the evenness of y decides). Rounded steps add exactly, so
  // four frames' positions are y plus prefix sums, without a chain of sums.
  double offset = 0.0;
  double halfUnit = 0.0;
  // Steps k .. k + 3 rounded to the grid in `r`; false when one is a tie.
  bool RoundedFour(int32_t k, __m256d& r) const {
    const __m256d s = _mm256_loadu_pd(reinterpret_cast<const double*>(steps + (k - first)));
    const __m256d o = _mm256_set1_pd(offset);
    r = _mm256_sub_pd(_mm256_add_pd(o, s), o);
    const __m256d rest = _mm256_and_pd(_mm256_sub_pd(s, r), _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
    return _mm256_movemask_pd(_mm256_cmp_pd(rest, _mm256_set1_pd(halfUnit), _CMP_EQ_OQ)) == 0;
  }
  // r0, r0 + r1, r0 + r1 + r2, r0 + ... + r3 (exact: multiples of u, far
  // fewer than 2^53 of them).
  static __m256d Prefix(__m256d r) {
    r = _mm256_add_pd(r, _mm256_blend_pd(_mm256_permute4x64_pd(r, 0x90), _mm256_setzero_pd(), 0x1));
    return _mm256_add_pd(r, _mm256_blend_pd(_mm256_permute4x64_pd(r, 0x40), _mm256_setzero_pd(), 0x3));
  }
  // The sums one after the other, as the frames take them (each rounds).
  __m256d ChainFour(double y, int32_t i) const {
    const double y1 = y + Step(i);
    const double y2 = y1 + Step(i + 1);
    return _mm256_set_pd(y2 + Step(i + 2), y2, y1, y);
  }
  __m256d StartFour(double y, int32_t i) const {
    __m256d r;
    if (!RoundedFour(i, r)) return ChainFour(y, i);
    const __m256d before = _mm256_blend_pd(_mm256_permute4x64_pd(Prefix(r), 0x90), _mm256_setzero_pd(), 0x1);
    return _mm256_add_pd(_mm256_set1_pd(y), before);
  }
  static double Last(__m256d ys) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_extractf128_pd(ys, 1), _mm256_extractf128_pd(ys, 1)));
  }
  // Frames i + 4 .. i + 7 from frames i .. i + 3 (only while frame i + 7 is
  // to be mixed: the steps up to i + 6 are in the table).
  __m256d NextFour(__m256d ys, int32_t i) const {
    __m256d r;
    if (!RoundedFour(i + 3, r)) return ChainFour(Last(ys) + Step(i + 3), i + 4);
    return _mm256_add_pd(_mm256_permute4x64_pd(ys, 0xFF), Prefix(r));
  }
  double AfterFour(__m256d ys, int32_t i) const { return Last(ys) + Step(i + 3); }
#endif
};
static_assert(sizeof(Real48) == sizeof(double), "a table of steps reads as doubles");

#if KMX2_TIER_AVX2
// True when the fraction of every lane of `near` lies on the grid of an
// exact mix (MixIsExact): the truncation of those lanes stands.
inline bool FractionsOnExactGrid(__m256d f, __m256d near) {
  const __m256d scaled = _mm256_mul_pd(f, _mm256_set1_pd(real48_fast::kExactFractionGrid));
  const __m256d offGrid =
      _mm256_cmp_pd(scaled, _mm256_round_pd(scaled, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), _CMP_NEQ_OQ);
  return _mm256_movemask_pd(_mm256_and_pd(near, offGrid)) == 0;
}

// PairedFrames four frames at a time (AVX2), the same operations on four
// lanes; returns the first frame not mixed (at most three short of stop).
// Kept out of line: inlined into StreamFrames, it leaves the mix's AddFour
// out of line instead (a call per four frames).
template <bool kInterpolate, class Mix, class Moves>
[[gnu::noinline]] int32_t FourFrames(const double* points, int32_t base, double offset, const Moves& movesIn, double& y,
                             const Mix& mixIn, int32_t i, const int32_t stop) {
  if (i + 3 >= stop) return i;
  // Copies in locals: the buffer stores cannot touch them, so they stay in registers.
  const Moves moves = movesIn;
  const Mix mix = mixIn;
  const __m256d offsets = _mm256_set1_pd(offset);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d slack = _mm256_set1_pd(real48_fast::kInterpolationSlack);
  const char* const bytes = reinterpret_cast<const char*>(points);
  __m256d ys = moves.StartFour(y, i);
  // A fixed advance moves y's bits by one whole number dz: y and offset lie
  // in one binade of the doubles, so y's bits minus the offset's are the
  // position in its last bits u = 2^(k - 39), and the point's index is that
  // shifted right by 39 - k. Counted in integer registers, the indices reach
  // the loads without waiting for the vector arithmetic.
  const int shift = 39 - (real48_fast::ExponentOf(offset) - 13);
  uint64_t z = std::bit_cast<uint64_t>(y) - std::bit_cast<uint64_t>(offset);
  uint64_t dz = 0;
  __m256d fourSteps = _mm256_setzero_pd();  // a fixed advance's four frames, kept in a register
  if constexpr (Moves::kFixedStep) {
    dz = std::bit_cast<uint64_t>(y + moves.d) - std::bit_cast<uint64_t>(y);
    fourSteps = _mm256_set1_pd(4.0 * moves.d);
  }
  for (;;) {
    const __m256d p = _mm256_sub_pd(ys, offsets);
    const double* c0;
    const double* c1;
    const double* c2;
    const double* c3;
    if constexpr (Moves::kFixedStep) {
      const auto at = [&](uint64_t lane) {
        return reinterpret_cast<const double*>(bytes + 8 * (static_cast<int64_t>(lane >> shift) - base));
      };
      c0 = at(z);
      c1 = at(z + dz);
      c2 = at(z + 2 * dz);
      c3 = at(z + 3 * dz);
      z += 4 * dz;
    } else {
      const __m128i a = _mm256_cvttpd_epi32(p);
      // The points' byte offsets, two to a 64-bit register.
      const __m128i at = _mm_slli_epi32(_mm_sub_epi32(a, _mm_set1_epi32(base)), 3);
      const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(at));
      const uint64_t at23 = static_cast<uint64_t>(_mm_extract_epi64(at, 1));
      c0 = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at01));
      c1 = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at01 >> 32));
      c2 = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at23));
      c3 = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at23 >> 32));
    }
    // A point and the next of frames i and i + 2 in one register, of i + 1 and i + 3 in another.
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(c0)), _mm_loadu_pd(c2), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(c1)), _mm_loadu_pd(c3), 1);
    const __m256d values = _mm256_unpacklo_pd(even, odd);
    __m256d s;
    if constexpr (kInterpolate) {
      // p >= 1: truncation is the floor, and p minus it the exact fraction.
      const __m256d f = _mm256_sub_pd(p, _mm256_round_pd(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
      const __m256d moved = _mm256_mul_pd(_mm256_sub_pd(_mm256_unpackhi_pd(even, odd), values), f);
      const __m256d t = _mm256_add_pd(values, moved);
      s = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      // Within the slack of the nearest integer (the difference is exact)
      // after moving off the point: the 6-byte mix decides.
      const __m256d nearest = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      const __m256d off = _mm256_and_pd(_mm256_sub_pd(t, nearest), magnitude);
      const __m256d near = _mm256_and_pd(_mm256_cmp_pd(off, slack, _CMP_LT_OQ),
                                         _mm256_cmp_pd(moved, _mm256_setzero_pd(), _CMP_NEQ_OQ));
      if (_mm256_movemask_pd(near) != 0 && !FractionsOnExactGrid(f, near)) [[unlikely]] {
        alignas(32) double ps[4];
        alignas(32) double ss[4];
        _mm256_store_pd(ps, p);
        for (int k = 0; k < 4; ++k) {
          const int32_t a = static_cast<int32_t>(ps[k]);
          const double* c = points + (a - base);
          ss[k] = CachedValue<true>(c[0], c[1] - c[0], ps[k], a);
        }
        s = _mm256_load_pd(ss);
      }
    } else {
      s = values;
    }
    mix.template AddLanes<4>(i, lanes::Lanes<4>{s});
    if (i + 7 < stop) {
      if constexpr (Moves::kFixedStep) {
        ys = _mm256_add_pd(ys, fourSteps);
      } else {
        ys = moves.NextFour(ys, i);
      }
      i += 4;
    } else {
      y = moves.AfterFour(ys, i);
      i += 4;
      break;
    }
  }
  return i;
}
#endif

// Frames i, i + 1, ... two at a time, below `stop`, at positions y - offset
// that move as `moves` says; returns the first frame not mixed (at most one
// short of stop). The cached points of every frame are at hand.
template <bool kInterpolate, class Mix, class Moves>
inline int32_t PairedFrames(const double* points, int32_t base, double offset, const Moves& moves, double& y,
                            const Mix& mix, int32_t i, const int32_t stop) {
#if KMX2_TIER_AVX2
  i = FourFrames<kInterpolate>(points, base, offset, moves, y, mix, i, stop);
#endif
#if defined(__SSE2__)
  if constexpr (kInterpolate) {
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
      const __m128d c0 = _mm_loadu_pd(points + (a0 - base));
      const __m128d c1 = _mm_loadu_pd(points + (a1 - base));
      const __m128d values = _mm_unpacklo_pd(c0, c1);
      const __m128d moved = _mm_mul_pd(_mm_sub_pd(_mm_unpackhi_pd(c0, c1), values), f);
      const __m128d t = _mm_add_pd(values, moved);
      __m128d s = _mm_cvtepi32_pd(_mm_cvttpd_epi32(t));
      const __m128d e = _mm_and_pd(_mm_sub_pd(_mm_and_pd(_mm_sub_pd(t, s), magnitude), half), magnitude);
      // A frame on a point or between equal points is the point itself.
      const __m128d near = _mm_and_pd(_mm_cmpgt_pd(e, nearLimit), _mm_cmpneq_pd(moved, _mm_setzero_pd()));
      if (_mm_movemask_pd(near) != 0) [[unlikely]] {
        const double* e0 = points + (a0 - base);
        const double* e1 = points + (a1 - base);
        s = _mm_set_pd(CachedValue<true>(e1[0], e1[1] - e1[0], _mm_cvtsd_f64(_mm_unpackhi_pd(p, p)), a1),
                       CachedValue<true>(e0[0], e0[1] - e0[0], _mm_cvtsd_f64(p), a0));
      }
      mix.template AddLanes<2>(i, lanes::Lanes<2>{s});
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
    const double* c0 = points + (a0 - base);
    const double* c1 = points + (a1 - base);
    double s0, s1;
    if constexpr (kInterpolate) {
      const double m0 = (c0[1] - c0[0]) * (p0 - static_cast<double>(a0));
      const double m1 = (c1[1] - c1[0]) * (p1 - static_cast<double>(a1));
      const double t0 = c0[0] + m0;
      const double t1 = c1[0] + m1;
      s0 = static_cast<double>(static_cast<int32_t>(t0));
      s1 = static_cast<double>(static_cast<int32_t>(t1));
      using real48_fast::kInterpolationSlack;
      using real48_fast::WithinSlackOfInteger;
      // Both frames tested without a branch between them.
      const bool near0 = WithinSlackOfInteger(t0, s0, kInterpolationSlack);
      const bool near1 = WithinSlackOfInteger(t1, s1, kInterpolationSlack);
      if ((near0 & (m0 != 0.0)) | (near1 & (m1 != 0.0))) [[unlikely]] {
        s0 = CachedValue<true>(c0[0], c0[1] - c0[0], p0, a0);
        s1 = CachedValue<true>(c1[0], c1[1] - c1[0], p1, a1);
      }
    } else {
      s0 = c0[0];
      s1 = c1[0];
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
      const double* const points = cache.points();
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
            i = PairedFrames<kInterpolate>(points, base, offset, FixedMoves{d}, y, mix, i, stop);
          }
        } else {
          // Inside the binade each sum of a step is exact as it stands.
          TableMoves moves{advance.steps, advance.first};
#if KMX2_TIER_AVX2
          moves.offset = offset;
          moves.halfUnit = 0.5 * bin.unit;
#endif
          i = PairedFrames<kInterpolate>(points, base, offset, moves, y, mix, i, stop);
        }
        for (; i < stop; ++i) {
          p = y - offset;
          a = static_cast<int32_t>(p);
          const double* c = points + (a - base);
          mix.Add(i, CachedValue<kInterpolate>(c[0], c[1] - c[0], p, a));
          y += advance.At(i).value();
        }
        continue;
      }
      const double* c = points + (a - base);
      s = CachedValue<kInterpolate>(c[0], c[1] - c[0], p, a);
    } else if (cache.Fill(a, end - i)) {
      continue;  // this frame again, from the cache
    } else {
      // The end of the sample, a seam passed backward, or a very large step:
      // one frame the ordinary way.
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

KMX2_TIER_END
}  // namespace kmx2
