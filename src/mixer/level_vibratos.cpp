#include "mixer/level_vibratos.h"

#include <algorithm>
#include <cmath>

#include "common/real48_fast.h"
#include "common/real48_sine.h"
#include "mixer/frame_levels.h"
#include "sequencer/effect_codes.h"
#include "sequencer/oscillator_limits.h"
#include "sequencer/wave_shapes.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

const Real48 kQuarter = Real48::FromExact(0.25);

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
    // Inside the binade each sum adds the same multiple D of the last bit
    // (the step rounded to the grid), unless the step lies halfway between
    // two grid points (then the rounding to even depends on the phase: the
    // two sums below differ). The phases y + j D are then exact, and
    // independent of one another, as long as they stay inside.
    const double grid = (y + d) - y;
    if (grid >= 0.0 && grid == ((y + bin.unit) + d) - (y + bin.unit)) {
      // floor - 1: the division's rounding cannot take the last one out.
      const double fit = grid > 0.0 ? std::floor((bin.high - y) / grid) - 1.0 : static_cast<double>(count);
      const int32_t n = static_cast<int32_t>(std::min(fit, static_cast<double>(count - k)));
      for (int32_t j = 1; j <= n; ++j) {
        phases[k + j - 1] = Real48::FromExact((y + static_cast<double>(j) * grid) - bin.offset);
      }
      if (n > 0) {
        k += n;
        y += static_cast<double>(n) * grid;
      }
    }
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

// The fields of a vibrato of each kind.
struct VibratoFields {
  Real48& phase;
  Real48 phaseStep;
  Real48 depth;
  Real48 base;
  uint8_t shape;
};

template <LevelKind kKind>
VibratoFields FieldsOf(TrackState& r) {
  if constexpr (kKind == LevelKind::kVolume) {
    return {r.volumePhase, r.volumePhaseStep, r.volumeDepth, Real48(r.volumeBase), r.volumeVibrato};
  } else {
    return {r.panPhase, r.panPhaseStep, r.panDepth, Real48(r.panCentre), kSineWave};
  }
}

// Frames of a skip worked out ahead at a time (the tables on the stack).
constexpr int32_t kSkipChunk = 256;

}  // namespace

template <LevelKind kKind>
bool LevelVibrato<kKind>::WithinLimits() const {
  const VibratoFields f = FieldsOf<kKind>(r_);
  return oscillator_limits::WithinLimits(f.phase, f.phaseStep, f.depth);
}

template <LevelKind kKind>
Real48 LevelVibrato<kKind>::Frame() {
  const VibratoFields f = FieldsOf<kKind>(r_);
  const Real48 w = kVolume ? Wave(f.shape, f.phase + kQuarter) : SineWave(f.phase);
  const Real48 level = SwungLevel(f.base, f.depth, kVolume, kVolume ? 254.0 : 255.0, w);
  Level() = static_cast<uint8_t>(Trunc(level));
  f.phase = f.phase + f.phaseStep;
  return level;
}

template <LevelKind kKind>
void LevelVibrato<kKind>::Ahead(Real48* levels, Real48* complements, Real48* phases, int32_t count) {
  const VibratoFields f = FieldsOf<kKind>(r_);
  if (count <= 0) {
    phases[0] = f.phase;
    return;
  }
  // Pass by pass (phases, waves, levels): the frames of a pass do not wait
  // for one another.
  f.phase = PhasesAhead(f.phase, f.phaseStep, phases, count);
  phases[count] = f.phase;
  switch (f.shape) {
    case kSineWave:
      SineArgumentsPass(phases, levels, count, kVolume);
      SinMany(levels, levels, count, kThisTier);
      break;
    case kRampWave:
    case kSquareWave: WavesPass(phases, levels, count, f.shape == kRampWave); break;
    default:
      for (int32_t k = 0; k < count; ++k) levels[k] = Real48();
      break;
  }
  LevelsPass(f.base, f.depth, kVolume, kVolume ? 254.0 : 255.0, levels, count);
  if constexpr (!kVolume) ComplementsPass(levels, complements, count);
  Level() = static_cast<uint8_t>(Trunc(levels[count - 1]));
}

template <LevelKind kKind>
void LevelVibrato<kKind>::Skip(int32_t count) {
  Real48Table<kTables * kSkipChunk> levels;
  Real48Table<kSkipChunk + 1> phases;
  while (count > 0) {
    if (!WithinLimits()) {
      for (; count > 0; --count) Frame();
      return;
    }
    const int32_t n = std::min(count, kSkipChunk);
    Ahead(levels.data(), kTables == 2 ? levels.data() + kSkipChunk : nullptr, phases.data(), n);
    count -= n;
  }
}

template <LevelKind kKind>
void LevelVibrato<kKind>::Keep(const Real48* levels, const Real48* phases, int32_t frames, uint8_t before) {
  Phase() = phases[frames];
  Level() = frames > 0 ? static_cast<uint8_t>(Trunc(levels[frames - 1])) : before;
}

template class LevelVibrato<LevelKind::kVolume>;
template class LevelVibrato<LevelKind::kPan>;

KMX2_TIER_END
}  // namespace kmx2
