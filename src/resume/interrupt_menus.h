#pragma once

namespace kmx2 {

struct Run;

void RenderMenu(Run&);
void CompensationMenu(Run&);

// The row loop's hook for SIGINT, SIGTERM or SIGHUP taken between two rows:
// handled as Esc followed by "1" (the run is interrupted with a state file).
void InterruptRenderOnSignal(Run&, int signal);

}  // namespace kmx2
