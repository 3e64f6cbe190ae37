#include "output/stem_files.h"

#include <algorithm>

#include "output/block_writer.h"
#include "output/sample_conversion.h"

namespace kmx2 {
namespace {

// What each stem keeps before it writes: many blocks in one write, as a
// copy would go.
constexpr size_t kStemBufferBytes = size_t{1} << 17;

// Holds n sums to +-peak in place.
void HoldToPeak(int32_t* sums, int32_t n, int32_t peak) {
  for (int32_t i = 0; i < n; ++i) sums[i] = std::clamp(sums[i], -peak, peak);
}

void WritePending(StemFile& stem) {
  if (stem.pendingBytes > 0) stem.file.Write(stem.pending.data(), stem.pendingBytes, "WriteStemBlock");
  stem.pendingBytes = 0;
}

}  // namespace

void AllocateStemBuffers(StemFiles& stems, const WavFormat& format, int32_t largestBlock) {
  stems.format = format;
  const size_t blockBytes = static_cast<size_t>(std::max(largestBlock, 1)) * BytesPerFrame(format);
  for (StemFile& stem : stems.files) {
    stem.pending.assign(std::max(kStemBufferBytes, blockBytes), 0);
    stem.pendingBytes = 0;
  }
}

void TakeMixScale(StemFiles& stems, int32_t runningPeak, Real48 factor, int32_t frames) {
  stems.runningPeak = std::max(runningPeak, 1);
  stems.factor = factor;
  stems.frames = std::max(frames, 0);
}

void WriteStemBlock(StemFiles& stems, size_t index, int32_t* left, int32_t* right) {
  StemFile& stem = stems.files[index];
  const WavFormat& format = stems.format;
  const int32_t frames = stems.frames;
  const int32_t peak = stems.runningPeak;
  const size_t bytes = static_cast<size_t>(frames) * BytesPerFrame(format);
  if (stem.pending.size() - stem.pendingBytes < bytes) WritePending(stem);
  if (stem.pending.size() < bytes) stem.pending.resize(bytes);
  uint8_t* out = stem.pending.data() + stem.pendingBytes;
  stem.pendingBytes += bytes;
  PeakScan scan{0, 0};
  ScanChannel(left, frames, scan);
  if (format.stereo) ScanChannel(right, frames, scan);
  // A track is often silent for a while: its block is all zero.
  if (scan.peak == 0 && scan.lowest == 0) {
    std::fill(out, out + bytes, format.eightBit ? uint8_t{128} : uint8_t{0});
    return;
  }
  stem.sounded = true;
  if (scan.peak > peak || scan.lowest < -peak) {
    HoldToPeak(left, frames, peak);
    if (format.stereo) HoldToPeak(right, frames, peak);
  }
  // Every sum is within +-runningPeak now, as the fast form needs.
  ConvertFrames(SampleLayout{format.eightBit, format.stereo}, left, right, frames, stems.factor, true, out);
}

void FlushStemFiles(StemFiles& stems) {
  for (StemFile& stem : stems.files) WritePending(stem);
}

void WriteStemHeaders(StemFiles& stems, const WavFormat& format, int32_t dataBytes) {
  FlushStemFiles(stems);
  uint8_t header[kWavHeaderBytes];
  FillWavHeader(header, format, dataBytes);
  for (StemFile& stem : stems.files) stem.file.WriteAt(0, header, sizeof header, "WriteStemHeader");
}

}  // namespace kmx2
