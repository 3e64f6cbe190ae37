#include "sequencer/effects.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until the effects land.
void ApplyInstrumentEffect(Run&, uint8_t, uint8_t) {}
void ApplyNoteEffect(Run&, uint8_t, uint8_t, uint8_t) {}
void ApplyVolumeEffect(Run&, uint8_t, uint8_t) {}

}  // namespace kmx2
