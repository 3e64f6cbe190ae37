#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "module/song_model.h"

namespace kmx2 {

struct GlobalEntry {
  uint8_t command = 0;    // 0..63, 0 = none
  uint8_t parameter = 0;
};

// Cell columns, in stored order.
enum CellColumn : int {
  kInstrument = 0, kNote, kVolume,
  kInstrumentEffect, kInstrumentParam,
  kNoteEffect, kNoteParam,
  kVolumeEffect, kVolumeParam,
  kCellColumns
};

// The pattern decoded last.
struct PatternBuffer {
  uint8_t patternTracks = 0;
  uint8_t beat = 0;
  uint16_t rows = 0;
  std::array<GlobalEntry, kMaxRows> globalTrack{};
  // trackCells[t] for t = 1..trackCount: maxRows cells of 9 bytes each; [0] unused.
  std::array<std::vector<uint8_t>, kMaxTracks + 1> trackCells;
};

}  // namespace kmx2
