#include "resume/interrupt_menus.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until the menus land.
void RenderMenu(Run& run) { run.loop.escRequested = false; }
void CompensationMenu(Run&) {}
void InterruptRenderOnSignal(Run&, int) {}

}  // namespace kmx2
