#include "mixer/level_oscillators.h"

#include "common/real48_fast.h"
#include "common/real48_sine.h"
#include "sequencer/effect_codes.h"
#include "sequencer/position_advance.h"

namespace kmx2 {
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

// The volume vibrato's gain for wave value w, clamped: the vibrato tops out
// at 254, like every volume an effect sets.
inline Real48 VolumeGain(const TrackState& r, Real48 w) {
  Real48 g = Real48(r.volumeBase) + (w - Real48(1)) * r.volumeDepth;
  if (g < Real48()) g = Real48();
  if (g > Real48(254)) g = Real48(254);
  return g;
}

inline Real48 VibratoPan(const TrackState& r, Real48 w) {
  Real48 q = Real48(r.panCentre) + w * r.panDepth;
  if (q < Real48()) q = Real48();
  if (q > Real48(255)) q = Real48(255);
  return q;
}

Real48 VolumeWave(uint8_t shape, Real48 x) {
  switch (shape) {
    case kSineWave: return Sin(x * Real48(2) * kPi);
    case kRampWave: return RampWave(x);
    case kSquareWave: return SquareWave(x);
    default: return Real48();  // no other shape is ever set up
  }
}

}  // namespace

Real48 StepVolumeVibrato(TrackState& r) {
  const Real48 g = VolumeGain(r, VolumeWave(r.volumeVibrato, r.volumePhase + kQuarter));
  r.volume = static_cast<uint8_t>(Trunc(g));
  r.volumePhase = r.volumePhase + r.volumePhaseStep;
  return g;
}

Real48 StepPanVibrato(TrackState& r) {
  const Real48 q = VibratoPan(r, Sin(r.panPhase * Real48(2) * kPi));
  r.pan = static_cast<uint8_t>(Trunc(q));
  r.panPhase = r.panPhase + r.panPhaseStep;
  return q;
}

namespace {

// The phases before each of `count` frames of an oscillator moving by `step`
// a frame (phases[k + 1] = phases[k] + step, the 6-byte sums); returns the
// phase after the last. A positive phase is carried in the grid of its binade
// (as the sample positions are): there one double sum is the 6-byte sum, and
// only a sum that leaves the binade is done the plain way.
Real48 PhasesAhead(Real48 phase, Real48 step, Real48* phases, int32_t count) {
  int32_t k = 0;
  while (k < count) {
    phases[k++] = phase;
    if (!(phase.value() > 0.0)) {
      phase = phase + step;
      continue;
    }
    const real48_fast::Binade bin = real48_fast::BinadeOf(phase.value());
    const double d = step.value();
    double y = phase.value() + bin.offset;  // exact
    double next = y + d;
    while (k < count && next > bin.low && next < bin.high) {
      y = next;
      phases[k++] = Real48::FromExact(y - bin.offset);
      next = y + d;
    }
    phase = next > bin.low && next < bin.high ? Real48::FromExact(next - bin.offset)
                                              : Real48::FromExact(y - bin.offset) + step;
  }
  return phase;
}

// RampWave and SquareWave of x >= 0 (below 2^31): the fraction x - Trunc(x)
// and the wave's sums and doublings of it are exact in doubles (each result
// has no more bits than x), so no 6-byte rounding is needed. A negative x
// takes the plain functions.
Real48 FastRampWave(Real48 x) {
  if (!(x.value() >= 0.0)) return RampWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  // 1 - 2f for the falling half: (0.5 - f) x 2 is exact and, as the 6-byte
  // operations give, +0 at f = 0.5.
  return Real48::FromExact(f < 0.5 ? f * 2.0 : (0.5 - f) * 2.0);
}

Real48 FastSquareWave(Real48 x) {
  if (!(x.value() >= 0.0)) return SquareWave(x);
  const double f = x.value() - static_cast<double>(static_cast<int32_t>(x.value()));
  return f < 0.5 ? Real48(1) : Real48(-1);
}

// The 6-byte reals of a table as doubles, two at a time.
static_assert(sizeof(Real48) == sizeof(double), "a 6-byte real is its double");
inline const double* Doubles(const Real48* x) { return reinterpret_cast<const double*>(x); }
inline double* Doubles(Real48* x) { return reinterpret_cast<double*>(x); }

// out[k] := f(in[k]) for 0 <= k < count, two frames at a time where `pair`
// gives the 6-byte results (false: an unsure lane, both done by f).
template <class One, class Pair>
void Pass(const Real48* in, Real48* out, int32_t count, One&& one, Pair&& pair) {
  int32_t k = 0;
#if defined(__SSE2__)
  for (; k + 1 < count; k += 2) {
    __m128d unsure = _mm_setzero_pd();
    const __m128d r = pair(_mm_loadu_pd(Doubles(in + k)), unsure);
    if (_mm_movemask_pd(unsure) == 0) [[likely]] {
      _mm_storeu_pd(Doubles(out + k), r);
    } else {
      out[k] = one(in[k]);
      out[k + 1] = one(in[k + 1]);
    }
  }
#else
  (void)pair;
#endif
  for (; k < count; ++k) out[k] = one(in[k]);
}

// The sine's angles x x 2 x pi of the phases (a quarter period ahead for
// the volume vibrato), then the sines.
void Sines(const Real48* phases, Real48* sines, int32_t count, bool quarterAhead) {
  if (quarterAhead) {
    Pass(phases, sines, count, [](Real48 x) { return (x + kQuarter) * Real48(2) * kPi; },
         [](__m128d x, __m128d& unsure) {
           using namespace real48_fast;
           const __m128d y = SumPair(x, _mm_set1_pd(0.25), unsure);
           return ProductPair(ProductPair(y, _mm_set1_pd(2.0), unsure, true), _mm_set1_pd(kPi.value()), unsure);
         });
  } else {
    Pass(phases, sines, count, [](Real48 x) { return x * Real48(2) * kPi; },
         [](__m128d x, __m128d& unsure) {
           using namespace real48_fast;
           return ProductPair(ProductPair(x, _mm_set1_pd(2.0), unsure, true), _mm_set1_pd(kPi.value()), unsure);
         });
  }
  SinMany(sines, sines, count);
}

#if defined(__SSE2__)
// x - Trunc(x) of two lanes, exact as in FastRampWave; a lane below 0 (or
// not below 2^31) is unsure.
inline __m128d PeriodFractionPair(__m128d x, __m128d& unsure) {
  const __m128d inRange = _mm_and_pd(_mm_cmpge_pd(x, _mm_setzero_pd()), _mm_cmplt_pd(x, _mm_set1_pd(0x1p31)));
  unsure = _mm_or_pd(unsure, _mm_cmpeq_pd(inRange, _mm_setzero_pd()));
  const __m128d safe = _mm_and_pd(x, inRange);  // no conversion of a value out of range
  return _mm_sub_pd(safe, _mm_cvtepi32_pd(_mm_cvttpd_epi32(safe)));
}

// Clamped to lo .. hi (lo >= 0): as the comparisons do, a zero stays +0.
inline __m128d ClampPair(__m128d x, double lo, double hi) {
  return _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(lo)), _mm_set1_pd(hi));
}
#endif

}  // namespace

