#pragma once
#include <cstdint>

#include "module/module_window.h"
#include "module/pattern_buffer.h"
#include "module/song_model.h"

namespace kmx2 {

void AllocatePatternBuffers(const SongModel&, PatternBuffer&);
// pattern counts from 1 (the order list's entry + 1).
void DecodePattern(ModuleWindow&, const SongModel&, PatternBuffer&, uint16_t pattern);

inline uint8_t ReadCell(const PatternBuffer& p, int track, int row, int column) {
  return p.trackCells[track][static_cast<size_t>(row) * kCellColumns + column];
}
inline void WriteCell(PatternBuffer& p, int track, int row, int column, uint8_t value) {
  p.trackCells[track][static_cast<size_t>(row) * kCellColumns + column] = value;
}

}  // namespace kmx2
