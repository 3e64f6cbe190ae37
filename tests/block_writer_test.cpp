/*
 * Renders small blocks of sums through the output fixture and compares the file's bytes, the block
 * table and the counters with values worked out by hand or in Real48. StartRender opens a run
 * whose file already holds 44 header bytes, and each WriteSums hands over one block. The rule
 * under test is that a block's factor is 32767 divided by the largest peak so far, and a sample is
 * the truncated product of sum and factor. Tests that loop over cases call TearDown and SetUp
 * themselves, since the framework runs these only once per test.
 */
#include "output/block_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/program_exit.h"
#include "output/sample_scaling.h"
#include "support/output_fixture.h"

namespace kmx2 {
namespace {

using BlockWriter = testing::OutputFixture;

// A silent block leaves the running peak at 1, so the division by the peak stays defined and the
// factor is 32767 / 1.
TEST_F(BlockWriter, SilentBlocksKeepTheFullFactorAndWriteSilence) {
  for (const bool eightBit : {false, true}) {
    SCOPED_TRACE(eightBit ? "8-bit" : "16-bit");
    TearDown();
    SetUp();
    StartRender(true, eightBit);
    WriteSums(std::vector<int32_t>(300, 0));
    WriteSums(std::vector<int32_t>(200, 0));
    EXPECT_EQ(run->output.runningPeak, 1);
    EXPECT_EQ(run->blocks.GetFactor(0), Real48(32767));
    EXPECT_EQ(run->blocks.GetFactor(1), Real48(32767));
    const std::vector<uint8_t> bytes = FileBytes();
    // 300 + 200 stereo frames follow the header, at two bytes a frame in 8-bit and four in 16-bit.
    ASSERT_EQ(bytes.size(), 44u + 500u * (eightBit ? 2 : 4));
    // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
    for (size_t i = 44; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], eightBit ? 128 : 0) << i;
  }
}

TEST_F(BlockWriter, QuietBlocksFirstAreWrittenLoudAndTheFactorsNeverGrow) {
  StartRender(true, false);
  WriteSums({1, -1, 0}, {0, 1, -1});   // full scale: the first sound of the song
  WriteSums({1000, -500, 3}, {0, 0, 0});  // louder: a smaller factor
  WriteSums({10, 20, 30}, {-40, 50, 60});  // quieter again: the loud block's factor
  EXPECT_EQ(run->output.runningPeak, 1000);
  EXPECT_EQ(run->blocks.GetFactor(0), Real48(32767));
  const Real48 loud = Real48(32767) / Real48(1000);
  EXPECT_EQ(run->blocks.GetFactor(1), loud);
  EXPECT_EQ(run->blocks.GetFactor(2), loud);

  const std::vector<uint8_t> b = FileBytes();
  // Frames interleave left and right.
  const int16_t expected[] = {32767, 0, -32767, 32767, 0, -32767,
                              32767, 0, -16383, 0, 98, 0,
                              327, -1310, 655, 1638, 983, 1966};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Word(b, 44 + 2 * i), expected[i]) << "sample " << i;
    // Three stereo frames make six samples a block, so i / 6 is the block and i % 6 the place
    // within it.
    const int32_t block = static_cast<int32_t>(i / 6);
    // The same sums as above in file order, to check the literal values against the factor in the
    // table as well.
    const int32_t sums[3][6] = {{1, 0, -1, 1, 0, -1}, {1000, 0, -500, 0, 3, 0}, {10, -40, 20, 50, 30, 60}};
    EXPECT_EQ(Word(b, 44 + 2 * i), Trunc(Real48(sums[block][i % 6]) * run->blocks.GetFactor(block)));
  }
}

