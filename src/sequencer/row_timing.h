#pragma once
#include <cstdint>

#include "common/real48.h"
#include "module/pattern_buffer.h"

namespace kmx2 {

struct Run;

// Tempo state; the pattern's `beat` lives in the PatternBuffer.
struct Tempo {
  bool tickMode = true;
  uint8_t ticks = 32;
  uint8_t bpm = 120;
  uint8_t tickDelay = 0;
};

// The row length now in use and the estimate's results.
struct RowTiming {
  int32_t blockLength = 0;
  int32_t largestBlock = 0;
  int32_t estimatedBlocks = 0;
  Real48 totalSeconds;
};

constexpr int32_t kMaxBlockLength = 16380;
constexpr int32_t kMaxBlocks = 10920;

void SetTempoDefaults(Tempo&);
void ApplyGlobalCommand(Tempo&, PatternBuffer&, uint16_t row);
int32_t EstimateRowLength(const Tempo&, const PatternBuffer&, int32_t sampleRate);
int32_t RenderRowLength(const Tempo&, const PatternBuffer&, int32_t sampleRate);

// The dry run over the song; sizes the mix buffers, block buffer and tables.
void EstimateDuration(Run&);

}  // namespace kmx2
