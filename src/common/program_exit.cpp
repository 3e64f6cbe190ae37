/*
 * Turns an error number into a finished report and throws both together as a ProgramExit.
 */
#include "common/program_exit.h"

#include "common/messages.h"

#include <cstring>

namespace kmx2 {

std::string RuntimeErrorText(int code) {
  switch (code) {
    case 100: return Tr("the file ended early");
    case 200: return Tr("division by zero");
    case 203: return Tr("out of memory");
    case 205: return Tr("floating-point overflow");
    case 207: return Tr("invalid floating-point operation");
    // The cases above win over a host error of the same number.
    default: return std::strerror(code);
  }
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string RuntimeErrorReport(int code, const char* where, const std::string& subject) {
  // %3 brings its own colon, so an empty subject leaves no gap: "Runtime error 200 at Real48:
  // division by zero."
  return Tr("Runtime error %1 at %2: %3%4.",
            {std::to_string(code), where, subject.empty() ? "" : subject + ": ", RuntimeErrorText(code)});
}

void RaiseRuntimeError(int code, const char* where, const std::string& subject) {
  throw ProgramExit{code, RuntimeErrorReport(code, where, subject)};
}

}  // namespace kmx2
