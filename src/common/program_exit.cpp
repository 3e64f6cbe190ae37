#include "common/program_exit.h"

namespace kmx2 {

void RaiseRuntimeError(int code, const char* where) {
  throw ProgramExit{code, "Runtime error " + std::to_string(code) + " at " + where + "."};
}

}  // namespace kmx2
