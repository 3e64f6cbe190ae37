#include "sequencer/vibrato_ahead.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/real48_sine.h"
#include "common/real48_fast.h"
#include "sequencer/effect_codes.h"
#include "sequencer/note_step.h"

namespace kmx2 {
namespace {

// Bounds of the vibrato this way takes (every effect sets it up far inside
// them): phases from 0 below kPhaseLimit moved by steps from 0 below
// kPhaseStepLimit stay far below the 32-bit range of Trunc; a depth and a
// centre below kSwingLimit in magnitude keep the note's products and sums
// far from overflow.
constexpr double kPhaseLimit = 0x1p30;
constexpr double kPhaseStepLimit = 0x1p10;
constexpr double kSwingLimit = 0x1p20;
// Frames worked out at a time.
constexpr int kPiece = 64;

// 2^e for the exponents of a phase's binade (far inside the double's range).
inline double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

// phases[k] := the phase of frame k, the phase moved by k steps one rounded
// sum at a time; returns the phase after the n frames (phase, step >= 0).
// Inside one binade [2^e, 2^(e+1)) the 6-byte real's last bit is
// u = 2^(e - 39), and a phase there is a multiple of u: phase + step
// rounds to phase + g, g the step rounded to a multiple of u, unless the
// step lies exactly halfway between two multiples (then the phase's last bit
// decides). So the phases of a binade are phase + k g, exact sums; the sum
// that reaches the binade's top is left to the operator.
Real48 Phases(Real48 phase, Real48 step, double* phases, int n) {
  const double s = step.value();
  int k = 0;
  while (k < n) {
    const double p = phase.value();
    if (p > 0.0 && s > 0.0) {
      const int e = std::ilogb(p);
      const double top = PowerOfTwo(e + 1);
      // Carried with 3 x 2^(e + 12), a double's last bit is u: one addition
      // rounds the step to the grid (a step below 2^e keeps the binade).
      const double offset = 3.0 * PowerOfTwo(e + 12);
      const double grid = (offset + s) - offset;
      if (s < PowerOfTwo(e) && std::fabs(s - grid) != PowerOfTwo(e - 40)) {
        const int frames = n - k;
        for (int j = 0; j < frames; ++j) phases[k + j] = p + j * grid;
        int stay = frames;
        if (!(phases[k + frames - 1] < top)) {
          stay = 1;
          while (phases[k + stay] < top) ++stay;
        }
        const double last = phases[k + stay - 1];
        k += stay;
        const double next = last + grid;
        phase = next < top ? Real48::FromExact(next) : Real48::FromExact(last) + step;
        continue;
      }
    }
    phases[k++] = p;
    phase = phase + step;
  }
  return phase;
}

// The sine's arguments (phase x 2.0) x pi; the doubling is exact.
inline Real48 Argument(double phase) { return (Real48::FromExact(phase) * Real48(2)) * kPi; }

// The vibrato's note for wave value w, brought into 1..108.
inline Real48 NoteOf(Real48 w, Real48 depth, Real48 centre) {
  Real48 note = w * depth + centre;
  if (note < Real48(1)) {
    note = Real48(1);
  } else if (note > Real48(kHighestNote)) {
    note = Real48(kHighestNote);
  }
  return note;
}

// RampWave and SquareWave of a phase >= 0: the fraction x - Trunc(x), its
// double and f - 0.5 are exact there, so the double operations are the
// 6-byte ones.
// (Trunc through a 64-bit integer: the phases lie far below 2^63.)
inline double FractionOf(double phase) { return phase - static_cast<double>(static_cast<int64_t>(phase)); }

inline double RampOf(double phase) {
  const double f = FractionOf(phase);
  return f < 0.5 ? f * 2.0 : -(f - 0.5) * 2.0;
}

inline double SquareOf(double phase) { return FractionOf(phase) < 0.5 ? 1.0 : -1.0; }

inline Real48 WaveOf(int shape, double phase, Real48 sine) {
  switch (shape) {
    case kSineWave: return sine;
    case kRampWave: return Real48::FromExact(RampOf(phase));
    case kSquareWave: return Real48::FromExact(SquareOf(phase));
    default: return Real48();
  }
}

#if defined(KMX2_AVX2_PATH)
// Argument and NoteOf four frames at a time, with the operators' roundings;
// a lane where a double lies on a midpoint without being exact (or a
// product is too small for the 6-byte range) is done again by the plain
// function.
KMX2_AVX2_FMA void ArgumentsWide(const double* phases, Real48* args, int n) {
  using namespace real48_fast;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d phase = _mm256_loadu_pd(phases + k);
    const __m256d doubled = _mm256_add_pd(phase, phase);
    const __m256d pi = _mm256_set1_pd(kPi.value());
    const __m256d p = _mm256_mul_pd(doubled, pi);
    _mm256_storeu_pd(reinterpret_cast<double*>(args + k), Round40Quad(p));
    const int redo = _mm256_movemask_pd(InexactMidpointProductQuad(doubled, pi, p));
    if (redo != 0) [[unlikely]] {
      for (int j = 0; j < 4; ++j) {
        if ((redo >> j) & 1) args[k + j] = Argument(phases[k + j]);
      }
    }
  }
  for (; k < n; ++k) args[k] = Argument(phases[k]);
}

// The vibrato's note of four wave values, stored at notes; a lane for the
// operators is done again by NoteOf.
KMX2_AVX2_FMA __attribute__((always_inline)) inline void NotesQuad(__m256d w, Real48 depth, Real48 centre,
                                                                   Real48* notes) {
  using namespace real48_fast;
  const __m256d d = _mm256_set1_pd(depth.value());
  const __m256d c = _mm256_set1_pd(centre.value());
  const __m256d product = _mm256_mul_pd(w, d);
  const __m256d rounded = Round40Quad(product);
  const __m256d sum = _mm256_add_pd(rounded, c);
  const __m256d note =
      _mm256_min_pd(_mm256_max_pd(Round40Quad(sum), _mm256_set1_pd(1.0)), _mm256_set1_pd(kHighestNote));
  _mm256_storeu_pd(reinterpret_cast<double*>(notes), note);
  // A sum below the range is 0 for the operator, but the clamp makes
  // either 1.0; a product below it would change the sum.
  const __m256d least = _mm256_set1_pd(real48_detail::kUnderflowLimit);
  const __m256d vanishing = _mm256_andnot_pd(_mm256_cmp_pd(product, _mm256_setzero_pd(), _CMP_EQ_OQ),
                                             _mm256_cmp_pd(MagnitudeQuad(product), least, _CMP_LT_OQ));
  const int redo = _mm256_movemask_pd(_mm256_or_pd(
      _mm256_or_pd(InexactMidpointProductQuad(w, d, product), InexactMidpointSumQuad(rounded, c, sum)), vanishing));
  if (redo != 0) [[unlikely]] {
    alignas(32) double waves[4];
    _mm256_store_pd(waves, w);
    for (int j = 0; j < 4; ++j) {
      if ((redo >> j) & 1) notes[j] = NoteOf(Real48::FromExact(waves[j]), depth, centre);
    }
  }
}

// RampWave and SquareWave of four phases >= 0, as RampOf and SquareOf.
KMX2_AVX2 __attribute__((always_inline)) inline __m256d FractionsQuad(__m256d phase) {
  return _mm256_sub_pd(phase, _mm256_round_pd(phase, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}

KMX2_AVX2 __attribute__((always_inline)) inline __m256d RampsQuad(__m256d phase) {
  const __m256d f = FractionsQuad(phase);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d rise = _mm256_mul_pd(f, two);
  const __m256d fall = _mm256_mul_pd(_mm256_xor_pd(_mm256_sub_pd(f, half), _mm256_set1_pd(-0.0)), two);
  return _mm256_blendv_pd(fall, rise, _mm256_cmp_pd(f, half, _CMP_LT_OQ));
}

KMX2_AVX2 __attribute__((always_inline)) inline __m256d SquaresQuad(__m256d phase) {
  return _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0),
                          _mm256_cmp_pd(FractionsQuad(phase), _mm256_set1_pd(0.5), _CMP_LT_OQ));
}

KMX2_AVX2_FMA void NotesWide(int shape, const double* phases, const Real48* waves, Real48 depth, Real48 centre,
                             Real48* notes, int n) {
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d phase = _mm256_loadu_pd(phases + k);
    const __m256d w = shape == kSineWave     ? _mm256_loadu_pd(reinterpret_cast<const double*>(waves + k))
                      : shape == kRampWave   ? RampsQuad(phase)
                      : shape == kSquareWave ? SquaresQuad(phase)
                                             : _mm256_setzero_pd();
    NotesQuad(w, depth, centre, notes + k);
  }
  for (; k < n; ++k) notes[k] = NoteOf(WaveOf(shape, phases[k], waves[k]), depth, centre);
}
#endif

