#include "control/command_line.h"

#include "common/program_exit.h"

namespace kmx2 {

// Placeholder until the command line lands.
CommandLineAction ParseCommandLine(Console& console, Settings&, const std::vector<std::string>&) { UsageError(console); }
void UsageError(Console&) { throw ProgramExit{1, ""}; }
std::string UsageText() { return ""; }
std::string VersionText() { return "KMX2"; }

}  // namespace kmx2
