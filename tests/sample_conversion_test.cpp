// The block writer's peak scan and conversion, the AVX2 form against the
// portable one (and both against the sample-by-sample exact product), on
// constructed worst cases and random blocks of every length up to a few
// vectors, in all four layouts.
#include "output/sample_conversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "common/byte_order.h"
#include "common/wide_vectors.h"
#include "output/sample_scaling.h"

namespace kmx2 {
namespace {

// The bytes the file must hold, worked out sample by sample the exact way.
std::vector<uint8_t> ExpectedBytes(SampleLayout layout, const std::vector<int32_t>& left,
                                   const std::vector<int32_t>& right, Real48 factor) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < left.size(); ++i) {
    for (int side = 0; side < (layout.stereo ? 2 : 1); ++side) {
      const int32_t v = ScaleTruncExact(side == 0 ? left[i] : right[i], factor);
      if (layout.eightBit) {
        bytes.push_back(static_cast<uint8_t>(static_cast<int16_t>(v) / 256 + 128));
      } else {
        bytes.resize(bytes.size() + 2);
        StoreU16(bytes.data() + bytes.size() - 2, static_cast<uint16_t>(v));
      }
    }
  }
  return bytes;
}

struct Block {
  std::vector<int32_t> left, right;
  Real48 factor;
  bool fast;
};

// Samples whose product with the factor lies on a 40-bit midpoint before
// Trunc (the rare branch), found by search near the given peak.
std::vector<int32_t> MidpointSamples(int32_t peak, Real48 factor, std::mt19937_64& random, int count) {
  std::vector<int32_t> found;
  std::uniform_int_distribution<int32_t> sample(-peak, peak);
  for (int tries = 0; tries < 2000000 && static_cast<int>(found.size()) < count; ++tries) {
    const int32_t x = sample(random);
    if (real48_detail::IsMidpoint(static_cast<double>(x) * factor.value())) found.push_back(x);
  }
  return found;
}

std::vector<Block> Blocks() {
  std::mt19937_64 random(314159);
  std::vector<Block> blocks;
  const auto factorOf = [](int32_t peak) { return Real48(32767) / Real48(peak); };
  // Peaks from 1 to 2^31 - 1; each block holds its peak, its negative, and
  // values on every 8-bit boundary toward zero (-256..256 after scaling).
  for (int32_t peak : {1, 255, 256, 32767, 32768, 65535, 1000003, 1 << 30, INT32_MAX}) {
    const Real48 factor = factorOf(peak);
    for (int length : {0, 1, 7, 8, 9, 15, 16, 17, 31, 64, 301}) {
      Block b{{}, {}, factor, true};
      std::uniform_int_distribution<int32_t> sample(-peak, peak);
      for (int i = 0; i < length; ++i) {
        b.left.push_back(sample(random));
        b.right.push_back(sample(random));
      }
      const int32_t fixed[] = {peak, -peak, 0, 1, -1, peak / 2, -(peak / 2), peak / 128, -(peak / 128)};
      for (size_t k = 0; k < sizeof fixed / sizeof fixed[0] && k < b.left.size(); ++k) {
        b.left[k] = fixed[k];
        b.right[b.right.size() - 1 - k] = fixed[k];
      }
      blocks.push_back(b);
    }
  }
  // Around the 8-bit rounding toward zero: a factor of 1 puts -300..300 as
  // they are (every residue of 256 near 0 on both sides).
  {
    Block b{{}, {}, Real48(1), true};
    for (int32_t x = -300; x <= 300; ++x) b.left.push_back(x), b.right.push_back(-x);
    blocks.push_back(b);
  }
  // Values beyond 16 bits (a factor no block has, inside the fast form's
  // range): the stores keep the low 16 bits, as the portable form does.
  {
    Block b{{}, {}, Real48(3), true};
    std::uniform_int_distribution<int32_t> sample(-(1 << 28), 1 << 28);
    for (int i = 0; i < 67; ++i) b.left.push_back(sample(random)), b.right.push_back(i % 2 ? 10923 : -10923);
    blocks.push_back(b);
  }
  // Factors just below and above 1, and midpoint products in every lane.
  for (int32_t peak : {32766, 32767, 32768, 123456789, INT32_MAX}) {
    const Real48 factor = factorOf(peak);
    Block b{MidpointSamples(peak, factor, random, 40), {}, factor, true};
    b.right = MidpointSamples(peak, factor, random, static_cast<int>(b.left.size()));
    b.right.resize(b.left.size(), 0);
    blocks.push_back(b);
  }
  // Midpoints where the double product alone would truncate one off (a
  // peak of 19 * 32767): in every lane of a vector, and in the frames left over.
  {
    const std::vector<int32_t> offByOne = {69179, 138358, 276716, 276735, 553432, 553451, 553470};
    const Real48 factor = factorOf(622573);
    Block b{{}, {}, factor, true};
    // Each value alone among ordinary ones, in each of eight lanes in turn.
    for (int lane = 0; lane < 8; ++lane) {
      for (size_t k = 0; k < offByOne.size(); ++k) {
        for (int i = 0; i < 8; ++i) {
          const int32_t x = i == lane ? offByOne[k] : 1000 * i;
          b.left.push_back(lane % 2 ? -x : x);
          b.right.push_back(i == 7 - lane ? -offByOne[k] : 1000 * i);
        }
      }
    }
    b.left.insert(b.left.end(), offByOne.begin(), offByOne.end());
    b.right.insert(b.right.end(), offByOne.begin(), offByOne.end());
    for (int32_t x : offByOne) {
      const double p = static_cast<double>(x) * factor.value();
      EXPECT_NE(static_cast<int32_t>(real48_detail::Round40(p)), ScaleTruncExact(x, factor)) << x;
    }
    blocks.push_back(b);
  }
  // The exact plan: a block holding -2^31 next to the extremes.
  {
    Block b{{INT32_MIN, INT32_MAX, -INT32_MAX, 0, 5, -5, INT32_MIN, 1, 2, 3}, {}, factorOf(INT32_MAX), false};
    b.right = {0, INT32_MIN, 1, INT32_MAX, -1, 7, 8, 9, INT32_MIN, -INT32_MAX};
    blocks.push_back(b);
  }
  return blocks;
}