// The peak is the largest magnitude of either channel; -2^31 (a wrapped sum)
// has no positive magnitude and is never a peak.
TEST_F(BlockWriter, PeakSearchOverBothChannels) {
  // One block per case; it is the first of its run, so its own peak is also the running peak that
  // sets the factor.
  struct Case {
    const char* name;
    bool stereo;
    std::vector<int32_t> left, right;
    int32_t peak;
  };
  const Case cases[] = {
      {"left", true, {5, -70000, 3}, {1, 2, 3}, 70000},
      {"right", true, {5, 6, 3}, {1, -2, 90000}, 90000},
      {"mono ignores the right buffer", false, {5, -6, 3}, {}, 6},
      {"the largest magnitude", true, {2147483647, 0}, {0, -2147483647}, 2147483647},
      {"-2^31 is no peak", true, {INT32_MIN, 0}, {1 << 20, 0}, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    StartRender(c.stereo, false);
    // If mono searched this buffer too, the peak would be 2^30 instead of 6.
    if (!c.stereo) run->right.data()[1] = 1 << 30;  // never read in mono
    WriteSums(c.left, c.right);
    EXPECT_EQ(run->output.runningPeak, c.peak);
    EXPECT_EQ(run->blocks.GetFactor(0), Real48(32767) / Real48(c.peak));
  }
}

// A block holding -2^31 still converts as Trunc(Real48(x) * factor): the
// 16-bit store keeps the low word of that integer.
TEST_F(BlockWriter, AWrappedSumConvertsLikeTheExactProduct) {
  // INT32_MIN does not count as a peak, so the peak is 2^30 and the factor 32767 / 2^30. The
  // wrapped sum then scales to -65534, outside 16 bits, and its low word reads back as 2.
  StartRender(true, false);
  WriteSums({1 << 30, INT32_MIN}, {-(1 << 30), 12345});
  const Real48 f = run->blocks.GetFactor(0);
  const std::vector<uint8_t> b = FileBytes();
  const int32_t sums[] = {1 << 30, -(1 << 30), INT32_MIN, 12345};
  for (int i = 0; i < 4; ++i) {
    // The cast keeps the low 16 bits, as the store does; without it -65534 would be compared with
    // 2.
    EXPECT_EQ(Word(b, 44 + 2 * i), static_cast<int16_t>(Trunc(Real48(sums[i]) * f))) << i;
  }
}

// The expected byte is sum / 256 + 128 with the quotient cut toward zero: -200 gives 0 and so 128,
// where rounding down would give 127. The sums from -255 to 255 therefore all land on 128.
struct EightBitCase {
  int32_t sum;  // with a peak of 32767 the factor is 1.0
  uint8_t byte;
};
// 32767 has to stay in the table: it is the peak that makes the factor 1.0, and without it the
// bytes would be those of scaled sums.
constexpr EightBitCase kEightBitCases[] = {
    {-200, 128}, {32767, 255}, {-32767, 1}, {0, 128}, {255, 128}, {-255, 128},
    {256, 129}, {-256, 127}, {511, 129}, {-512, 126}, {32512, 255}, {32511, 254},
};

// Mono 8-bit stores one byte a frame, so byte 44 + i belongs to sum i. All sums go into one block
// and share its factor.
TEST_F(BlockWriter, EightBitSamplesDivideTowardZeroAroundSilenceAt128) {
  StartRender(false, true);
  std::vector<int32_t> sums;
  for (const EightBitCase& c : kEightBitCases) sums.push_back(c.sum);
  WriteSums(sums);
  EXPECT_EQ(run->blocks.GetFactor(0), Real48(1));
  const std::vector<uint8_t> b = FileBytes();
  ASSERT_EQ(b.size(), 44 + sums.size());
  for (size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(b[44 + i], kEightBitCases[i].byte) << "sum " << sums[i];
}

// bytesPerFrame is channels times bytes per sample; the tests below derive the expected file sizes
// and header fields from it.
struct FormatCase {
  const char* name;
  bool stereo, eightBit;
  int bytesPerFrame;
};
constexpr FormatCase kFormats[] = {
    {"stereo 16-bit", true, false, 4},
    {"mono 16-bit", false, false, 2},
    {"stereo 8-bit", true, true, 2},
    {"mono 8-bit", false, true, 1},
};

// Each block adds n x bytesPerFrame to the file and to every counter that
// follows it, and takes its table entry.
TEST_F(BlockWriter, CountersAndTableEntriesPerFormat) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    // Blocks of up to 16380 frames, a table of 100 entries, 22050 frames a second.
    StartRender(f.stereo, f.eightBit, 16380, 100, 22050);
    // Enough for the largest format: 16828 frames at 4 bytes are 67312, which leaves 32688.
    run->output.freeBytes = Real48(100000);
    // An ordinary block, an empty one, one that fills the buffers and a very short one.
    const std::vector<int32_t> lengths = {441, 0, 16380, 7};
    for (int32_t n : lengths) WriteSums(std::vector<int32_t>(n, 100), std::vector<int32_t>(n, -100));
    int32_t total = 0;
    Real48 seconds;
    for (size_t k = 0; k < lengths.size(); ++k) {
      EXPECT_EQ(run->blocks.GetLength(static_cast<uint16_t>(k)), lengths[k]);
      total += lengths[k] * f.bytesPerFrame;
      // Added block by block because each Real48 sum is rounded; dividing the total once could
      // differ in the last bits and fail the exact comparison.
      seconds = seconds + Real48(lengths[k]) / Real48(22050);
    }
    EXPECT_EQ(run->output.blockCount, 4);
    EXPECT_EQ(run->output.dataBytes, total);
    EXPECT_EQ(static_cast<int64_t>(FileBytes().size()), 44 + total);
    EXPECT_EQ(run->output.freeBytes, Real48(100000 - total));
    EXPECT_EQ(run->output.secondsDone, seconds);
    // The file stands at the end of the data, where the next block has to go.
    EXPECT_EQ(run->output.wavFile.Position("test"), 44 + total);
  }
}

