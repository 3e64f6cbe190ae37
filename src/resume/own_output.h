#pragma once
// What an existing file holds that the program is about to replace (a target,
// a state-file name): only its own output, a WAV file, a state file or a file
// it encoded (FLAC, Ogg, Opus, MP3 with its encoder tag), may go.
// Anything else is left alone, whatever the mode.
#include <string>

namespace kmx2 {

class Console;
struct Run;

enum class ExistingFile {
  kNone,       // no entry of that name
  kEmpty,      // an empty file (as mktemp makes one): nothing to lose
  kWav,        // "RIFF" at 0, "WAVE" at 8
  kStateFile,  // "KMXD" at 0, and "KMXDATA" where bytes 4 to 7 point
  kEncoded,    // FLAC, Ogg or MP3 whose encoder tag begins "KMX2 "
  kForeign,    // anything else: a module, a text, a folder, an unreadable file
};

ExistingFile ClassifyExistingFile(const std::string& name);

// The extensions of the files the program writes (lower case): the only
// kinds of file a state file may turn back into.
inline constexpr const char* kOutputExtensions[] = {".wav", ".flac", ".ogg", ".opus", ".mp3"};

inline bool MayReplace(ExistingFile kind) { return kind != ExistingFile::kForeign; }

// The module name a state file's record holds, "" when it holds none that
// can be read.
std::string ModuleOfStateFile(const std::string& name);
// The target name a state file's record holds (as the interrupted run had
// it), "" when its record cannot be read (the resume then says why).
std::string TargetOfStateFile(const std::string& name);

// The refusal's text: "song.txt" is no WAV or KMX - file: left alone!
std::string LeftAloneText(const std::string& name);
// The refusal of a target that standard output (fd 1) or error (fd 2) writes
// into: "out.wav" is the program's standard output!
std::string StreamTargetText(const std::string& name, int fd);

// The question before an existing target of the program's own is replaced
// (File "x.wav" already exists! Overwrite?): true when the answer is yes.
bool AskToReplace(Console& console, const std::string& target);

}  // namespace kmx2
