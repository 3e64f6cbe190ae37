#pragma once
// What a run that fails (a run-time error, a refusal, an abort) leaves behind
// once its WAV file exists: never a file that plays nothing and never a lost
// state file. While a new render writes, the way out gives the WAV file the
// header of the samples on disk. While a resumed render has not yet changed
// a sample of the state file (the new blocks only go behind them), the way out
// puts the state file back as it was, under its own name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/block_writer.h"
#include "resume/state_record.h"

namespace kmx2 {

struct Run;

struct FailureRescue {
  enum class Kind {
    kNothing,           // no file of this run to look after
    kPartialWav,        // the header is due for the samples on disk
    kStateFileToRestore,
    kWorkFile,          // a working file of another format's render: it goes
  };
  Kind kind = Kind::kNothing;
  std::string fileName;  // the name the open file has now
  bool createdByRun = false;  // no file of that name was there before the run

  // A resumed run: the state file as it was.
  std::string stateName;
  std::array<uint8_t, kWavHeaderBytes> header{};
  int32_t recordOffset = 0;
  std::vector<uint8_t> recordBytes;  // from recordOffset on (the record and what follows)
  int32_t fileSize = 0;
  SavedState saved;  // phase 1: written again with the block the pass has reached
};

// The run now writes a WAV file named `fileName` of its own (`createdByRun`:
// the run made it; left empty, it goes again).
void GuardPartialWav(Run&, const std::string& fileName, bool createdByRun = false);
// The open file, named `fileName`, is the state file `rescue.stateName`
// whose bytes `rescue` holds; a failure brings it back.
void GuardStateFile(Run&, const std::string& fileName);
// The guarded file has been given the name `fileName` (and may now be a copy
// on another file system).
void GuardedFileRenamed(Run&, const std::string& fileName);
// The open file, named `fileName`, is a working file (see
// control/output_target.h): a failure removes it, and the encoded file being made.
void GuardWorkFile(Run&, const std::string& fileName);
// The file is finished, a state file is complete: nothing is left to do.
void ReleaseGuard(Run&);

// Every guard is also prepared for a signal that ends the program at once
// (platform/emergency_files.h), which does the same with plain system calls.

// On the way out after a failure: does what the guard says, quietly (a
// failure here changes neither the report nor the exit code). Returns a line
// that tells the user what was kept, or "" when nothing was to be done.
std::string RescueFilesAfterFailure(Run&) noexcept;

}  // namespace kmx2