void VolumeVibratoAhead(TrackState& r, Real48* gains, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.volumePhase;
    return;
  }
  // Pass by pass (phases, waves, gains): the frames of a pass do not wait
  // for one another.
  r.volumePhase = PhasesAhead(r.volumePhase, r.volumePhaseStep, phases, count);
  phases[count] = r.volumePhase;
  switch (r.volumeVibrato) {
    case kSineWave: Sines(phases, gains, count, true); break;
    case kRampWave:
      Pass(phases, gains, count, [](Real48 x) { return FastRampWave(x + kQuarter); },
           [](__m128d x, __m128d& unsure) {
             const __m128d f = PeriodFractionPair(real48_fast::SumPair(x, _mm_set1_pd(0.25), unsure), unsure);
             const __m128d rising = _mm_cmplt_pd(f, _mm_set1_pd(0.5));
             const __m128d falling = _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(0.5), f), _mm_set1_pd(2.0));
             return _mm_or_pd(_mm_and_pd(rising, _mm_add_pd(f, f)), _mm_andnot_pd(rising, falling));
           });
      break;
    case kSquareWave:
      Pass(phases, gains, count, [](Real48 x) { return FastSquareWave(x + kQuarter); },
           [](__m128d x, __m128d& unsure) {
             const __m128d f = PeriodFractionPair(real48_fast::SumPair(x, _mm_set1_pd(0.25), unsure), unsure);
             const __m128d rising = _mm_cmplt_pd(f, _mm_set1_pd(0.5));
             return _mm_or_pd(_mm_and_pd(rising, _mm_set1_pd(1.0)), _mm_andnot_pd(rising, _mm_set1_pd(-1.0)));
           });
      break;
    default:
      for (int32_t k = 0; k < count; ++k) gains[k] = Real48();
      break;
  }
  const TrackState& t = r;
  Pass(gains, gains, count, [&t](Real48 w) { return VolumeGain(t, w); },
       [base = double(r.volumeBase), depth = r.volumeDepth.value(),
        exact = real48_fast::HasShortSignificand(r.volumeDepth.value())](__m128d w, __m128d& unsure) {
         using namespace real48_fast;
         const __m128d a = SumPair(w, _mm_set1_pd(-1.0), unsure);
         const __m128d b = ProductPair(a, _mm_set1_pd(depth), unsure, exact);
         return ClampPair(SumPair(_mm_set1_pd(base), b, unsure), 0.0, 254.0);
       });
  r.volume = static_cast<uint8_t>(Trunc(gains[count - 1]));
}

void PanVibratoAhead(TrackState& r, Real48* pans, Real48* complements, Real48* phases, int32_t count) {
  if (count <= 0) {
    phases[0] = r.panPhase;
    return;
  }
  r.panPhase = PhasesAhead(r.panPhase, r.panPhaseStep, phases, count);
  phases[count] = r.panPhase;
  Sines(phases, pans, count, false);
  const TrackState& t = r;
  Pass(pans, pans, count, [&t](Real48 w) { return VibratoPan(t, w); },
       [centre = double(r.panCentre), depth = r.panDepth.value(),
        exact = real48_fast::HasShortSignificand(r.panDepth.value())](__m128d w, __m128d& unsure) {
         using namespace real48_fast;
         const __m128d b = ProductPair(w, _mm_set1_pd(depth), unsure, exact);
         return ClampPair(SumPair(_mm_set1_pd(centre), b, unsure), 0.0, 255.0);
       });
  PanComplements(pans, complements, count);
  r.pan = static_cast<uint8_t>(Trunc(pans[count - 1]));
}

void PanComplements(const Real48* pans, Real48* complements, int32_t count) {
  Pass(pans, complements, count, [](Real48 q) { return Real48(255) - q; },
       [](__m128d q, __m128d& unsure) {
         return real48_fast::SumPair(_mm_set1_pd(255.0), _mm_xor_pd(q, _mm_set1_pd(-0.0)), unsure);
       });
}

}  // namespace kmx2
