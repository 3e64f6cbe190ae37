#include "output/volume_compensation.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/messages.h"
#include "common/byte_order.h"
#include "console/end_lines.h"
#include "output/sample_conversion.h"
#include "output/sample_scaling.h"

namespace kmx2 {
namespace {

// The block's byte count, refused when the tables do not hold the block or the
// block would not fit the buffer (tables restored from a damaged state file).
// The module window is closed before the pass (its file is not needed), so
// a refusal here ends like AbortWithMessage.
[[noreturn]] void RefuseBlock(const CompensationParts& p, const std::string& text) {
  ReportRefusal(p.console, p.interactive, Tr("Error:"), text);
  EndWithLine(p.console, TrIn("after a message", "KMX2 aborted."));
}

size_t CheckedBlockBytes(const CompensationParts& p, int32_t block) {
  if (block < 0 || static_cast<size_t>(block) >= p.blocks.capacity()) {
    RefuseBlock(p, Tr("Block #%1 is not in the block table!", {NumberToText(block)}));
  }
  const size_t bytes = static_cast<size_t>(p.blocks.GetLength(static_cast<uint16_t>(block))) *
                       BytesPerFrame(p.format);
  if (bytes > p.output.blockBuffer.size()) {
    RefuseBlock(p, Tr("Block #%1 is longer than the block buffer!", {NumberToText(block)}));
  }
  return bytes;
}

void Rescale16(uint8_t* data, size_t samples, Real48 ratio, bool fast) {
  if (fast) {
    RescaleSamples16(data, samples, ratio);
    return;
  }
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* at = data + 2 * i;
    StoreU16(at, static_cast<uint16_t>(ScaleTruncExact(LoadI16(at), ratio)));
  }
}

// An 8-bit sample has 256 values: with the ratio in range, map them once per
// block.
void Rescale8(uint8_t* data, size_t samples, Real48 ratio, bool inRange) {
  const auto rescaled = [ratio](int b) { return static_cast<uint8_t>(ScaleTruncExact(b - 128, ratio) + 128); };
  if (!inRange) {
    for (size_t i = 0; i < samples; ++i) data[i] = rescaled(data[i]);
    return;
  }
  std::array<uint8_t, 256> map;
  for (int b = 0; b < 256; ++b) map[b] = rescaled(b);
  for (size_t i = 0; i < samples; ++i) data[i] = map[data[i]];
}

}  // namespace

void FindLoudestBlock(const CompensationParts& p) {
  CompensationState& c = p.compensation;
  const BlockTable& blocks = p.blocks;
  const uint16_t count = p.output.blockCount;
  c.lastCompensated = -1;
  // With no block written there is no factor 0 to start from.
  c.minFactor = count > 0 ? blocks.GetFactor(0) : Real48();
  for (uint16_t i = 0; i < count; ++i) {
    const Real48 f = blocks.GetFactor(i);
    if (f < c.minFactor) {
      c.minFactor = f;
      c.lastCompensated = static_cast<int32_t>(i) - 1;
    }
  }
}

int32_t BlockOffset(const BlockTable& blocks, const WavFormat& format, int32_t block) {
  uint32_t sum = 0;
  const uint16_t* lengths = blocks.lengths.data();
  for (int32_t i = 0; i < block; ++i) sum += lengths[i];
  return static_cast<int32_t>(kWavHeaderBytes + sum * static_cast<uint32_t>(BytesPerFrame(format)));
}

void ReadBackBlock(const CompensationParts& p, int32_t block) {
  const size_t bytes = CheckedBlockBytes(p, block);
  DosFile& file = p.output.wavFile;
  file.Seek(BlockOffset(p.blocks, p.format, block), "ReadBackBlock");
  if (bytes > 0) file.Read(p.output.blockBuffer.data(), bytes, "ReadBackBlock");
}

void RewriteBlock(const CompensationParts& p, int32_t block) {
  const size_t bytes = CheckedBlockBytes(p, block);
  DosFile& file = p.output.wavFile;
  file.Seek(BlockOffset(p.blocks, p.format, block), "RewriteBlock");
  if (bytes > 0) file.Write(p.output.blockBuffer.data(), bytes, "RewriteBlock");
}

void ShowBlockLine(const CompensationParts& p, int32_t block) {
  const std::string line = Tr("compensating the volume of block #%1 (last block: %2)",
                              {NumberToText(block), NumberToText(p.compensation.lastCompensated)});
  {
    Console::Batch batch(p.console);
    p.console.ClearScreen();
    p.console.GotoXY(1, 1);
    p.console.WriteLn(line);
  }
  p.console.ReportProgress(line);
}

void RescaleBlock(const CompensationParts& p, int32_t block, uint8_t* data, size_t bytes, SampleRescaler* rescaler) {
  const Real48 ratio = p.compensation.minFactor / p.blocks.GetFactor(static_cast<uint16_t>(block));
  // A ratio of at most 1 (the factors never grow) keeps every product in
  // range; tables that say otherwise take the exact form, sample by sample.
  const bool inRange = ratio.value() <= 1.0 && ratio.value() >= -1.0;
  if (p.format.eightBit) {
    Rescale8(data, bytes, ratio, inRange);
  } else if (inRange && rescaler != nullptr) {
    rescaler->Rescale16(data, bytes / 2, ratio);
  } else {
    Rescale16(data, bytes / 2, ratio, inRange);
  }
}

void CompensateBlock(const CompensationParts& p, int32_t block) {
  const size_t bytes = CheckedBlockBytes(p, block);
  ReadBackBlock(p, block);
  ShowBlockLine(p, block);
  RescaleBlock(p, block, p.output.blockBuffer.data(), bytes, nullptr);
  RewriteBlock(p, block);
}

void SampleRescaler::Rescale16(uint8_t* data, size_t samples, Real48 ratio) {
  // Eight samples worked out at once cost less than eight looked up.
  if (kernels_->wide) {
    kernels_->rescale16(data, samples, ratio);
    return;
  }
  const double r = ratio.value();
  if (r != ratio_) {
    ratio_ = r;
    samplesAtRatio_ = 0;
    tableMade_ = false;
  }
  samplesAtRatio_ += static_cast<int64_t>(samples);
  if (!tableMade_ && samplesAtRatio_ >= kSamplesBeforeTable) {
    if (!table_) table_ = std::make_unique<uint16_t[]>(65536);
    for (int32_t x = -32768; x <= 32767; ++x) {
      table_[static_cast<uint16_t>(x)] = static_cast<uint16_t>(ScaleTruncFast(x, r));
    }
    tableMade_ = true;
  }
  if (!tableMade_) {
    kmx2::Rescale16(data, samples, ratio, true);
    return;
  }
  const uint16_t* table = table_.get();
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* at = data + 2 * i;
    StoreU16(at, table[LoadU16(at)]);
  }
}

}  // namespace kmx2
