#include "resume/state_file.h"

#include "common/program_exit.h"
#include "control/run.h"

namespace kmx2 {

// Placeholder until the state file lands.
void WriteRenderState(Run&) { RaiseRuntimeError(1, "not built yet"); }
void WriteCompensationState(Run&) { RaiseRuntimeError(1, "not built yet"); }

}  // namespace kmx2
