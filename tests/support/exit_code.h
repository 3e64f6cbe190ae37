#pragma once
// Runs an action that may end the program: the exit code it ends with, or -1
// when it returns normally.
#include "common/program_exit.h"

namespace kmx2::testing {

template <class F>
int ExitCodeOf(F&& action) {
  try {
    action();
  } catch (const ProgramExit& e) {
    return e.code;
  }
  return -1;
}

}  // namespace kmx2::testing
