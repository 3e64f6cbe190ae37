#include "module/dmf_loader.h"

#include "common/program_exit.h"
#include "control/run.h"

namespace kmx2 {

// Placeholder until module input lands.
void LoadModule(Run&, const std::string&) { RaiseRuntimeError(1, "not built yet"); }

}  // namespace kmx2
