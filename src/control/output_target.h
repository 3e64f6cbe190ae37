#pragma once
// Where the render's samples go. The render and the compensation pass always
// work on a WAV file: for a WAV target that is the target itself, exactly as
// it always was. For any other format, and for a stream (standard output, a
// named pipe, a device), it is a working file beside the target (in $TMPDIR
// for a stream) under a hidden name of its own; once normalised, its samples
// are encoded into a temporary file beside the target, which then takes the
// target's name (or is streamed), and the working file goes. A failure
// removes both; an interruption turns the working file into the state file.
#include <string>

namespace kmx2 {

struct Run;
struct Settings;

constexpr const char* kStandardOutputName = "-";

enum class TargetKind {
  kFile,            // a file of its own
  kStandardOutput,  // "-", /dev/stdout, /dev/fd/1
  kDevice,          // an existing named pipe or character device
};

TargetKind KindOfTarget(const std::string& targetName);

struct OutputTarget {
  TargetKind kind = TargetKind::kFile;
  bool viaWorkFile = false;  // the samples are not written into the target itself
  std::string workName;      // the WAV file the render writes (the target itself when !viaWorkFile)
  std::string encodedName;   // the finished file under its temporary name, while it is made
  int streamFd = -1;         // standard output, taken for the stream
  std::string title;         // the title tag, once known (a resumed run has it from the state file)
};

// Decides where the samples go and refuses, before anything is written, what
// cannot work: a terminal as the stream, a rate the format's encoder does
// not take (Opus: only its five rates). Sets run.target; the working file's
// name is chosen but not yet made.
void PlanOutput(Run&);

// The refusal of a format and rate its encoder does not take (Opus at
// 44100 Hz), from the settings alone; a call of many modules asks it once,
// before any song starts.
void RefuseFormatThatCannotWork(Run&);

// The working file is being written: a failure removes it (a WAV target
// keeps its samples so far, as it always did, unless the run created it and
// wrote nothing into it).
void GuardOutput(Run&, bool createdByRun = false);

// After the compensation pass, with the WAV file closed: for a WAV target
// nothing; else the samples are encoded (or copied, for a WAV stream) into
// the target and the working file is removed. A signal during the encoding
// writes a state file of the finished pass instead (the program ends).
void DeliverOutput(Run&);

// The stems' way through the same encoder: the samples of the WAV file `fd`
// into the file `target` of the run's format, titled `title`, through a
// hidden file beside it (a signal meanwhile, as in DeliverOutput).
void EncodeWorkFileInto(Run&, int fd, int32_t dataBytes, const std::string& title, const std::string& target);
// A free hidden name for a working WAV file, where the run's goes.
std::string NewWorkFileName(const Run&);

// After a failure: the finished file under its temporary name, if one is
// being made, is removed.
void RemoveOutputLeftovers(Run&) noexcept;

// The title tag: the song's name, or the module's base name when it has none.
std::string TitleOf(const Run&);

}  // namespace kmx2
