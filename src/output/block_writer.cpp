#include "output/block_writer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "console/status_screen.h"
#include "control/end_routines.h"
#include "control/run.h"
#include "output/sample_scaling.h"

namespace kmx2 {
namespace {

void PutText(uint8_t* at, const char (&text)[5]) { std::memcpy(at, text, 4); }
void PutU16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// |x| as a 32-bit value: -2^31 stays negative and so is never a peak.
inline int32_t Magnitude(int32_t x) {
  return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x;
}

struct PeakScan {
  int32_t peak;
  int32_t lowest;
};

// One pass for the peak and the lowest value; the order of the samples does
// not change a maximum, so each channel is scanned on its own.
inline void ScanChannel(const int32_t* samples, int32_t n, PeakScan& scan) {
  int32_t peak = scan.peak;
  int32_t lowest = scan.lowest;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = samples[i];
    peak = std::max(peak, Magnitude(x));
    lowest = std::min(lowest, x);
  }
  scan.peak = peak;
  scan.lowest = lowest;
}

inline void Store16(uint8_t* at, int32_t v) { PutU16(at, static_cast<uint16_t>(v)); }
inline uint8_t Sample8(int32_t v) {
  const int32_t q = static_cast<int16_t>(v) / 256;  // toward zero: -255..255 give 0
  return static_cast<uint8_t>(q + 128);
}

template <bool kEightBit>
inline void StoreSample(uint8_t* at, int32_t v) {
  if constexpr (kEightBit) {
    *at = Sample8(v);
  } else {
    Store16(at, v);
  }
}

// Converts the block into the block buffer, frame by frame, left sample first.
template <bool kEightBit, bool kStereo, bool kFast>
void ConvertFrames(const int32_t* left, const int32_t* right, int32_t n, Real48 factor, uint8_t* out) {
  constexpr int kSampleBytes = kEightBit ? 1 : 2;
  constexpr int kFrameBytes = kSampleBytes * (kStereo ? 2 : 1);
  const double f = factor.value();
  const auto scale = [f, factor](int32_t x) { return kFast ? ScaleTruncFast(x, f) : ScaleTruncExact(x, factor); };
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* at = out + static_cast<size_t>(i) * kFrameBytes;
    StoreSample<kEightBit>(at, scale(left[i]));
    if constexpr (kStereo) StoreSample<kEightBit>(at + kSampleBytes, scale(right[i]));
  }
}

template <bool kEightBit, bool kStereo>
void ConvertBlock(Run& run, int32_t n, Real48 factor, bool fast) {
  const auto convert = fast ? ConvertFrames<kEightBit, kStereo, true> : ConvertFrames<kEightBit, kStereo, false>;
  convert(run.left.data(), run.right.data(), n, factor, run.output.blockBuffer.data());
}

}  // namespace

int BytesPerFrame(const Settings& s) { return (s.stereo ? 2 : 1) * (s.eightBit ? 1 : 2); }

void WriteHeader(OutputState& out, const Settings& s) {
  uint8_t* h = out.wavHeader.data();
  const uint16_t channels = s.stereo ? 2 : 1;
  const uint16_t blockAlign = s.eightBit ? channels : static_cast<uint16_t>(channels * 2);
  const uint16_t bits = s.eightBit ? 8 : 16;
  const uint32_t dataBytes = static_cast<uint32_t>(out.dataBytes);
  PutText(h + 0, "RIFF");
  PutU32(h + 4, dataBytes + 36);
  PutText(h + 8, "WAVE");
  PutText(h + 12, "fmt ");
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);
  PutU16(h + 22, channels);
  PutU32(h + 24, static_cast<uint32_t>(s.sampleRate));
  PutU32(h + 28, blockAlign * static_cast<uint32_t>(s.sampleRate));
  PutU16(h + 32, blockAlign);
  PutU16(h + 34, bits);
  PutText(h + 36, "data");
  PutU32(h + 40, dataBytes);
  out.wavFile.Seek(0, "WriteHeader");
  out.wavFile.Write(h, kWavHeaderBytes, "WriteHeader");
}

void AllocateBlockBuffer(OutputState& out, const Settings& s, int32_t largestBlock) {
  out.blockBuffer.assign(static_cast<size_t>(largestBlock) * BytesPerFrame(s), 0);
}

void WriteBlock(Run& run) {
  OutputState& out = run.output;
  const Settings& settings = run.settings;
  const int32_t n = run.timing.blockLength;
  const int bytesPerFrame = BytesPerFrame(settings);

  // The estimate counts the blocks and sizes the buffers the way the row loop
  // makes them; should a render ever go beyond, stop before a table or buffer
  // is overrun.
  if (out.blockCount >= run.blocks.capacity()) {
    AbortWithMessage(run, "Error:", "DMF longer than estimated! (too many blocks)");
  }
  if (n < 0 || n > run.left.capacity() || (settings.stereo && n > run.right.capacity()) ||
      static_cast<size_t>(n) * bytesPerFrame > out.blockBuffer.size()) {
    AbortWithMessage(run, "Error:", "DMF too slow! ( -> Blocks too big)");
  }

  PeakScan scan{out.runningPeak, 0};
  ScanChannel(run.left.data(), n, scan);
  if (settings.stereo) ScanChannel(run.right.data(), n, scan);
  out.runningPeak = scan.peak;
  const Real48 scaleFactor = Real48(32767) / Real48(out.runningPeak);

  // Every sample but -2^31 has |x| <= runningPeak, which keeps the fast form
  // inside its range; a block holding -2^31 takes the exact form throughout.
  const bool fast = scan.lowest != INT32_MIN;
  const auto convert = settings.eightBit ? (settings.stereo ? ConvertBlock<true, true> : ConvertBlock<true, false>)
                                          : (settings.stereo ? ConvertBlock<false, true> : ConvertBlock<false, false>);
  convert(run, n, scaleFactor, fast);

  const int32_t bytes = n * bytesPerFrame;
  if (bytes > 0) out.wavFile.Write(out.blockBuffer.data(), static_cast<size_t>(bytes), "WriteBlock");
  out.dataBytes = static_cast<int32_t>(static_cast<uint32_t>(out.dataBytes) + static_cast<uint32_t>(bytes));
  out.freeBytes = out.freeBytes - Real48(bytes);
  ShowFreeSpace(run.console, out.freeBytes);

  run.blocks.SetFactor(out.blockCount, scaleFactor);
  run.blocks.SetLength(out.blockCount, static_cast<uint16_t>(n));
  ++out.blockCount;
  out.secondsDone = out.secondsDone + Real48(n) / Real48(settings.sampleRate);
}

void CutToData(OutputState& out) {
  const int32_t end = kWavHeaderBytes + out.dataBytes;
  if (out.wavFile.Size("CutToData") > end) out.wavFile.Truncate(end, "CutToData");
}

}  // namespace kmx2
