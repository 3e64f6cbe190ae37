#include "control/duration_estimate.h"

#include <string>

#include "common/messages.h"
#include "console/console.h"
#include "control/end_routines.h"
#include "control/run.h"
#include "module/pattern_decoder.h"
#include "output/block_writer.h"

namespace kmx2 {
namespace {

constexpr const char* kErrorTitle = "Error:";
constexpr const char* kNoBeat = "DMF has no beat! (beat 0 in BPM mode)";
constexpr int32_t kDefaultSampleRate = 44100;

}  // namespace

void SetRenderRowLength(Run& run) {
  if (RowHasNoBeat(run.tempo, run.pattern)) AbortWithMessage(run, Tr(kErrorTitle), Tr(kNoBeat));
  const int32_t length = RenderRowLength(run.tempo, run.pattern, run.settings.sampleRate);
  if (length < 0 || length > run.timing.largestBlock) {
    AbortWithMessage(run, Tr(kErrorTitle), TooSlowText(length, run.timing.largestBlock));
  }
  run.timing.blockLength = length;
}

void EstimateDuration(Run& run, EstimatePoint* point) {
  RowTiming& timing = run.timing;
  Tempo& tempo = run.tempo;
  PatternBuffer& pattern = run.pattern;
  const int32_t sampleRate = run.settings.sampleRate;
  const uint16_t orderCount = run.song.orderCount;

  timing.totalSeconds = Real48();
  timing.estimatedBlocks = 0;
  timing.largestBlock = 0;
  timing.estimatedFrames = 0;
  const Tempo found = tempo;
  bool beatMissing = false;

  const Real48 rate(sampleRate);
  const Real48 sixteen(16);
  const std::string ofOrders = std::string(" ") + Tr("of") + " " + NumberToText(orderCount);
  for (uint32_t entry = 1; entry <= orderCount; ++entry) {
    run.console.ShowProgress(Tr("Estimating the length..."),
                             Tr("Sequencer: ") + NumberToText(static_cast<int32_t>(entry)) + ofOrders);
    DecodePattern(run.window, run.song, pattern, static_cast<uint16_t>(run.song.orders[entry] + 1));
    // An unsigned bound: a pattern of 0 rows has no row at all.
    for (uint32_t row = 0; row < pattern.rows; ++row) {
      if (point != nullptr && entry == point->order && row == point->row) {
        point->reached = true;
        point->tempo = tempo;
        point->blocksBefore = timing.estimatedBlocks;
      }
      ApplyGlobalCommand(tempo, pattern, static_cast<uint16_t>(row));
      if (RowHasNoBeat(tempo, pattern)) {
        beatMissing = true;  // refused after the pass, like the other limits
        continue;
      }
      timing.blockLength = EstimateRowLength(tempo, pattern, sampleRate);
      const Real48 rowSeconds = Real48(timing.blockLength) / rate;
      timing.totalSeconds = rowSeconds + timing.totalSeconds;
      timing.totalSeconds = (rowSeconds * Real48(tempo.tickDelay)) / sixteen + timing.totalSeconds;
      // The row itself, the high nibble's full blocks and one for a low nibble
      // (1 + RoundUp(tickDelay / 16) for rows that fit one table entry; a
      // longer block takes several).
      const int64_t length = timing.blockLength;
      const int fullBlocks = tempo.tickDelay >> 4;
      const int sixteenths = tempo.tickDelay & 15;
      const int64_t lastBlock = length * sixteenths / 16;
      timing.estimatedBlocks += EntriesOfBlock(length) * (1 + fullBlocks) + (sixteenths > 0 ? EntriesOfBlock(lastBlock) : 0);
      // The frames as the row loop cuts them.
      timing.estimatedFrames += length * (1 + fullBlocks) + lastBlock;
      if (timing.blockLength > timing.largestBlock) timing.largestBlock = timing.blockLength;
    }
    run.console.CloseProgress();
  }

  // The render starts from the tempo the estimate found.
  tempo.tickMode = found.tickMode;
  tempo.ticks = found.ticks;
  tempo.bpm = found.bpm;

  if (beatMissing) AbortWithMessage(run, Tr(kErrorTitle), Tr(kNoBeat));
  // The longest row and the file grow with the rate: a rate chosen higher
  // than the usual one is named as the cause, with the rate that would fit.
  const auto refuseAtRate = [&](const std::string& why, double fitsFraction) {
    if (sampleRate <= kDefaultSampleRate) AbortWithMessage(run, Tr(kErrorTitle), why);
    const auto fits = static_cast<int64_t>(static_cast<double>(sampleRate) * fitsFraction);
    AbortWithMessage(run, Tr(kErrorTitle),
                     Tr("The sample rate %1 Hz is too high for this song: %2; it fits up to about %3 Hz",
                        {std::to_string(sampleRate), why, std::to_string(fits)}));
  };
  if (timing.largestBlock > kMaxBlockLength) {
    refuseAtRate(TooSlowText(timing.largestBlock, kMaxBlockLength),
                 static_cast<double>(kMaxBlockLength) / static_cast<double>(timing.largestBlock));
  }
  if (timing.estimatedBlocks > kMaxBlocks) {
    AbortWithMessage(run, Tr(kErrorTitle), TooManyBlocksText(timing.estimatedBlocks, kMaxBlocks));
  }
  const int64_t fileBytes = kWavHeaderBytes + timing.estimatedFrames * BytesPerFrame(run.settings.Format());
  if (fileBytes > kMaxWavFileBytes) {
    refuseAtRate(TooBigText(fileBytes), static_cast<double>(kMaxWavFileBytes - kWavHeaderBytes) /
                                            static_cast<double>(fileBytes - kWavHeaderBytes));
  }
  // Every size follows from what this song needs.
  run.left.Allocate(timing.largestBlock);
  run.right.Allocate(timing.largestBlock);
  AllocateBlockBuffer(run.output, run.settings.Format(), timing.largestBlock);
  run.blocks.AllocateLengths(timing.estimatedBlocks);
  run.blocks.AllocateFactors(timing.estimatedBlocks);
}

}  // namespace kmx2
