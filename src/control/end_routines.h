#pragma once
// The ways a refused run ends: the cleared screen, one line, exit code 1.
#include <string>

namespace kmx2 {

struct Run;

// ClearScreen, "KMX2 aborted.", exit code 1. Callers report first themselves.
[[noreturn]] void Abort(Run&);
// Closes the module window's file, beeps, shows the box when interactive
// (in batch mode the reason goes to standard error instead), then
// "KMX2 abgebrochen.", exit code 1.
[[noreturn]] void AbortWithMessage(Run&, const std::string& title, const std::string& text);
// After the loader's own message: ClearScreen, "KMX2 abgebrochen.", exit code 1.
// The loader closes its own file before it calls this.
[[noreturn]] void AbortLoad(Run&);

// A file to read is not there: "File "x" not found!", or, when the name
// matches several entries that differ only in case, a text that names them.
// Then ReportRefusal and Abort.
[[noreturn]] void AbortFileNotFound(Run&, const std::string& name);

// Beep, then the message box when interactive; in batch mode there is no box
// and the reason goes to standard error, so a script learns why. On a
// terminal the reason follows on standard error too, once the terminal is back.
void ReportRefusal(Run&, const std::string& title, const std::string& text);

// A file that another run of the program is writing (it holds the file's
// lock): refused at once, naming it, "KMX2 aborted.", exit code 1.
[[noreturn]] void RefuseFileInUse(Run&, const std::string& name);

}  // namespace kmx2
