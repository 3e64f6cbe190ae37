#pragma once
#include <string>

namespace kmx2 {

// Every way the program ends throws this; only the entry point catches it.
// Not derived from std::exception on purpose: nothing else may swallow it.
struct ProgramExit {
  int code = 0;
  std::string report;  // printed by the entry point when not empty
};

// A failed file operation or heap request: "Runtime error N at WHERE."
[[noreturn]] void RaiseRuntimeError(int code, const char* where);

}  // namespace kmx2
