#pragma once
// The WAV file, its header and the block writer.
#include <array>
#include <cstdint>
#include <vector>

#include "common/real48.h"
#include "platform/dos_file.h"

namespace kmx2 {

struct Run;
struct Settings;

constexpr int kWavHeaderBytes = 44;

struct OutputState {
  DosFile wavFile;
  std::array<uint8_t, kWavHeaderBytes> wavHeader{};
  std::vector<uint8_t> blockBuffer;
  int32_t dataBytes = 0;
  uint16_t blockCount = 0;
  int32_t runningPeak = 1;
  Real48 secondsDone;
  Real48 freeBytes;
};

int BytesPerFrame(const Settings&);
// Fills the header (RIFF size dataBytes + 36) and writes it at offset 0.
void WriteHeader(OutputState&, const Settings&);
void AllocateBlockBuffer(OutputState&, const Settings&, int32_t largestBlock);
// Scales, converts and appends the mixed block of blockLength frames.
void WriteBlock(Run&);

}  // namespace kmx2
