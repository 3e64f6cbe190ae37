#pragma once
// Set-up of the three effect columns when a cell is interpreted.
#include <cstdint>

namespace kmx2 {

struct Run;

void ApplyInstrumentEffect(Run&, uint8_t effect, uint8_t parameter);
void ApplyNoteEffect(Run&, uint8_t effect, uint8_t parameter, uint8_t targetNote);
void ApplyVolumeEffect(Run&, uint8_t effect, uint8_t parameter);

}  // namespace kmx2
