#pragma once
// Reading a sample along positions that move frame by frame, fast and with
// the results of the 6-byte arithmetic: the position carried in the 6-byte
// real's own grid, and the points ahead decoded into a small cache. Used by
// the mixer's fast loops (voice runs, fading notes).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

using lanes::Lanes;
using lanes::Mask;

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

// How the positions of frames i, i + 1, ... move, in the offset form y of
// the binade: by one grid step d each (a fixed advance), or by the steps of
// a table worked out ahead (frame k's step at steps[k - first]; the table
// has two entries more than its frames, so that looking one pair ahead
// stays inside it). Start<N>, Next<N> and After<N> give N frames' positions
// at once: those of frames i .. i + N - 1, of the N after them, and frame
// i + N's alone.
struct FixedMoves {
  static constexpr bool kFixedStep = true;
  double d;
  double Second(double y, int32_t) const { return y + d; }
  double Past(double y, int32_t) const { return y + 2.0 * d; }
  template <int N>
  Lanes<N> Start(double y, int32_t) const {
    if constexpr (N == 2) return lanes::Of(y, y + d);
    else return lanes::Of(y, y + d, y + 2.0 * d, (y + d) + 2.0 * d);
  }
  // (The next N from these add N d, which LaneFrames keeps in a register.)
  template <int N>
  double After(Lanes<N> ys, int32_t) const {
    return lanes::Lane0(ys) + static_cast<double>(N) * d;
  }
};
struct TableMoves {
  static constexpr bool kFixedStep = false;
  const Real48* steps;
  int32_t first;
  // The binade's offset and half its last bit u, for the four-frame sums:
  // a step rounded to the grid, (offset + s) - offset, is what y + s adds
  // to any y of the binade, unless s lies exactly halfway between two grid
  // points (then the evenness of y decides). Rounded steps add exactly, so
  // four frames' positions are y plus prefix sums, without a chain of sums.
  double offset = 0.0;
  double halfUnit = 0.0;
  double Step(int32_t i) const { return steps[i - first].value(); }
  double Second(double y, int32_t i) const { return y + Step(i); }
  double Past(double y, int32_t i) const { return (y + Step(i)) + Step(i + 1); }
  // Two lanes chain their sums; four add prefix sums of rounded steps.
  template <int N>
  Lanes<N> Start(double y, int32_t i) const {
    if constexpr (N == 2) {
      return lanes::Of(y, y + Step(i));
    } else {
      Lanes<N> r;
      if (!Rounded(i, r)) return Chain<N>(y, i);
      return lanes::Broadcast<N>(y) + lanes::ShiftUp<1>(Prefix(r));
    }
  }
  // Frames i + N .. i + 2N - 1 from frames i .. i + N - 1 (only while frame
  // i + 2N - 1 is to be mixed: the steps up to i + 2N - 2 are in the table).
  template <int N>
  Lanes<N> Next(Lanes<N> ys, int32_t i) const {
    if constexpr (N == 2) {
      const double y2 = lanes::LastLane(ys) + Step(i + 1);
      return lanes::Of(y2, y2 + Step(i + 2));
    } else {
      Lanes<N> r;
      if (!Rounded(i + 3, r)) return Chain<N>(lanes::LastLane(ys) + Step(i + 3), i + 4);
      return lanes::SpreadLast(ys) + Prefix(r);
    }
  }
  template <int N>
  double After(Lanes<N> ys, int32_t i) const {
    return lanes::LastLane(ys) + Step(i + N - 1);
  }

 private:
  // (Templates of the four lanes alone, compiled only where they are used.)
  // Steps k .. k + 3 rounded to the grid in `r`; false when one is a tie.
  template <int N>
  bool Rounded(int32_t k, Lanes<N>& rounded) const {
    const Lanes<N> s = lanes::Load<N>(steps + (k - first));
    const Lanes<N> o = lanes::Broadcast<N>(offset);
    rounded = (o + s) - o;
    return !lanes::Any(lanes::Equal(lanes::Magnitude(s - rounded), lanes::Broadcast<N>(halfUnit)));
  }
  // r0, r0 + r1, r0 + r1 + r2, r0 + ... + r3 (exact: multiples of u, far
  // fewer than 2^53 of them).
  template <int N>
  static Lanes<N> Prefix(Lanes<N> rounded) {
    const Lanes<N> r = rounded + lanes::ShiftUp<1>(rounded);
    return r + lanes::ShiftUp<2>(r);
  }
  // The sums one after the other, as the frames take them (each rounds).
  template <int N>
  Lanes<N> Chain(double y, int32_t i) const {
    const double y1 = y + Step(i);
    const double y2 = y1 + Step(i + 1);
    return lanes::Of(y, y1, y2, y2 + Step(i + 2));
  }
};
static_assert(sizeof(Real48) == sizeof(double), "a table of steps reads as doubles");

// The cached point of each lane and the one after it: values and nexts.
template <int N>
inline void PairsAt(const double* const (&c)[N], Lanes<N>& values, Lanes<N>& nexts) {
  lanes::LoadPairsAt<N>(c, values, nexts);
}

// The cached points at positions p (point a of each lane its truncation).
template <int N>
inline void PointsAt(Lanes<N> p, const double* points, int32_t base, const double* (&c)[N]) {
  lanes::PlacesAt<N>(points, lanes::Truncate(p), base, c);
}

