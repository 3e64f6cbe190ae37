#pragma once
// Unpacks one pattern's track data into PatternBuffer: a command and parameter
// per row for the global track and a nine-byte cell per row for each track.
#include <cstdint>

#include "module/module_window.h"
#include "module/pattern_buffer.h"
#include "module/song_model.h"

namespace kmx2 {

// One block of maxRows cells for each track 1..trackCount, once per run.
void AllocatePatternBuffers(const SongModel&, PatternBuffer&);
// pattern counts from 1 (the order list's entry + 1) and lies within
// 1..patternCount (the loader has refused order entries beyond it).
void DecodePattern(ModuleWindow&, const SongModel&, PatternBuffer&, uint16_t pattern);

// The nine columns of one cell, in stored order (CellColumn). The arguments
// are not tested: track 1..trackCount, row 0..maxRows-1.
inline const uint8_t* CellAt(const PatternBuffer& p, int track, int row) {
  return &p.trackCells[track][static_cast<size_t>(row) * kCellColumns];
}

}  // namespace kmx2
