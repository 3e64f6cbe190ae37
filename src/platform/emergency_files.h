#pragma once
// What the files need when the program must end at once, from a signal
// handler (a third interrupt, a fatal signal, a crash): the same rescue as a
// failure's way out (failure_rescue.h), prepared ahead by the main flow in
// fixed storage, and carried out with plain system calls only. Everything
// here that a handler calls is async-signal-safe.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kmx2::emergency {

constexpr size_t kHeaderBytes = 44;

// A WAV file of this run: on the way out its header gets the sizes of the
// whole frames on disk (at most *dataBytes), and what lies behind is cut off.
struct WavPlan {
  int fd = -1;
  uint8_t header[kHeaderBytes] = {};  // the sizes at 4 and 40 are filled in then
  int bytesPerFrame = 1;
  const int32_t* dataBytes = nullptr;
};

// A state file being resumed: its header and its record go back where they
// were, the file is cut to its old size and gets its old name back. A resumed
// compensation pass writes the block it has reached into the record.
struct StatePlan {
  int fd = -1;
  uint8_t header[kHeaderBytes] = {};
  const uint8_t* record = nullptr;  // from recordOffset on; owned by the caller
  size_t recordSize = 0;
  int32_t recordOffset = 0;
  int32_t fileSize = 0;
  // Phase 1: the later of the two is stored at record + nextBlockAt.
  const int32_t* nextBlock = nullptr;
  const std::atomic<int32_t>* nextBlockWritten = nullptr;
  size_t nextBlockAt = 0;
};

// The plans replace each other; the paths are host paths ("" for none), the
// file's name now and the name it is to have again.
void PlanWav(const WavPlan&, const char* path);
void PlanStateFile(const StatePlan&, const char* pathNow, const char* pathBefore);
void PlanNothing();
// The stems' WAV files (/STEMS) beside the WAV file of PlanWav: with that
// plan, each gets the header of its own whole frames on disk too. Kept
// until planned again (count 0: none).
constexpr size_t kMostStemFiles = 32;
void PlanStemWavs(const int* fds, size_t count);

// Carries out the plan once, quietly (async-signal-safe). Writes from other
// threads through DosFile are stopped and waited for first (see WriteGate).
void RescueNow() noexcept;
// Says on standard error what the rescue kept (once the terminal is back).
void WriteRescueNote() noexcept;
// The notes in the chosen language, prepared by the main flow, each with %1
// where the path goes and in the bytes the terminal shows; the texts must
// live for the whole run. Until then the notes are English.
void SetRescueNotes(const char* stateFileKept, const char* samplesKept);

// Writes of the WAV file go through this gate: once a rescue has begun, a
// write from another thread waits for the end of the program instead of
// changing the file behind the rescue.
class WriteGate {
 public:
  WriteGate();
  ~WriteGate();
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;
};

}  // namespace kmx2::emergency
