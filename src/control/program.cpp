#include "control/program.h"

#include "common/program_exit.h"
#include "control/run.h"

namespace kmx2 {

// Placeholder until the render driver lands.
int RunProgram(Run& run, const std::vector<std::string>&) { run.host.Restore(); return 1; }
int RunProgram(Host& host, const std::vector<std::string>& args) {
  auto run = std::make_unique<Run>(host);
  return RunProgram(*run, args);
}

}  // namespace kmx2
