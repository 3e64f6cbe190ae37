#pragma once
// How a refused run ends on the console, for every layer: the reason told,
// then the cleared screen, one line and the program's exit with code 1.
#include <string>

#include "console/console.h"

namespace kmx2 {

// Beep, then the message box when interactive; in batch mode there is no box
// and the reason goes to standard error, so a script learns why. On a
// terminal the reason follows on standard error too, once the terminal is back.
void ReportRefusal(Console&, bool interactive, const std::string& title, const std::string& text);

// ClearScreen, the line ("KMX2 aborted.", "KMX2 abgebrochen."), exit code 1.
[[noreturn]] void EndWithLine(Console&, const char* line);

}  // namespace kmx2
