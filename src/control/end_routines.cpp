#include "control/end_routines.h"

#include "common/program_exit.h"
#include "control/run.h"

namespace kmx2 {

// Placeholder until the render driver lands.
void Abort(Run& run) { run.console.PrintLine("KMX2 aborted."); throw ProgramExit{1, ""}; }
void AbortWithMessage(Run& run, const std::string& title, const std::string& text) {
  ReportRefusal(run, title, text);
  run.console.PrintLine("KMX2 abgebrochen.");
  throw ProgramExit{1, ""};
}
void AbortLoad(Run& run) { run.console.PrintLine("KMX2 abgebrochen."); throw ProgramExit{1, ""}; }
void ReportRefusal(Run& run, const std::string& title, const std::string& text) {
  run.console.Beep();
  run.console.MessageBox(title, text);
}

}  // namespace kmx2
