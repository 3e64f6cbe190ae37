#include "output/volume_compensation.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/byte_order.h"
#include "common/program_exit.h"
#include "common/wide_vectors.h"
#include "control/compensation_pass.h"
#include "output/sample_scaling.h"
#include "support/output_fixture.h"
#include "support/wide_vectors_setting.h"

namespace kmx2 {
namespace {

using VolumeCompensation = testing::OutputFixture;

Real48 FactorOf(int32_t peak) { return Real48(32767) / Real48(peak); }

TEST_F(VolumeCompensation, FindLoudestBlockFindsTheFirstBlockWithTheFinalFactor) {
  struct Case {
    const char* name;
    std::vector<int32_t> peaks;  // runningPeak as each block was written
    int16_t lastCompensated;
    int32_t finalPeak;
  };
  const Case cases[] = {
      {"no blocks", {}, -1, 0},
      {"the loudest first", {4000, 4000, 4000}, -1, 4000},
      {"peaks 1000, 500 (so 1000), 4000", {1000, 1000, 4000}, 1, 4000},
      {"two steps", {1, 300, 300, 900, 900}, 2, 900},
      {"the loudest last", {10, 20, 30, 40}, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRender(true, false, 10, 10);
    for (size_t k = 0; k < c.peaks.size(); ++k) {
      run->blocks.SetFactor(static_cast<uint16_t>(k), FactorOf(c.peaks[k]));
    }
    run->output.blockCount = static_cast<uint16_t>(c.peaks.size());
    run->compensation.lastCompensated = 77;
    FindLoudestBlock(CompensationPartsOf(*run));
    EXPECT_EQ(run->compensation.lastCompensated, c.lastCompensated);
    if (!c.peaks.empty()) {
      EXPECT_EQ(run->compensation.minFactor, FactorOf(c.finalPeak));
    }
    run->output.wavFile.Close("test");
  }
}

// Blocks with peaks 1000, 500 and 4000: blocks 0 and 1 go down by 0.25 (as
// Real48 quotients of their factors), block 2 is not touched.
TEST_F(VolumeCompensation, EarlyBlocksAreRescaledToTheLoudestBlock) {
  StartRender(true, false, 8, 10);
  const std::vector<std::vector<int32_t>> left = {
      {1000, -1000, 999, 1, -3, 0, 500, 7}, {500, -500, 250, 3, 0, 0, 0, 1}, {4000, -4000, 1000, 8, 0, 0, 0, 0}};
  for (const auto& l : left) WriteSums(l, l);
  WriteHeader(run->output, run->settings.Format());
  const std::vector<uint8_t> written = FileBytes();

  CompensateVolume(*run);
  EXPECT_EQ(run->compensation.lastCompensated, 1);
  EXPECT_EQ(run->compensation.minFactor, FactorOf(4000));
  const std::vector<uint8_t> b = FileBytes();
  ASSERT_EQ(b.size(), written.size());
  for (int k = 0; k < 2; ++k) {
    const Real48 ratio = FactorOf(4000) / run->blocks.GetFactor(static_cast<uint16_t>(k));
    EXPECT_NEAR(ratio.value(), 0.25, 1e-11);
    for (int i = 0; i < 16; ++i) {
      const size_t at = 44 + 32 * k + 2 * i;
      EXPECT_EQ(Word(b, at), Trunc(Real48(Word(written, at)) * ratio)) << "block " << k << " sample " << i;
    }
  }
  // The first samples: 32767 x 0.25 and the like, toward zero.
  EXPECT_EQ(Word(b, 44), 8191);
  EXPECT_EQ(Word(b, 48), -8191);
  EXPECT_EQ(Word(b, 44 + 32), 4095);  // 500 was written at the factor of 1000
  for (size_t at = 44 + 64; at < b.size(); ++at) EXPECT_EQ(b[at], written[at]) << at;
}

TEST_F(VolumeCompensation, NothingIsTouchedWhenTheFirstBlockIsTheLoudest) {
  StartRender(false, false, 4, 10);
  WriteSums({9, 1, 2, 3});
  WriteSums({5, 1, 2, 3});
  WriteHeader(run->output, run->settings.Format());
  const std::vector<uint8_t> written = FileBytes();
  run->output.wavFile.Seek(0, "test");
  CompensateVolume(*run);
  EXPECT_EQ(run->compensation.lastCompensated, -1);
  EXPECT_EQ(FileBytes(), written);
  EXPECT_EQ(run->output.wavFile.Position("test"), 0);  // not read, not written
  EXPECT_TRUE(host.progressLines.empty());
}

// Stereo 16-bit blocks of 9000 frames: the offsets run past 32767 and 65535.
// Long runs of one ratio take a table of all 65536 values: every value it
// gives is the one the sample-by-sample form gives, before and after the
// table is made. The AVX2 form works every sample out instead: the same.
TEST(SampleRescalerTest, TheTableGivesTheSampleBySampleValues) {
  const Real48 ratios[] = {Real48(1), FactorOf(32767) / FactorOf(1), FactorOf(20000) / FactorOf(3),
                           FactorOf(4095) / FactorOf(4096), Real48(1) / Real48(2), Real48(-1) / Real48(3)};
  for (const InstructionTier tier : testing::TiersOfThisMachine()) {
    SampleRescaler rescaler(ConversionKernelsFor(tier));
    for (const Real48 ratio : ratios) {
      SCOPED_TRACE(ratio.value());
      SCOPED_TRACE(testing::TierName(tier));
      // Every value twice: the first pass before the table, the second with it.
      std::vector<uint8_t> data(2 * 2 * 65536);
      for (size_t i = 0; i < 2 * 65536; ++i) StoreU16(data.data() + 2 * i, static_cast<uint16_t>(i));
      rescaler.Rescale16(data.data(), 65535, ratio);
      rescaler.Rescale16(data.data() + 2 * 65535, 65536 + 1, ratio);
      for (size_t i = 0; i < 2 * 65536; ++i) {
        const int16_t x = static_cast<int16_t>(static_cast<uint16_t>(i));
        ASSERT_EQ(LoadI16(data.data() + 2 * i), static_cast<int16_t>(ScaleTruncExact(x, ratio))) << "sample " << i;
      }
    }
  }
}

TEST_F(VolumeCompensation, BlockOffsetsBeyond65535Bytes) {
  StartRender(true, false, 9000, 10);
  for (int k = 0; k < 3; ++k) {
    std::vector<int32_t> l(9000, k + 1);
    l[0] = k == 2 ? 3000 : 1000;
    WriteSums(l, l);
  }
  EXPECT_EQ(BlockOffset(run->blocks, run->settings.Format(), 0), 44);
  EXPECT_EQ(BlockOffset(run->blocks, run->settings.Format(), 1), 44 + 36000);
  EXPECT_EQ(BlockOffset(run->blocks, run->settings.Format(), 2), 44 + 72000);

  ReadBackBlock(CompensationPartsOf(*run), 2);
  const std::vector<uint8_t> b = FileBytes();
  EXPECT_TRUE(std::equal(b.begin() + 44 + 72000, b.end(), run->output.blockBuffer.begin()));
}

// 8-bit samples are taken as b - 128: 228 (100) with ratio 0.5 becomes 178,
// 0 (-128) becomes 64; silence stays 128.
TEST_F(VolumeCompensation, EightBitSamplesAroundTheirMiddle) {
  StartRender(true, true, 4, 10);
  const std::vector<uint8_t> samples = {228, 0, 128, 255, 129, 127, 1, 200};
  const std::vector<uint8_t> expected = {178, 64, 128, 191, 128, 128, 65, 164};
  run->output.wavFile.Write(samples.data(), samples.size(), "test");
  run->blocks.SetLength(0, 4);
  run->blocks.SetFactor(0, Real48(2));
  run->blocks.SetLength(1, 0);
  run->blocks.SetFactor(1, Real48(1));
  run->output.blockCount = 2;
  run->output.dataBytes = 8;
  CompensateVolume(*run);
  const std::vector<uint8_t> b = FileBytes();
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), expected);
}

TEST_F(VolumeCompensation, OneProgressLinePerRescaledBlock) {
  StartRender(false, false, 2, 10);
  for (int32_t peak : {10, 20, 30, 40}) WriteSums({peak, 1});
  CompensateVolume(*run);
  // The last line is on the screen, at the top left.
  const std::string text = "kompensiere Lautst\x84rke von Block #2 (letzter Block: 2)";
  const ScreenMemory& screen = run->console.screen();
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(screen.At(static_cast<int>(i) + 1, 1) & 0xFF, static_cast<uint8_t>(text[i])) << i;
  }
  EXPECT_EQ(screen.At(1, 1) >> 8, 0x07);  // light grey on black
}

