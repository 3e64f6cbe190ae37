#pragma once
#include <string>

namespace kmx2 {

// Every way the program ends throws this; only the entry point catches it.
// Not derived from std::exception on purpose: nothing else may swallow it.
struct ProgramExit {
  int code = 0;
  std::string report;  // printed by the entry point when not empty
};

// A run that a signal ends without a complete state file (a signal at a
// question, a third signal): an abort. 128 + the signal means that the
// signal's state file was written.
constexpr int kEndedBySignalExitCode = 1;

// A failed file operation or heap request: "Runtime error N at WHERE."
[[noreturn]] void RaiseRuntimeError(int code, const char* where);

}  // namespace kmx2
