#pragma once
#include <string>

namespace kmx2 {

struct Run;

// "KMX2 aborted.", exit code 1.
[[noreturn]] void Abort(Run&);
// Closes the module window's file, beeps, shows the box when interactive,
// then "KMX2 abgebrochen.", exit code 1. In batch mode the reason also goes
// to standard error.
[[noreturn]] void AbortWithMessage(Run&, const std::string& title, const std::string& text);
// After the loader's own message: "KMX2 abgebrochen.", exit code 1.
[[noreturn]] void AbortLoad(Run&);

// Beep, then the message box when interactive (or the plain message when not).
void ReportRefusal(Run&, const std::string& title, const std::string& text);

}  // namespace kmx2
