#include "sequencer/vibrato_ahead.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/real48_fast.h"
#include "sequencer/directed_step.h"
#include "sequencer/note_vibrato.h"
#include "sequencer/vibrato_frames.h"

namespace kmx2 {
namespace {

using vibrato::VibratoFrames;

// Frames of one binade's phases worked out at a time: j x grid stays an
// exact double for j below 2^13 (a grid of at most 40 significant bits).
constexpr int kPhaseRun = 1 << 12;

// (The exponents of a phase's binade lie far inside the double's range.)
using real48_fast::ExponentOf;
using real48_fast::PowerOfTwo;

// Inside one binade [2^e, 2^(e+1)) the 6-byte real's last bit is
// u = 2^(e - 39), and a phase there is a multiple of u. For a step s below
// 2^e, the sum phase + s of a phase whose sum stays in the binade is
// phase + g for one grid g, found here (false where there is none yet):
// - s not halfway between two multiples of u: g is s rounded to a multiple
//   of u (carried with 3 x 2^(e + 12), a double's last bit is u, so one
//   addition rounds it).
// - s = (m + 1/2) u: every sum is a tie, which goes to the even one of
//   q + m and q + m + 1 (q = phase / u). From an even q that is q + g / u,
//   g the multiple of 2u nearest to s (no tie: s lies u/2 from one and
//   3u/2 from the other), and the sum is even again. From an odd q there is
//   no grid; one sum by the operator gives an even phase.
// So the phases of a binade are p + j g, exact sums (multiples of u below
// 2^(e+1)), and a comparison of such a double sum with the binade's top is
// the comparison of the exact sum.
inline bool BinadeGrid(double p, double s, int e, double& grid) {
  if (!(s < PowerOfTwo(e))) return false;
  const double offset = 3.0 * PowerOfTwo(e + 12);
  grid = (offset + s) - offset;
  if (std::fabs(s - grid) != PowerOfTwo(e - 40)) return true;
  const bool evenPhase = ((std::bit_cast<uint64_t>(p) >> 13) & 1u) == 0;
  const double doubleOffset = 3.0 * PowerOfTwo(e + 13);
  grid = (doubleOffset + s) - doubleOffset;
  return evenPhase;
}

// The number of j from 0 below `frames` with j x grid < room (room > 0;
// the products are exact, see kPhaseRun).
inline int FramesBelow(double room, double grid, int frames) {
  if ((frames - 1) * grid < room) return frames;
  // Here grid > 0 and frames >= 2; the quotient is corrected for its rounding.
  int j = static_cast<int>(std::min<double>(frames - 1, std::ceil(room / grid)));
  while (j > 1 && !((j - 1) * grid < room)) --j;
  while (j * grid < room) ++j;
  return j;
}

// phases[k] := the phase of frame k, the phase moved by k steps one rounded
// sum at a time; returns the phase after the n frames (phase, step >= 0).
// The phases of a binade go by its grid (BinadeGrid); the sum that reaches
// the binade's top, and a sum without a grid, is left to the operator.
Real48 Phases(Real48 phase, Real48 step, Real48* phases, int n) {
  const double s = step.value();
  if (s == 0.0) {
    // phase + 0 is the phase itself.
    std::fill(phases, phases + n, phase);
    return phase;
  }
  int k = 0;
  while (k < n) {
    const double p = phase.value();
    double grid = 0.0;
    int e = 0;
    if (p > 0.0 && BinadeGrid(p, s, e = ExponentOf(p), grid)) {
      const double top = PowerOfTwo(e + 1);
      const int stay = FramesBelow(top - p, grid, std::min(n - k, kPhaseRun));
      for (int j = 0; j < stay; ++j) phases[k + j] = Real48::FromExact(p + j * grid);
      k += stay;
      const double last = p + (stay - 1) * grid;
      const double next = last + grid;
      phase = next < top ? Real48::FromExact(next) : Real48::FromExact(last) + step;
      continue;
    }
    phases[k++] = phase;
    phase = phase + step;
  }
  return phase;
}

// The bounds of the vibrato this way takes: the vibrato's limits, with
// phases and steps from 0 on, played forward or backward.
bool WithinBounds(const TrackState& r, const VoiceContext& c) {
  return NoteVibrato::WithinLimits(r, c) && (r.direction == 1 || r.direction == -1) &&
         r.notePhase.value() >= 0.0 && r.notePhaseStep.value() >= 0.0;
}

// The sine's and the ramp's steps from their phases (given in steps).
void WaveSteps(VibratoFrames& frames, const vibrato::VibratoKernels& kernels, int shape, int direction, Real48* steps,
               int n) {
  if (kernels.waveSteps(frames, shape, direction, steps, n)) return;
  // The waves of all frames first (the sines in one batch), then their steps.
  if (shape == kSineWave) {
    for (int k = 0; k < n; ++k) steps[k] = SineArgument(steps[k]);
    kernels.sines(steps, steps, n);
  } else {
    for (int k = 0; k < n; ++k) steps[k] = frames.WaveAt(steps[k]);
  }
  frames.StepsOfWaves(steps, n);
  if (direction != 1) {
    for (int k = 0; k < n; ++k) steps[k] = Directed(direction, steps[k]);
  }
}

// The square's steps (and a shape without a wave: one note) from their
// phases; the vibrato's note and step as the last frame's.
void HalfSteps(VibratoFrames& frames, const vibrato::VibratoKernels& kernels, TrackState& r, Real48* steps, int n) {
  const bool square = r.noteVibrato == kSquareWave;
  Real48 upperNote, upperStep, lowerNote, lowerStep;
  frames.OfWave(frames.WaveAt(Real48()), upperNote, upperStep);
  if (square) {
    frames.OfWave(frames.WaveAt(Real48::FromExact(0.5)), lowerNote, lowerStep);
  } else {
    lowerNote = upperNote;
    lowerStep = upperStep;
  }
  const bool upperAtEnd = InRisingHalf(steps[n - 1].value());
  r.note = upperAtEnd ? upperNote : lowerNote;
  r.step = upperAtEnd ? upperStep : lowerStep;
  const Real48 upper = Directed(r.direction, upperStep);
  const Real48 lower = Directed(r.direction, lowerStep);
  kernels.halfSteps(upper, lower, steps, n);
}

}  // namespace

bool VibratoStepsAhead(TrackState& r, const VoiceContext& c, Real48* steps, int count, InstructionTier tier) {
  if (!WithinBounds(r, c)) return false;
  tier = std::min(tier, MachineTier());
  if (count <= 0) return true;
  VibratoFrames frames(r, Real48(c.Frequency(r.sample)) / c.sampleRate, tier);
  const vibrato::VibratoKernels& kernels = KMX2_TABLE_OF_TIER(kVibratoKernels, tier);
  r.notePhase = Phases(r.notePhase, r.notePhaseStep, steps, count);
  if (r.noteVibrato == kSineWave || r.noteVibrato == kRampWave) {
    // The vibrato's note and step end as the last frame's.
    frames.OfWave(frames.WaveAt(steps[count - 1]), r.note, r.step);
    WaveSteps(frames, kernels, r.noteVibrato, r.direction, steps, count);
  } else {
    HalfSteps(frames, kernels, r, steps, count);
  }
  return true;
}

}  // namespace kmx2