#include "module/pattern_decoder.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "common/program_exit.h"

namespace kmx2 {

void AllocatePatternBuffers(const SongModel& song, PatternBuffer& p) {
  try {
    for (int t = 1; t <= song.trackCount; ++t)
      p.trackCells[t].assign(static_cast<size_t>(song.maxRows) * kCellColumns, 0);
  } catch (const std::bad_alloc&) {
    RaiseRuntimeError(203, "AllocatePatternBuffers");
  }
}

void DecodePattern(ModuleWindow& window, const SongModel& song, PatternBuffer& p, uint16_t pattern) {
  // All rows any pattern can have are cleared, whatever this one's size. The
  // global parameters stay: a command of 0 ignores its parameter.
  for (int r = 0; r < song.maxRows; ++r) p.globalTrack[r].command = 0;
  for (int t = 1; t <= song.trackCount; ++t)
    std::fill(p.trackCells[t].begin(), p.trackCells[t].end(), uint8_t{0});

  // Positions run in 64 bits: a pattern at the very end of a huge file must
  // not overflow them (bytes beyond the file read as 0).
  auto byteAt = [&](int64_t pos) -> uint8_t {
    return pos <= INT32_MAX ? window.ReadByte(static_cast<int32_t>(pos)) : 0;
  };
  auto wordAt = [&](int64_t pos) -> uint16_t {
    return pos <= INT32_MAX ? window.ReadWord(static_cast<int32_t>(pos)) : 0;
  };
  const int64_t start = song.patternPos[pattern];
  p.patternTracks = byteAt(start);
  p.beat = byteAt(start + 1) >> 4;
  p.rows = wordAt(start + 2);
  int64_t d = start + 8;
  // The loader has checked both against the buffers; this guards only a file
  // that changed under us since.
  p.patternTracks = std::min(p.patternTracks, song.trackCount);
  p.rows = std::min(p.rows, song.maxRows);

  auto next = [&] { return byteAt(d++); };
  // Counter 0 is the global track's, 1..32 the tracks'. A repeat byte of 255
  // leaves 255 rows empty: the counters are wider than a byte on purpose.
  int counter[kMaxTracks + 1] = {};
  for (int r = 0; r < p.rows; ++r) {
    if (counter[0] == 0) {
      const uint8_t b = next();
      const uint8_t command = b & 0x3F;
      p.globalTrack[r].command = command;
      counter[0] = (b & 0x80) ? next() + 1 : 1;
      if (command != 0) p.globalTrack[r].parameter = next();
    }
    for (int t = 1; t <= p.patternTracks; ++t) {
      if (counter[t] != 0) continue;
      const uint8_t f = next();
      counter[t] = (f & 0x80) ? next() + 1 : 1;
      uint8_t* cell = &p.trackCells[t][static_cast<size_t>(r) * kCellColumns];
      if (f & 0x40) cell[kInstrument] = next();
      if (f & 0x20) cell[kNote] = next();
      if (f & 0x10) cell[kVolume] = next();
      if (f & 0x08) { cell[kInstrumentEffect] = next(); cell[kInstrumentParam] = next(); }
      if (f & 0x04) { cell[kNoteEffect] = next(); cell[kNoteParam] = next(); }
      if (f & 0x02) { cell[kVolumeEffect] = next(); cell[kVolumeParam] = next(); }
    }
    for (int& c : counter) if (c > 0) --c;
  }
}

}  // namespace kmx2
