#pragma once
#include <string>

namespace kmx2 {

// Every way the program ends throws this; only the entry point catches it.
// Not derived from std::exception on purpose: nothing else may swallow it.
struct ProgramExit {
  int code = 0;
  std::string report;  // printed by the entry point when not empty
};

// A run that a signal ends without a complete state file (a signal at a
// question, a third signal): an abort. 128 + the signal means that the
// signal's state file was written.
constexpr int kEndedBySignalExitCode = 1;

// A failed file operation or heap request, reported with what failed in
// words: "Runtime error 2 at CreateWavFile: \"out/song.wav\": No such file or
// directory." `subject` (the file, already quoted) may be empty.
[[noreturn]] void RaiseRuntimeError(int code, const char* where, const std::string& subject = "");
std::string RuntimeErrorReport(int code, const char* where, const std::string& subject = "");
// The words for an error number: the host's own text for its error numbers,
// the system's for its own (100 a read past the end, 200 and up arithmetic
// and memory).
std::string RuntimeErrorText(int code);
// A file name as a report shows it.
std::string Quoted(const std::string& name);

}  // namespace kmx2
