#include "output/stem_files.h"

#include <algorithm>

#include "output/block_writer.h"
#include "output/sample_conversion.h"

namespace kmx2 {
namespace {

// Holds n sums to +-peak in place; true when one of them is not 0.
bool HoldToPeak(int32_t* sums, int32_t n, int32_t peak) {
  int32_t any = 0;
  for (int32_t i = 0; i < n; ++i) {
    any |= sums[i];
    sums[i] = std::clamp(sums[i], -peak, peak);
  }
  return any != 0;
}

}  // namespace

void WriteStemBlocks(StemFiles& stems, std::vector<MixBuffer>& left, std::vector<MixBuffer>& right,
                     const WavFormat& format, int32_t runningPeak, Real48 factor, int32_t frames) {
  const size_t bytes = static_cast<size_t>(std::max(frames, 0)) * BytesPerFrame(format);
  if (stems.bytes.size() < bytes) stems.bytes.resize(bytes);
  const SampleLayout layout{format.eightBit, format.stereo};
  const int32_t peak = std::max(runningPeak, 1);
  for (size_t i = 0; i < stems.files.size(); ++i) {
    // The sums are cleared before the next block: they may be held in place.
    int32_t* l = left[i].data();
    int32_t* r = right[i].data();
    bool sounded = HoldToPeak(l, frames, peak);
    if (format.stereo) sounded = HoldToPeak(r, frames, peak) || sounded;
    StemFile& stem = stems.files[i];
    stem.sounded = stem.sounded || sounded;
    // Every sum is within +-runningPeak now, as the fast form needs.
    ConvertFrames(layout, l, r, frames, factor, true, stems.bytes.data());
    if (bytes > 0) stem.file.Write(stems.bytes.data(), bytes, "WriteStemBlock");
  }
}

void WriteStemHeaders(StemFiles& stems, const WavFormat& format, int32_t dataBytes) {
  uint8_t header[kWavHeaderBytes];
  FillWavHeader(header, format, dataBytes);
  for (StemFile& stem : stems.files) {
    stem.file.WriteAt(0, header, sizeof header, "WriteStemHeader");
  }
}

}  // namespace kmx2