void Arguments(const double* phases, Real48* args, int n, [[maybe_unused]] bool wide) {
#if defined(KMX2_AVX2_PATH)
  if (wide) {
    ArgumentsWide(phases, args, n);
    return;
  }
#endif
  for (int k = 0; k < n; ++k) args[k] = Argument(phases[k]);
}

// The vibrato's notes of the frames: the wave of the phase for the ramp and
// the square, the sine given in waves (0 for shapes without a wave).
void Notes(int shape, const double* phases, const Real48* waves, Real48 depth, Real48 centre, Real48* notes, int n,
           [[maybe_unused]] bool wide) {
#if defined(KMX2_AVX2_PATH)
  if (wide) {
    NotesWide(shape, phases, waves, depth, centre, notes, n);
    return;
  }
#endif
  for (int k = 0; k < n; ++k) notes[k] = NoteOf(WaveOf(shape, phases[k], waves[k]), depth, centre);
}

bool WithinBounds(const TrackState& r, const VoiceContext& c) {
  const double phase = r.notePhase.value();
  const double step = r.notePhaseStep.value();
  return (r.direction == 1 || r.direction == -1) && c.sampleRate > Real48() && phase >= 0.0 &&
         phase < kPhaseLimit && step >= 0.0 && step < kPhaseStepLimit &&
         std::fabs(r.noteDepth.value()) < kSwingLimit && std::fabs(r.noteCentre.value()) < kSwingLimit;
}

}  // namespace

