#pragma once
#include <string>
#include <vector>

#include "console/console.h"
#include "control/settings.h"

namespace kmx2 {

// What the command line asked for besides a run.
enum class CommandLineAction { kRun, kHelp, kVersion };

// Fills the settings from the arguments (without the program name). Ends the
// program through UsageError when the command line is unusable.
CommandLineAction ParseCommandLine(Console&, Settings&, const std::vector<std::string>& args);
[[noreturn]] void UsageError(Console&);

std::string UsageText();
std::string VersionText();

}  // namespace kmx2
