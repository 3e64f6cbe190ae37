#include "console/end_lines.h"

#include "common/program_exit.h"

namespace kmx2 {

void ReportRefusal(Console& console, bool interactive, const std::string& title, const std::string& text) {
  console.Beep();
  if (interactive) console.MessageBox(title, text);
  // The reason stays readable once the screen has been cleared and the
  // terminal given back; off a terminal the box has noted it already.
  if (!interactive || console.host().IsTerminal()) console.host().Message(title, text);
}

void EndWithLine(Console& console, const char* line) {
  console.ClearScreen();
  console.PrintEndLine(line);
  throw ProgramExit{1, ""};
}

}  // namespace kmx2