// Esc before block 1: the compensation menu opens there, and on "continue"
// every block is still rescaled exactly once.
TEST_F(VolumeCompensation, EscBetweenBlocksThenContinue) {
  StartRender(false, false, 2, 10);
  for (int32_t peak : {100, 200, 400, 800}) WriteSums({peak, -peak / 2});
  WriteHeader(run->output, run->settings.Format());
  host.AddKeyAtPoll(1, 27);
  host.AddKeyAtPoll(1, '2');
  CompensateVolume(*run);
  const std::vector<uint8_t> b = FileBytes();
  for (int k = 0; k < 3; ++k) {
    const int32_t peak = 100 << k;
    const Real48 ratio = FactorOf(800) / FactorOf(peak);
    EXPECT_EQ(Word(b, 44 + 4 * k), Trunc(Real48(32767) * ratio)) << k;
    EXPECT_EQ(Word(b, 46 + 4 * k), Trunc(Real48(Trunc(Real48(-peak / 2) * FactorOf(peak))) * ratio)) << k;
  }
  EXPECT_EQ(Word(b, 44 + 12), 32767);
}

TEST_F(VolumeCompensation, ABlockTheTablesCannotHoldIsRefused) {
  StartRender(true, false, 4, 3);
  run->blocks.SetLength(0, 5);  // longer than the block buffer
  run->blocks.SetFactor(0, Real48(2));
  run->compensation.minFactor = Real48(1);
  EXPECT_THROW(CompensateBlock(CompensationPartsOf(*run), 0), ProgramExit);
  EXPECT_EQ(host.messages.back(), "Error: Block #0 is longer than the block buffer!");
  EXPECT_THROW(CompensateBlock(CompensationPartsOf(*run), 3), ProgramExit);
  EXPECT_EQ(host.messages.back(), "Error: Block #3 is not in the block table!");
  EXPECT_EQ(FileBytes().size(), 44u);
}

}  // namespace
}  // namespace kmx2
