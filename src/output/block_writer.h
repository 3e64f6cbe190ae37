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
  std::array<uint8_t, kWavHeaderBytes> wavHeader{};  // all zero until the first WriteHeader
  std::vector<uint8_t> blockBuffer;
  int32_t dataBytes = 0;
  uint16_t blockCount = 0;
  int32_t runningPeak = 1;
  Real48 secondsDone;
  Real48 freeBytes;
};

int BytesPerFrame(const Settings&);
// Fills the header and writes it at offset 0; the file is then at offset 44.
// Bytes 4..7 carry the RIFF size, dataBytes + 36. A state file keeps its own
// meaning there (the offset of its record, 44 + dataBytes): its writer puts
// that value in after this call.
void WriteHeader(OutputState&, const Settings&);
void AllocateBlockBuffer(OutputState&, const Settings&, int32_t largestBlock);
// Scales, converts and appends the mixed block of blockLength frames.
void WriteBlock(Run&);
// Cuts whatever lies behind the sample data (an old state record left behind
// by a resumed run). Does nothing when the file is not longer.
void CutToData(OutputState&);

}  // namespace kmx2
