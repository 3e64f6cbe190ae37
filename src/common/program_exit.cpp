/*
 * Turns an error code into a one-line report and throws both as a ProgramExit.
 */
#include "common/program_exit.h"

#include <cstring>

namespace kmx2 {

std::string RuntimeErrorText(int code) {
  switch (code) {
    // The fixed cases come before strerror, so they hide any host error number of the same value.
    case 100: return "the file ended early";
    case 200: return "division by zero";
    case 203: return "out of memory";
    case 205: return "floating-point overflow";
    case 207: return "invalid floating-point operation";
    default: return std::strerror(code);
  }
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string RuntimeErrorReport(int code, const char* where, const std::string& subject) {
  // An empty subject drops its colon too, leaving "at Real48: division by zero."
  return "Runtime error " + std::to_string(code) + " at " + where + ": " + (subject.empty() ? "" : subject + ": ") +
         RuntimeErrorText(code) + ".";
}

void RaiseRuntimeError(int code, const char* where, const std::string& subject) {
  throw ProgramExit{code, RuntimeErrorReport(code, where, subject)};
}

}  // namespace kmx2
