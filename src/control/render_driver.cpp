#include "control/render_driver.h"

#include "common/program_exit.h"
#include "control/run.h"

namespace kmx2 {

// Placeholder until the render driver lands.
void RenderNew(Run&) { RaiseRuntimeError(1, "not built yet"); }
void CheckFreeSpace(Run&) {}

}  // namespace kmx2