// With no sums the peak stays 1, so the entry holds length 0 and the full factor 32767. Table
// indexes thus stay in step with the blocks handed over.
TEST_F(BlockWriter, ABlockOfLengthZeroWritesNothingButTakesItsEntry) {
  StartRender(true, false);
  run->output.freeBytes = Real48(5000);
  WriteSums({});
  EXPECT_EQ(run->output.blockCount, 1);
  EXPECT_EQ(run->blocks.GetLength(0), 0);
  EXPECT_EQ(run->blocks.GetFactor(0), Real48(32767));
  EXPECT_EQ(run->output.dataBytes, 0);
  EXPECT_EQ(run->output.freeBytes, Real48(5000));
  EXPECT_EQ(FileBytes().size(), 44u);
}

TEST_F(BlockWriter, HeaderBytesForEveryFormat) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    TearDown();
    SetUp();
    StartRender(f.stereo, f.eightBit, 16380, 100, 48000);
    WriteSums(std::vector<int32_t>(1000, 7), std::vector<int32_t>(1000, 7));
    // Written after the block, since the sizes in the header come from the data counted so far.
    WriteHeader(run->output, run->settings.Format());
    // Writing the header leaves the file just behind it, not at the end of the data.
    EXPECT_EQ(run->output.wavFile.Position("test"), 44);

    const std::vector<uint8_t> b = FileBytes();
    const uint32_t dataBytes = 1000u * f.bytesPerFrame;
    ASSERT_EQ(b.size(), 44 + dataBytes);
    // The header kept in memory and the one in the file must be the same bytes.
    EXPECT_EQ(std::memcmp(b.data(), run->output.wavHeader.data(), 44), 0);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(Long(b, 4), dataBytes + 36);  // the file length less 8
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    // The length of a plain PCM format chunk; the 1 that follows is the PCM format tag.
    EXPECT_EQ(Long(b, 16), 16u);
    EXPECT_EQ(Word(b, 20), 1);
    EXPECT_EQ(Word(b, 22), f.stereo ? 2 : 1);
    EXPECT_EQ(Long(b, 24), 48000u);
    // Bytes per second, for example 48000 x 4 = 192000 in stereo 16-bit; the next field is the
    // size of one frame.
    EXPECT_EQ(Long(b, 28), 48000u * f.bytesPerFrame);
    EXPECT_EQ(Word(b, 32), f.bytesPerFrame);
    EXPECT_EQ(Word(b, 34), f.eightBit ? 8 : 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(Long(b, 40), dataBytes);
  }
}

// A state file's writer puts the offset of its record (44 + dataBytes) into
// bytes 4..7 after the header; nothing else of the header or the data moves.
TEST_F(BlockWriter, StateFileWriterCanPutTheRecordOffsetIntoTheHeader) {
  StartRender(true, false);
  WriteSums({100, 200}, {300, 400});
  WriteHeader(run->output, run->settings.Format());
  const std::vector<uint8_t> before = FileBytes();
  uint8_t offset[4];
  // Two stereo 16-bit frames are 8 bytes, so the record would start at 52.
  const uint32_t recordAt = 44u + static_cast<uint32_t>(run->output.dataBytes);
  // Lowest byte first, the order in which Long reads it back.
  for (int i = 0; i < 4; ++i) offset[i] = static_cast<uint8_t>(recordAt >> (8 * i));
  run->output.wavFile.Seek(4, "test");
  run->output.wavFile.Write(offset, 4, "test");

  const std::vector<uint8_t> after = FileBytes();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(Long(after, 4), recordAt);
  // Nothing follows the samples yet, so the record's offset is also the file's size.
  EXPECT_EQ(static_cast<int64_t>(Long(after, 4)), run->output.wavFile.Size("test"));
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < 4 || i > 7) {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  }
  // A later header update writes the RIFF size again.
  WriteHeader(run->output, run->settings.Format());
  // The usual RIFF size is the file length less 8, here 52 - 8 = 44.
  EXPECT_EQ(Long(FileBytes(), 4), recordAt - 8);
}

