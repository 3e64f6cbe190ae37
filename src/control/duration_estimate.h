#pragma once
// The row lengths a render is sized by: the dry run over the whole song before
// anything is written, and the row loop's check of each row against what it
// sized.
#include <cstdint>

#include "sequencer/row_timing.h"

namespace kmx2 {

struct Run;

// The row loop's step: blockLength := RenderRowLength. A row that would not
// fit the buffers sized by the estimate (a module changed since the state file
// was made, a beat the resumed pattern no longer sets) or that has no beat is
// refused before anything is mixed into those buffers.
void SetRenderRowLength(Run&);

// A point of the song where a resumed render begins (order entry from 1, row
// from 0), and what the estimate finds there: the tempo in force before the
// row's own command, and the blocks the rows before it take.
struct EstimatePoint {
  uint16_t order = 0;
  uint16_t row = 0;
  bool reached = false;
  Tempo tempo;
  int32_t blocksBefore = 0;
};

// The dry run over the song; sizes the mix buffers, block buffer and tables.
// With a `point`, notes what the estimate finds there.
void EstimateDuration(Run&, EstimatePoint* point = nullptr);

}  // namespace kmx2
