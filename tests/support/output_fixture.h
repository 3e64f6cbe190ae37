#pragma once
// A run whose WAV file lives in its own temporary folder, with the output
// buffers and tables sized by hand: for the block writer and the compensation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "control/row_loop.h"
#include "control/run.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2::testing {

class OutputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp.made());
    host.terminal = false;
    run = std::make_unique<kmx2::Run>(host);
    run->settings.interactive = false;
  }
  void TearDown() override {
    run.reset();
  }

  std::string WavPath() const { return folder + "/OUT.WAV"; }

  // A new WAV file with the 44-byte placeholder, buffers for `largestBlock`
  // frames and tables for `blocks` entries, in the given format.
  void StartRender(bool stereo, bool eightBit, int32_t largestBlock = 16380, int32_t blocks = 100,
                   int32_t sampleRate = 44100) {
    Settings& s = run->settings;
    s.stereo = stereo;
    s.eightBit = eightBit;
    s.sampleRate = sampleRate;
    run->timing.largestBlock = largestBlock;
    run->timing.estimatedBlocks = blocks;
    run->left.Allocate(largestBlock);
    run->right.Allocate(largestBlock);
    AllocateBlockBuffer(run->output, s.Format(), largestBlock);
    run->blocks.AllocateLengths(blocks);
    run->blocks.AllocateFactors(blocks);
    run->output.wavFile.Open(folder + "\\OUT.WAV", DosFile::Mode::kCreate, "test");
    const uint8_t placeholder[44] = {};
    run->output.wavFile.Write(placeholder, sizeof placeholder, "test");
    run->output.runningPeak = 1;
    run->output.secondsDone = Real48(0);
  }

  // Puts the given sums into the buffers and writes them as one block.
  void WriteSums(const std::vector<int32_t>& left, const std::vector<int32_t>& right = {}) {
    const int32_t n = static_cast<int32_t>(left.size());
    run->timing.blockLength = n;
    run->left.Clear(n);
    if (run->settings.stereo) run->right.Clear(n);
    for (int32_t i = 0; i < n; ++i) {
      run->left.data()[i] = left[i];
      if (run->settings.stereo) run->right.data()[i] = right.empty() ? 0 : right[i];
    }
    HandOverBlock(*run, /*behind=*/false);
  }

  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(WavPath(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static int16_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
  }
  static uint32_t Long(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }

  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
  kmx2::testing::TempFolder temp{kmx2::testing::TempFolder::kStay};
  std::string folder = temp.path().string();
};

}  // namespace kmx2::testing