// The table has room for 2 blocks, so the third must stop the program with code 1. The counters
// and the bytes afterwards show that it left no trace: dataBytes is still 2 blocks x 2 frames x 4
// bytes = 16.
TEST_F(BlockWriter, ARenderBeyondTheBlockTableIsRefusedBeforeAnythingIsWritten) {
  StartRender(true, false, 100, 2);
  WriteSums({1, 2});
  WriteSums({3, 4});
  const std::vector<uint8_t> before = FileBytes();
  try {
    WriteSums({5, 6});
    ADD_FAILURE() << "not refused";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back(), "Error: DMF longer than estimated! (more than 2 blocks)");
  EXPECT_EQ(run->output.blockCount, 2);
  EXPECT_EQ(run->output.dataBytes, 16);
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(BlockWriter, ABlockLongerThanTheBuffersIsRefused) {
  StartRender(false, true, 100, 10);
  // The length is set by hand and the block handed over directly, so no sums have to be stored for
  // the frame beyond the 100 the buffers hold.
  run->timing.blockLength = 101;
  EXPECT_THROW(HandOverBlock(*run, /*behind=*/false), ProgramExit);
  EXPECT_EQ(host.messages.back(), "Error: DMF too slow! (a row of 101 frames, at most 100)");
  EXPECT_EQ(run->output.blockCount, 0);
  // Only the header: the length is checked before any sample reaches the file.
  EXPECT_EQ(FileBytes().size(), 44u);
}

// Many full blocks of random sums, 16- and 8-bit: every stored sample is the
// exact Trunc(Real48(x) * factor).
TEST_F(BlockWriter, EverySampleIsTheExactScaledValue) {
  for (const bool eightBit : {false, true}) {
    SCOPED_TRACE(eightBit ? "8-bit" : "16-bit");
    TearDown();
    SetUp();
    StartRender(true, eightBit, 4000, 40);
    // Fixed seeds, so a failure repeats with the same sums.
    std::mt19937 random(eightBit ? 5 : 6);
    std::vector<std::vector<int32_t>> sums;
    for (int k = 0; k < 40; ++k) {
      // The range doubles from block to block up to about 2^30 at k = 30, well inside int32_t. At
      // k = 31 it drops back to 32, so the last blocks are quiet ones scaled by the factor the
      // loud ones left.
      const int32_t peak = static_cast<int32_t>(1u << (k % 31)) + k;
      std::uniform_int_distribution<int32_t> d(-peak, peak);
      std::vector<int32_t> l(4000), r(4000);
      for (int i = 0; i < 4000; ++i) {
        l[i] = d(random);
        r[i] = d(random);
      }
      WriteSums(l, r);
      // Interleaved as in the file, so the check below can walk the sums and the bytes together.
      std::vector<int32_t> frames;
      for (int i = 0; i < 4000; ++i) {
        frames.push_back(l[i]);
        frames.push_back(r[i]);
      }
      sums.push_back(frames);
    }
    const std::vector<uint8_t> b = FileBytes();
    size_t at = 44;
    for (int k = 0; k < 40; ++k) {
      // The factor shrinks as the peak grows, so each block must be checked with its own entry.
      const Real48 f = run->blocks.GetFactor(static_cast<uint16_t>(k));
      for (int32_t x : sums[k]) {
        const int32_t v = Trunc(Real48(x) * f);
        if (eightBit) {
          ASSERT_EQ(b[at], static_cast<uint8_t>(v / 256 + 128)) << "block " << k;
          at += 1;
        } else {
          // No cast is needed here: no sum exceeds the running peak, so v stays within 16 bits.
          ASSERT_EQ(Word(b, at), v) << "block " << k;
          at += 2;
        }
      }
    }
  }
}

// Three stereo 16-bit frames end at 44 + 12 = 56. The first cut comes right after WriteHeader,
// which leaves the file at 44, so the cut must go by the data's length and not by the current
// position.
TEST_F(BlockWriter, CutToDataDropsWhatLiesBehindTheSamples) {
  StartRender(true, false);
  WriteSums({1, 2, 3}, {4, 5, 6});
  WriteHeader(run->output, run->settings.Format());
  CutToData(run->output);  // nothing behind: unchanged
  EXPECT_EQ(FileBytes().size(), 56u);

  const std::vector<uint8_t> samples = FileBytes();
  // The 31 bytes go directly behind the samples and make the file 87 bytes long; the cut must
  // bring it back to 56.
  run->output.wavFile.Seek(56, "test");
  run->output.wavFile.Write("KMXDATA and an old state record", 31, "test");
  CutToData(run->output);
  EXPECT_EQ(FileBytes(), samples);
}

}  // namespace
}  // namespace kmx2
