#include "sequencer/row_timing.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until row timing lands.
void SetTempoDefaults(Tempo& t) { t = Tempo{}; }
void ApplyGlobalCommand(Tempo&, PatternBuffer&, uint16_t) {}
int32_t EstimateRowLength(const Tempo&, const PatternBuffer&, int32_t) { return 0; }
int32_t RenderRowLength(const Tempo&, const PatternBuffer&, int32_t) { return 0; }
void EstimateDuration(Run&) {}

}  // namespace kmx2
