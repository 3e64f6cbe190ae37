#include "output/volume_compensation.h"

#include <array>
#include <string>

#include "common/byte_order.h"
#include "control/end_routines.h"
#include "control/run.h"
#include "output/sample_scaling.h"
#include "platform/key_codes.h"
#include "resume/interrupt_menus.h"

namespace kmx2 {
namespace {

// The block's byte count, refused when the tables do not hold the block or the
// block would not fit the buffer (tables restored from a damaged state file).
size_t CheckedBlockBytes(Run& run, int32_t block) {
  if (block < 0 || static_cast<size_t>(block) >= run.blocks.capacity()) {
    AbortWithMessage(run, "Error:", "Block #" + NumberToText(block) + " is not in the block table!");
  }
  const size_t bytes = static_cast<size_t>(run.blocks.GetLength(static_cast<uint16_t>(block))) *
                       BytesPerFrame(run.settings);
  if (bytes > run.output.blockBuffer.size()) {
    AbortWithMessage(run, "Error:", "Block #" + NumberToText(block) + " is longer than the block buffer!");
  }
  return bytes;
}

void Rescale16(uint8_t* data, size_t samples, Real48 ratio, bool fast) {
  const double r = ratio.value();
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* at = data + 2 * i;
    const int32_t x = LoadI16(at);
    const int32_t w = fast ? ScaleTruncFast(x, r) : ScaleTruncExact(x, ratio);
    StoreU16(at, static_cast<uint16_t>(w));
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

void FindLoudestBlock(Run& run) {
  CompensationState& c = run.compensation;
  const BlockTable& blocks = run.blocks;
  const uint16_t count = run.output.blockCount;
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

int32_t BlockOffset(const Run& run, int32_t block) {
  uint32_t sum = 0;
  const uint16_t* lengths = run.blocks.lengths.data();
  for (int32_t i = 0; i < block; ++i) sum += lengths[i];
  return static_cast<int32_t>(kWavHeaderBytes + sum * static_cast<uint32_t>(BytesPerFrame(run.settings)));
}

void ReadBackBlock(Run& run, int32_t block) {
  const size_t bytes = CheckedBlockBytes(run, block);
  DosFile& file = run.output.wavFile;
  file.Seek(BlockOffset(run, block), "ReadBackBlock");
  if (bytes > 0) file.Read(run.output.blockBuffer.data(), bytes, "ReadBackBlock");
}

void RewriteBlock(Run& run, int32_t block) {
  const size_t bytes = CheckedBlockBytes(run, block);
  DosFile& file = run.output.wavFile;
  file.Seek(BlockOffset(run, block), "RewriteBlock");
  if (bytes > 0) file.Write(run.output.blockBuffer.data(), bytes, "RewriteBlock");
}

void CompensateBlock(Run& run, int32_t block) {
  const size_t bytes = CheckedBlockBytes(run, block);
  ReadBackBlock(run, block);
  const Real48 ratio = run.compensation.minFactor / run.blocks.GetFactor(static_cast<uint16_t>(block));

  const std::string line = "kompensiere Lautst\x84rke von Block #" + NumberToText(block) +
                           " (letzter Block: " + NumberToText(run.compensation.lastCompensated) + ")";
  {
    Console::Batch batch(run.console);
    run.console.ClearScreen();
    run.console.GotoXY(1, 1);
    run.console.WriteLn(line);
  }
  run.console.ReportProgress(line);

  // A ratio of at most 1 (the factors never grow) keeps every product in
  // range; tables that say otherwise take the exact form, sample by sample.
  uint8_t* data = run.output.blockBuffer.data();
  const bool inRange = ratio.value() <= 1.0 && ratio.value() >= -1.0;
  if (run.settings.eightBit) {
    Rescale8(data, bytes, ratio, inRange);
  } else {
    Rescale16(data, bytes / 2, ratio, inRange);
  }
  RewriteBlock(run, block);
}

void CompensateVolume(Run& run) {
  FindLoudestBlock(run);
  run.console.TextColor(7);
  run.console.TextBackground(0);
  CompensationState& c = run.compensation;
  for (c.compensateIndex = 0; c.compensateIndex <= c.lastCompensated; ++c.compensateIndex) {
    if (const int signal = run.host.PendingSignal()) InterruptCompensationOnSignal(run, signal);
    if (run.console.ReadKeyCode() == kKeyEsc) CompensationMenu(run);
    CompensateBlock(run, c.compensateIndex);
  }
}

}  // namespace kmx2
