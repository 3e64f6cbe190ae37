#include "sequencer/row_loop.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until the row loop lands.
void RenderOrderEntry(Run&, uint16_t) {}

}  // namespace kmx2