// True when the fraction of every lane of `near` lies on the grid of an
// exact mix (MixIsExact): the truncation of those lanes stands.
template <int N>
inline bool FractionsOnExactGrid(Lanes<N> f, Mask<N> near) {
  const Lanes<N> scaled = f * real48_fast::kExactFractionGrid;
  return !lanes::Any(near & lanes::NotEqual(scaled, lanes::TruncateWhole(scaled)));
}

// Frames i, i + 1, ... N at a time, below `stop`, at positions y - offset
// that move as `moves` says; returns the first frame not mixed (at most
// N - 1 short of stop). The cached points of every frame are at hand.
// Kept out of line: inlined into StreamFrames, it leaves the mix's
// AddLanes out of line instead (a call per N frames).
template <int N, bool kInterpolate, class Mix, class Moves>
[[gnu::noinline]] int32_t LaneFrames(const double* points, int32_t base, double offset, const Moves& movesIn,
                                     double& y, const Mix& mixIn, int32_t i, const int32_t stop) {
  if (i + N - 1 >= stop) return i;
  // Copies in locals: the buffer stores cannot touch them, so they stay in registers.
  const Moves moves = movesIn;
  const Mix mix = mixIn;
  const Lanes<N> offsets = lanes::Broadcast<N>(offset);
  const Lanes<N> slack = lanes::Broadcast<N>(real48_fast::kInterpolationSlack);
  const char* const bytes = reinterpret_cast<const char*>(points);
  Lanes<N> ys = moves.template Start<N>(y, i);
  // A fixed advance moves y's bits by one whole number dz: y and offset lie
  // in one binade of the doubles, so y's bits minus the offset's are the
  // position in its last bits u = 2^(k - 39), and the point's index is that
  // shifted right by 39 - k. Counted in integer registers, the indices reach
  // the loads without waiting for the vector arithmetic.
  const int shift = 39 - (real48_fast::ExponentOf(offset) - 13);
  uint64_t z = std::bit_cast<uint64_t>(y) - std::bit_cast<uint64_t>(offset);
  uint64_t dz = 0;
  Lanes<N> steps = lanes::Zero<N>();  // a fixed advance's N frames, kept in a register
  if constexpr (Moves::kFixedStep) {
    dz = std::bit_cast<uint64_t>(y + moves.d) - std::bit_cast<uint64_t>(y);
    steps = lanes::Broadcast<N>(static_cast<double>(N) * moves.d);
  }
  for (;;) {
    const Lanes<N> p = ys - offsets;
    const double* c[N];
    if constexpr (Moves::kFixedStep) {
      for (int k = 0; k < N; ++k) {
        const uint64_t lane = z + static_cast<uint64_t>(k) * dz;
        c[k] = reinterpret_cast<const double*>(bytes + 8 * (static_cast<int64_t>(lane >> shift) - base));
      }
      z += static_cast<uint64_t>(N) * dz;
    } else {
      PointsAt<N>(p, points, base, c);
    }
    Lanes<N> values, nexts;
    PairsAt<N>(c, values, nexts);
    Lanes<N> s;
    if constexpr (kInterpolate) {
      // p >= 1: truncation is the floor, and p minus it the exact fraction.
      const Lanes<N> f = p - lanes::TruncateWhole(p);
      const Lanes<N> moved = (nexts - values) * f;
      const Lanes<N> t = values + moved;
      s = lanes::TruncateWhole(t);
      // Within the slack of the nearest integer (the difference is exact)
      // after moving off the point: the 6-byte mix decides.
      const Mask<N> near = lanes::Less(lanes::Magnitude(t - lanes::NearestWhole(t)), slack) & lanes::NotZero(moved);
      if (lanes::Any(near) && !FractionsOnExactGrid(f, near)) [[unlikely]] {
        alignas(32) double ps[N];
        alignas(32) double ss[N];
        lanes::Store<N>(ps, p);
        for (int k = 0; k < N; ++k) {
          const int32_t a = static_cast<int32_t>(ps[k]);
          const double* e = points + (a - base);
          ss[k] = CachedValue<true>(e[0], e[1] - e[0], ps[k], a);
        }
        s = lanes::Load<N>(ss);
      }
    } else {
      s = values;
    }
    mix.template AddLanes<N>(i, s);
    if (i + 2 * N - 1 < stop) {
      if constexpr (Moves::kFixedStep) {
        ys = ys + steps;
      } else {
        ys = moves.template Next<N>(ys, i);
      }
      i += N;
    } else {
      y = moves.template After<N>(ys, i);
      i += N;
      break;
    }
  }
  return i;
}

// Frames i, i + 1, ... below `stop` in groups of the tier's widest lanes,
// then two at a time; returns the first frame not mixed (at most one short
// of stop).
template <bool kInterpolate, class Mix, class Moves>
inline int32_t PairedFrames(const double* points, int32_t base, double offset, const Moves& moves, double& y,
                            const Mix& mix, int32_t i, const int32_t stop) {
  if constexpr (lanes::kWidest > 2) i = LaneFrames<lanes::kWidest, kInterpolate>(points, base, offset, moves, y, mix, i, stop);
  if constexpr (kInterpolate) return LaneFrames<2, true>(points, base, offset, moves, y, mix, i, stop);
  // The plain fetch two frames at a time. (Only it runs here; the loop keeps
  // its interpolating form, which the compiler still builds: without it the
  // code around moved and the pan ramp's frames measured 5% slower.)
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
          moves.offset = offset;
          moves.halfUnit = 0.5 * bin.unit;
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