bool VibratoStepsAhead(TrackState& r, const VoiceContext& c, Real48* steps, int count) {
  if (!WithinBounds(r, c)) return false;
  if (count <= 0) return true;
  const bool wide = real48_fast::FusedErrorsOn();
  NoteSteps noteSteps(Real48(c.Frequency(r.sample)) / c.sampleRate);
  // Tables for the frames of a piece, kept per thread (filled before read).
  thread_local double phases[kPiece];
  thread_local Real48 waves[kPiece];
  thread_local Real48 notes[kPiece];
  Real48 phase = r.notePhase;
  bool twoNotesKnown = false;
  Real48 upperNote, lowerNote, upperStep, lowerStep;
  for (int first = 0; first < count; first += kPiece) {
    const int n = std::min(kPiece, count - first);
    phase = Phases(phase, r.notePhaseStep, phases, n);
    Real48* out = steps + first;
    if (r.noteVibrato == kSineWave || r.noteVibrato == kRampWave) {
      if (r.noteVibrato == kSineWave) {
        Arguments(phases, waves, n, wide);
        SinMany(waves, waves, n);
      }
      Notes(r.noteVibrato, phases, waves, r.noteDepth, r.noteCentre, notes, n, wide);
      noteSteps.AtMany(notes, out, n);
      r.note = notes[n - 1];
      r.step = out[n - 1];
    } else {
      // The square has two notes (and every other shape one): their steps
      // are worked out once and picked by the half period.
      const bool square = r.noteVibrato == kSquareWave;
      if (!twoNotesKnown) {
        upperNote = NoteOf(square ? Real48(1) : Real48(), r.noteDepth, r.noteCentre);
        lowerNote = square ? NoteOf(Real48(-1), r.noteDepth, r.noteCentre) : upperNote;
        upperStep = noteSteps.At(upperNote);
        lowerStep = noteSteps.At(lowerNote);
        twoNotesKnown = true;
      }
      const auto upperHalf = [square](double phase) { return !square || SquareOf(phase) > 0.0; };
      for (int k = 0; k < n; ++k) out[k] = upperHalf(phases[k]) ? upperStep : lowerStep;
      const bool upper = upperHalf(phases[n - 1]);
      r.note = upper ? upperNote : lowerNote;
      r.step = upper ? upperStep : lowerStep;
    }
    if (r.direction == -1) {
      for (int k = 0; k < n; ++k) out[k] = -out[k];
    }
  }
  r.notePhase = phase;
  return true;
}

}  // namespace kmx2
