// The pass many blocks at a time on threads of its own: whenever it stops,
// the blocks on disk are rescaled up to compensateIndex and untouched from
// there on.
#include "output/compensation_pieces.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/program_exit.h"
#include "control/compensation_pass.h"
#include "support/output_fixture.h"

namespace kmx2 {
namespace {

// Blocks of 9000 stereo 16-bit frames (36000 bytes): a piece holds seven of
// them on one thread, three on two, so 20 blocks take three pieces or
// seven, several on their way at once. Block k has peak 100 x (k + 1).
class CompensationPiecesTest : public testing::OutputFixture {
 protected:
  static constexpr int kBlocks = 20;
  static constexpr int32_t kFrames = 9000;
  void WriteBlocks() {
    StartRender(true, false, kFrames, kBlocks + 1);
    for (int k = 0; k < kBlocks; ++k) {
      std::vector<int32_t> sums(kFrames);
      for (int32_t i = 0; i < kFrames; ++i) sums[i] = (100 * (k + 1) * (i % 7 - 3)) / 3;
      WriteSums(sums, sums);
    }
    WriteHeader(run->output, run->settings.Format());
    FindLoudestBlock(CompensationPartsOf(*run));
    ASSERT_EQ(run->compensation.lastCompensated, kBlocks - 2);
    written = FileBytes();
  }
  // True when block k of the file holds its samples rescaled, false when as
  // written; fails the test for anything else.
  bool Rescaled(const std::vector<uint8_t>& b, int k) const {
    const Real48 ratio = run->compensation.minFactor / run->blocks.GetFactor(static_cast<uint16_t>(k));
    bool rescaled = true;
    bool untouched = true;
    for (int32_t i = 0; i < 2 * kFrames; ++i) {
      const size_t at = 44 + 4 * static_cast<size_t>(kFrames) * k + 2 * i;
      rescaled = rescaled && Word(b, at) == Trunc(Real48(Word(written, at)) * ratio);
      untouched = untouched && Word(b, at) == Word(written, at);
    }
    EXPECT_TRUE(rescaled != untouched) << "block " << k;
    return rescaled;
  }
  std::vector<uint8_t> written;
};

TEST_F(CompensationPiecesTest, WrittenBackMidPieceEveryBlockBeforeIsOnDiskAndNoneAfter) {
  WriteBlocks();
  // Within a piece and at its end, on one thread and on two.
  for (const auto& [threads, stop] : {std::pair{1, 3}, {1, 7}, {1, 11}, {1, 14}, {2, 2}, {2, 3}, {2, 10}, {2, 13}}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads, stop " << stop);
    run->output.wavFile.Close("test");
    std::filesystem::remove(WavPath());
    {
      std::ofstream out(WavPath(), std::ios::binary);
      out.write(reinterpret_cast<const char*>(written.data()), static_cast<std::streamsize>(written.size()));
    }
    run->output.wavFile.Open(folder + "\\OUT.WAV", DosFile::Mode::kReadWrite, "test");
    CompensationPieces pieces(CompensationPartsOf(*run), 0, threads);
    for (int k = 0; k < stop; ++k) pieces.Compensate(k);
    pieces.WriteBack();
    EXPECT_EQ(run->compensation.compensateIndex, stop);
    const std::vector<uint8_t> b = FileBytes();
    // (The last block is the loudest: nothing rescales it.)
    for (int k = 0; k < kBlocks - 1; ++k) EXPECT_EQ(Rescaled(b, k), k < stop) << "block " << k;
  }
}

TEST_F(CompensationPiecesTest, AWriteBackThatFailsIsThrownAndItsBlocksAreNotCountedAsWritten) {
  WriteBlocks();
  // Opened for reading only: every write back fails.
  run->output.wavFile.Close("test");
  run->output.wavFile.Open(folder + "\\OUT.WAV", DosFile::Mode::kRead, "test");
  ProgramExit failure{-1, ""};
  try {
    CompensationPieces pieces(CompensationPartsOf(*run), 0, 4);
    for (int k = 0; k <= run->compensation.lastCompensated; ++k) pieces.Compensate(k);
    pieces.WriteBack();
  } catch (const ProgramExit& e) {
    failure = e;
  }
  EXPECT_EQ(failure.code, EBADF);
  EXPECT_NE(failure.report.find("RewriteBlock"), std::string::npos) << failure.report;
  EXPECT_EQ(run->compensation.compensateIndex, 0);
  EXPECT_EQ(FileBytes(), written);
}

}  // namespace
}  // namespace kmx2
