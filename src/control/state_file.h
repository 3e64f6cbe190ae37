#pragma once
// Turning the partial WAV file into a state file: the samples stay where they
// are, the file takes the state-file name, "KMXD" replaces "RIFF" and the
// state record is appended behind the samples.
#include <string>

namespace kmx2 {

struct Run;

// Both end the program: with exit code 0 when chosen from a menu, or with the
// code the caller gives (128 + the signal's number after SIGINT and friends).
[[noreturn]] void WriteRenderState(Run&, int exitCode = 0);
[[noreturn]] void WriteCompensationState(Run&, int exitCode = 0);

// The name loop of the state-file writers and of resume: while `name` names
// an existing file, ask whether to overwrite it (then it is deleted) or for a
// new name (`prompt`, `defaultExtension` when the answer has none). The file
// `ownFile` is the one about to be renamed to `name`: when `name` is that very
// file, nothing is asked or deleted. Only the program's own output (a WAV or
// a state file) is ever offered for deletion: the module, or any other file,
// is left alone and a new name asked for. Without `ask` (batch mode, a
// signal) the fixed answer is taken instead: the program's own output is
// replaced, anything else refuses the run.
void ChooseFreeName(Run&, std::string& name, const std::string& prompt, const std::string& defaultExtension,
                    const std::string& ownFile, bool ask);

// The name as a POSIX shell reads it back: as it is when it holds nothing the
// shell would split or expand, else in single quotes.
std::string ShellWord(const std::string& name);

}  // namespace kmx2