class BothForms : public ::testing::TestWithParam<InstructionTier> {
 protected:
  const ConversionKernels& kernels_ = ConversionKernelsFor(GetParam());
};

TEST_P(BothForms, ConversionGivesTheExactProductsBytes) {
  for (const Block& b : Blocks()) {
    for (SampleLayout layout : {SampleLayout{false, true}, SampleLayout{false, false}, SampleLayout{true, true},
                                SampleLayout{true, false}}) {
      const std::vector<uint8_t> expected = ExpectedBytes(layout, b.left, b.right, b.factor);
      std::vector<uint8_t> out(expected.size() + 32, 0xA5);  // the bytes behind stay untouched
      ConvertFrames(layout, b.left.data(), b.right.data(), static_cast<int32_t>(b.left.size()), b.factor, b.fast,
                    out.data(), kernels_);
      ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + expected.size()), expected)
          << "frames " << b.left.size() << " eight-bit " << layout.eightBit << " stereo " << layout.stereo
          << " factor " << b.factor.value();
      for (size_t k = expected.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5);
    }
  }
}

TEST_P(BothForms, ScanFindsThePeakAndTheLowestWhereverTheyLie) {
  std::mt19937_64 random(27);
  for (int length : {0, 1, 7, 8, 9, 16, 23, 100}) {
    for (int32_t special : {INT32_MIN, INT32_MAX, -INT32_MAX, 0, -7}) {
      for (int at = 0; at < length; at += 3) {
        std::vector<int32_t> samples(static_cast<size_t>(length));
        for (int32_t& x : samples) x = std::uniform_int_distribution<int32_t>(-1000, 1000)(random);
        samples[static_cast<size_t>(at)] = special;
        PeakScan expected{1, 0};
        for (int32_t x : samples) {
          // -2^31 has no 32-bit magnitude: it is never the peak.
          if (x != INT32_MIN) expected.peak = std::max(expected.peak, x < 0 ? -x : x);
          expected.lowest = std::min(expected.lowest, x);
        }
        PeakScan scan{1, 0};
        ScanChannel(samples.data(), length, scan, kernels_);
        ASSERT_EQ(scan.peak, expected.peak) << "length " << length << " at " << at << " value " << special;
        ASSERT_EQ(scan.lowest, expected.lowest) << "length " << length << " at " << at << " value " << special;
      }
    }
  }
}

// A tier whose table fell back to the portable forms would pass every
// comparison above: the machine's AVX2 tiers hand out the wide forms, and
// the table chosen at start is the machine's best.
TEST(ConversionKernels, EachTierOfTheMachineHasItsOwnForms) {
  EXPECT_FALSE(ConversionKernelsFor(InstructionTier::kPortable).wide);
  EXPECT_EQ(ConversionKernelsFor(InstructionTier::kAvx2).wide, MachineTier() >= InstructionTier::kAvx2);
  EXPECT_EQ(ConversionKernelsFor(InstructionTier::kAvx2Fma).wide, MachineTier() >= InstructionTier::kAvx2);
  EXPECT_EQ(&MachineConversionKernels(), &ConversionKernelsFor(MachineTier()));
}

// Every tier; one the machine lacks runs on its best.
INSTANTIATE_TEST_SUITE_P(SampleConversion, BothForms,
                         ::testing::Values(InstructionTier::kPortable, InstructionTier::kAvx2,
                                           InstructionTier::kAvx2Fma),
                         [](const ::testing::TestParamInfo<InstructionTier>& p) {
                           return p.param == InstructionTier::kPortable ? "Portable"
                                  : p.param == InstructionTier::kAvx2   ? "Avx2"
                                                                        : "Avx2Fma";
                         });

}  // namespace
}  // namespace kmx2
