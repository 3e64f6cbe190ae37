#include "platform/emergency_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"

namespace kmx2::emergency {
namespace {

enum class Kind { kNothing, kWav, kStateFile };

constexpr size_t kMaxPath = 4096;

// Changed only with the handlers' signals held (they run on the main
// thread alone), so a handler never sees half a plan.
Kind kind = Kind::kNothing;
WavPlan wav;
StatePlan state;
char pathNow[kMaxPath];
char pathBefore[kMaxPath];
int stemFds[kMostStemFiles];
size_t stemCount = 0;

// What the rescue kept, for the note: 0 nothing, else the kind.
volatile sig_atomic_t kept = 0;

const char* volatile stateFileNote = "KMX2: the state file %1 is kept as it was.\n";
const char* volatile samplesNote = "KMX2: the samples so far are kept in %1.\n";

std::atomic<bool> closed{false};
std::atomic<int> writesInFlight{0};
thread_local int ownWrites = 0;

void StoreU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool WriteAllAt(int fd, const uint8_t* bytes, size_t count, off_t at) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool CopyPath(char* to, const char* from) {
  to[0] = '\0';
  if (from == nullptr) return true;
  const size_t n = std::strlen(from);
  if (n >= kMaxPath) return false;
  std::memcpy(to, from, n + 1);
  return true;
}

// Until the writes of the other threads are done, for two seconds at most
// (a write that hangs on a dead disk must not keep the program alive).
void CloseTheGate() {
  closed.store(true);
  timespec pause{0, 1000000};
  for (int i = 0; i < 2000 && writesInFlight.load() > ownWrites; ++i) ::nanosleep(&pause, nullptr);
}

// The WAV file `fd` (the plan's, or a stem's with the same header).
void RescueWav(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  int64_t onDisk = st.st_size - static_cast<int64_t>(kHeaderBytes);
  const int64_t booked = wav.dataBytes ? *wav.dataBytes : 0;
  if (onDisk > booked) onDisk = booked;
  if (onDisk < 0) onDisk = 0;
  onDisk -= onDisk % (wav.bytesPerFrame > 0 ? wav.bytesPerFrame : 1);
  uint8_t header[kHeaderBytes];
  std::memcpy(header, wav.header, sizeof header);
  StoreU32(header + 4, static_cast<uint32_t>(onDisk + 36));
  StoreU32(header + 40, static_cast<uint32_t>(onDisk));
  if (!WriteAllAt(fd, header, sizeof header, 0)) return;
  if (st.st_size > static_cast<off_t>(kHeaderBytes + onDisk)) {
    while (::ftruncate(fd, static_cast<off_t>(kHeaderBytes + onDisk)) != 0 && errno == EINTR) {
    }
  }
}

void RescueStateFile() {
  if (state.record == nullptr) return;
  if (!WriteAllAt(state.fd, state.record, state.recordSize, state.recordOffset)) return;
  if (state.nextBlock != nullptr && state.nextBlockAt + 2 <= state.recordSize) {
    int32_t next = *state.nextBlock;
    if (state.nextBlockWritten != nullptr) next = std::max(next, state.nextBlockWritten->load());
    const uint8_t bytes[2] = {static_cast<uint8_t>(next), static_cast<uint8_t>(next >> 8)};
    if (!WriteAllAt(state.fd, bytes, 2, state.recordOffset + static_cast<off_t>(state.nextBlockAt))) return;
  }
  struct stat st;
  if (::fstat(state.fd, &st) == 0 && st.st_size > state.fileSize) {
    while (::ftruncate(state.fd, state.fileSize) != 0 && errno == EINTR) {
    }
  }
  if (!WriteAllAt(state.fd, state.header, sizeof state.header, 0)) return;
  if (pathNow[0] != '\0' && pathBefore[0] != '\0' && std::strcmp(pathNow, pathBefore) != 0) {
    // Only where a rename can do it: a copy to another file system is no
    // work for a signal handler; the file then stays, whole, under its new name.
    struct stat there;
    if (::lstat(pathBefore, &there) != 0) (void)::rename(pathNow, pathBefore);
  }
}

}  // namespace

void PlanWav(const WavPlan& plan, const char* path) {
  const signals::Held held;
  wav = plan;
  if (!CopyPath(pathNow, path)) pathNow[0] = '\0';
  kind = plan.fd >= 0 ? Kind::kWav : Kind::kNothing;
}

void PlanStateFile(const StatePlan& plan, const char* now, const char* before) {
  const signals::Held held;
  state = plan;
  const bool named = CopyPath(pathNow, now) && CopyPath(pathBefore, before);
  if (!named) pathNow[0] = pathBefore[0] = '\0';
  kind = plan.fd >= 0 ? Kind::kStateFile : Kind::kNothing;
}

void PlanNothing() {
  const signals::Held held;
  kind = Kind::kNothing;
}

void PlanStemWavs(const int* fds, size_t count) {
  const signals::Held held;
  stemCount = std::min(count, kMostStemFiles);
  for (size_t i = 0; i < stemCount; ++i) stemFds[i] = fds[i];
}

void RescueNow() noexcept {
  const int savedErrno = errno;
  const Kind k = kind;
  kind = Kind::kNothing;  // once
  CloseTheGate();
  if (k == Kind::kWav) {
    RescueWav(wav.fd);
    for (size_t i = 0; i < stemCount; ++i) RescueWav(stemFds[i]);
  }
  if (k == Kind::kStateFile) RescueStateFile();
  kept = static_cast<sig_atomic_t>(k);
  errno = savedErrno;
}

void SetRescueNotes(const char* stateFileKept, const char* samplesKept) {
  const signals::Held held;
  stateFileNote = stateFileKept;
  samplesNote = samplesKept;
}

void WriteRescueNote() noexcept {
  const Kind k = static_cast<Kind>(kept);
  const char* path = k == Kind::kStateFile ? pathBefore : pathNow;
  if (k == Kind::kNothing || path[0] == '\0') return;
  const char* note = k == Kind::kStateFile ? stateFileNote : samplesNote;
  size_t lead = 0;
  while (note[lead] != '\0' && !(note[lead] == '%' && note[lead + 1] == '1')) ++lead;
  (void)!::write(STDERR_FILENO, note, lead);
  if (note[lead] == '\0') return;
  (void)!::write(STDERR_FILENO, path, std::strlen(path));
  const char* tail = note + lead + 2;
  (void)!::write(STDERR_FILENO, tail, std::strlen(tail));
}

WriteGate::WriteGate() {
  ++ownWrites;
  writesInFlight.fetch_add(1);
  if (!closed.load()) return;
  // A rescue has begun and the program ends soon: this write never comes.
  writesInFlight.fetch_sub(1);
  --ownWrites;
  for (;;) ::pause();
}

WriteGate::~WriteGate() {
  writesInFlight.fetch_sub(1);
  --ownWrites;
}

}  // namespace kmx2::emergency
