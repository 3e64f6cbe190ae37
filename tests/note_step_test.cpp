#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sequencer/note_step.h"
#include "support/wide_vectors_setting.h"

namespace kmx2 {
namespace {

const Real48 k44100 = Real48(44100);

// The pitch factor of whole note k: the step of a base of 2 (which takes the
// factor's half twice over, exactly).
Real48 Factor(int k) { return NoteStepFrom(Real48(2), Real48(k)); }

TEST(NoteFactors, OctaveEntriesAreExactAndZeroIsSilent) {
  EXPECT_EQ(Factor(0).value(), 0.0);
  const double octaves[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Factor(1 + 12 * i).value(), octaves[i]) << "entry " << 1 + 12 * i;
}

TEST(NoteFactors, EntriesAreThePowerRoundedToTheSixByteReal) {
  // Worked out at high precision; entry 20 (and 32, 104) lies closest to a
  // rounding boundary of all entries.
  EXPECT_EQ(Factor(2).value(), 0x1.0f38f92d98p-2);
  EXPECT_EQ(Factor(20).value(), 0x1.7f910d768cp-1);
  EXPECT_EQ(Factor(108).value(), 0x1.e3437e7102p+6);
  for (int k = 1; k <= kHighestNote; ++k) {
    const long double exact = std::exp2((k - 25) / 12.0L);
    EXPECT_LE(std::fabs(Factor(k).value() - exact) / exact, 0x1p-40L) << "entry " << k;
    if (k + 12 <= kHighestNote) {
      EXPECT_EQ(Factor(k + 12).value(), 2 * Factor(k).value()) << "entry " << k;
    }
  }
}

TEST(NoteStep, WholeNotesPlayTheSampleAtItsFrequencyOnNote37) {
  const Real48 base = Real48(8363) / k44100;
  EXPECT_EQ(NoteStep(Real48(37), 8363, k44100), base);
  EXPECT_NEAR(NoteStep(Real48(37), 8363, k44100).value(), 0.18963719, 5e-9);
  EXPECT_NEAR(NoteStep(Real48(49), 8363, k44100).value(), 0.37927438, 5e-9);
  EXPECT_NEAR(NoteStep(Real48(25), 8363, k44100).value(), 0.09481859, 5e-9);
  EXPECT_EQ(NoteStep(Real48(0), 8363, k44100).value(), 0.0);
  EXPECT_EQ(NoteStep(Real48(37), 0, k44100).value(), 0.0);  // no sample: no pitch
}

TEST(NoteStep, FractionalNotesInterpolateBetweenNeighbouringSemitones) {
  const Real48 step1 = NoteStep(Real48(1), 8363, k44100);
  // Between 0 and 1 the lower neighbour is step 0.
  EXPECT_EQ(NoteStep(Real48::FromExact(0.5), 8363, k44100), step1 * Real48::FromExact(0.5));
  EXPECT_EQ(NoteStep(Real48::FromExact(0.25), 8363, k44100),
            step1 * Real48::FromExact(0.25));
  // The two weighted steps are rounded separately, then added.
  const Real48 base = Real48(8363) / k44100;
  const Real48 n = Real48::FromDouble(37.3);
  const Real48 wLo = Real48(1) - (n - Real48(37));
  const Real48 wHi = (n - Real48(38)) + Real48(1);
  const Real48 expected = (base * (Factor(38) / Real48(2))) * wHi + (base * (Factor(37) / Real48(2))) * wLo;
  EXPECT_EQ(NoteStep(n, 8363, k44100), expected);
  const double s37 = NoteStep(Real48(37), 8363, k44100).value();
  const double s38 = NoteStep(Real48(38), 8363, k44100).value();
  EXPECT_NEAR(NoteStep(Real48::FromExact(37.75), 8363, k44100).value(), s37 + 0.75 * (s38 - s37),
              1e-11);
}

TEST(NoteStep, NotesOutsideTheTableStayWithinIt) {
  // Only a damaged state file can carry such notes.
  EXPECT_EQ(NoteStep(Real48(-3), 8363, k44100).value(), 0.0);
  EXPECT_EQ(NoteStep(Real48(500), 8363, k44100), NoteStep(Real48(108), 8363, k44100));
}

TEST(NoteSteps, GiveNoteStepForEveryNote) {
  // Random notes, whole notes, the last bit beside them, the range's ends
  // and notes outside it (which NoteStep brings into the table).
  std::mt19937_64 rng(108);
  for (uint16_t frequency : {8363, 44100, 1, 65535}) {
    const Real48 base = Real48(frequency) / k44100;
    NoteSteps steps(base);
    for (int k = 0; k < 20000; ++k) {
      Real48 note = Real48::FromDouble(std::uniform_real_distribution<double>(-2.0, 110.0)(rng));
      if (k % 4 == 1) note = Real48(static_cast<int32_t>(rng() % 109));
      if (k % 4 == 2) {
        const double whole = static_cast<double>(1 + rng() % 108);
        note = Real48::FromExact(whole + (rng() % 2 ? 1 : -1) * std::ldexp(1.0, std::ilogb(whole) - 39));
      }
      ASSERT_EQ(steps.At(note), NoteStep(note, frequency, k44100)) << note.value() << " at " << frequency;
    }
    for (double edge : {1.0, 108.0, 0.999999, 107.99999999}) {
      const Real48 note = Real48::FromDouble(edge);
      EXPECT_EQ(steps.At(note), NoteStep(note, frequency, k44100)) << edge;
    }
  }
}

// The same check passes whatever forms a tier's table holds: a tier that
// fell back to a plainer one's forms would go unnoticed. Each tier compiles
// its own.
TEST(NoteStepKernels, EachTierOfTheMachineHasItsOwnForms) {
  const NoteStepKernels& portable = NoteStepKernelsFor(InstructionTier::kPortable);
  const NoteStepKernels& avx2 = NoteStepKernelsFor(InstructionTier::kAvx2);
  const NoteStepKernels& fused = NoteStepKernelsFor(InstructionTier::kAvx2Fma);
  if (MachineTier() >= InstructionTier::kAvx2) {
    EXPECT_NE(avx2.noteRange, portable.noteRange);
    EXPECT_NE(avx2.weightedSteps, portable.weightedSteps);
  }
  if (MachineTier() == InstructionTier::kAvx2Fma) {
    EXPECT_NE(fused.noteRange, avx2.noteRange);
    EXPECT_NE(fused.weightedSteps, avx2.weightedSteps);
  }
}

TEST(NoteSteps, AtManyIsAtForEveryNote) {
  // Runs of notes as the vibrato gives them (within a semitone or two, whole
  // notes, both ends of the range) on both paths, for bases of every size;
  // bases far outside a song's and notes outside 1..108 take At itself.
  std::mt19937_64 rng(4410);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const Real48 bases[] = {Real48(8363) / k44100, Real48(65535) / Real48(8000), Real48(), Real48(1) / k44100,
                          Real48::FromExact(0x1p-70), Real48::FromExact(0x1p70), Real48::FromDouble(-0.3)};
  for (const InstructionTier tier : testing::TiersOfThisMachine()) {
    for (const Real48 base : bases) {
      NoteSteps many(base, tier);
      NoteSteps one(base);
      for (int run = 0; run < 300; ++run) {
        const int n = static_cast<int>(rng() % 70);
        const double centre = uniform(1.0, 108.0);
        std::vector<Real48> notes(n);
        for (Real48& note : notes) {
          const int kind = static_cast<int>(rng() % 8);
          note = kind == 0   ? Real48(static_cast<int32_t>(1 + rng() % 108))
                 : kind == 1 ? Real48(rng() % 2 ? 1 : 108)
                 : run == 7  ? Real48::FromDouble(uniform(-1.0, 110.0))
                             : Real48::FromDouble(std::clamp(centre + uniform(-2.0, 2.0), 1.0, 108.0));
        }
        std::vector<Real48> steps(n);
        many.AtMany(notes.data(), steps.data(), n);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(steps[k], one.At(notes[k])) << notes[k].value() << " with base " << base.value()
                                                << testing::TierName(tier);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kmx2
