#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kmx2 {

struct Run;

// The whole program: start-up, command line, the action, every way out.
// Returns the exit code; the host is restored before it returns.
int RunProgram(Host& host, const std::vector<std::string>& args);
// The same, with `prepare` called on the run before it starts.
int RunProgram(Host& host, const std::vector<std::string>& args, const std::function<void(Run&)>& prepare);

// The same on a run that a test has prepared (threads, hooks).
int RunProgram(Run& run, const std::vector<std::string>& args);

}  // namespace kmx2
