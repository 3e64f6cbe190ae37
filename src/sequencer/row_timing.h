#pragma once
#include <cstdint>
#include <string>

#include "common/real48.h"
#include "module/pattern_buffer.h"

namespace kmx2 {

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
  // The frames the estimate's rows add up to (not stored: only checked).
  int64_t estimatedFrames = 0;
};

// The buffers and tables are sized from the estimate; these bounds only
// keep the figures inside what the files can hold and refuse absurd songs.
// A row of 2^21 frames lasts 44 seconds at 48000 Hz and takes 8 MB a mix
// buffer. The state file counts block table entries in 16 bits, and the WAV
// file's offsets are 32-bit signed.
constexpr int32_t kMaxBlockLength = 2097152;
constexpr int32_t kMaxBlocks = 65535;

// The lowest output rate a render is made at. Below 542 Hz the shortest row
// the tempo commands allow (BPM 255, beat 255) has no frame at all, and the
// effects that spread over a row divide by its length; a round floor well
// above that and well below any rate in use.
constexpr int32_t kSmallestSampleRate = 1000;
// The highest: a BPM row's length starts from the rate times 60 in 32 bits,
// and a larger rate would wrap there into a short or negative row (an empty
// file reported as done); no song could be rendered at it anyway (its rows
// are too long). A state file is held to both bounds too.
constexpr int32_t kLargestSampleRate = INT32_MAX / 60;

constexpr int64_t kMaxWavFileBytes = 2147483647;

// The refusals' texts: the figure that was too large and its limit.
std::string TooSlowText(int64_t frames, int64_t limit);
std::string TooManyBlocksText(int64_t blocks, int64_t limit);
std::string TooBigText(int64_t bytes);

void SetTempoDefaults(Tempo&);
// Interprets the global-track command of `row` (clears tickDelay first).
void ApplyGlobalCommand(Tempo&, PatternBuffer&, uint16_t row);

// True when the row length would divide by a beat of 0 (BPM mode).
inline bool RowHasNoBeat(const Tempo& t, const PatternBuffer& p) { return !t.tickMode && p.beat == 0; }

// The estimate divides by ticks, the render by ticks + 1: keep that (the
// estimate overstates tick-mode songs, and the sizes follow from it).
int32_t EstimateRowLength(const Tempo&, const PatternBuffer&, int32_t sampleRate);
int32_t RenderRowLength(const Tempo&, const PatternBuffer&, int32_t sampleRate);

}  // namespace kmx2
