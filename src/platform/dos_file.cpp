/*
 * Gives the program's files a host descriptor each, with POSIX calls underneath. Open turns the
 * program's name into a host path, and later calls work on the descriptor alone, so a renamed file
 * stays usable. Failures end in Fail, which does not return. Reads and writes by position or at an
 * offset share one loop, MoveAll, and writes also hold the emergency gate. MoveDosFile builds on
 * these to carry an open file to a new name, by copying when a rename cannot do it.
 */
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/program_exit.h"
#include "platform/dos_names.h"
#include "platform/emergency_files.h"
#include "platform/signals.h"

namespace kmx2 {
namespace {

constexpr int kShortRead = 100;  // DOS's "disk read error" for a read past the end

}  // namespace

// An error number of 0 becomes EIO, so that a report never carries "no error". The name part stays
// empty for an object that was never opened.
void DosFile::Fail(int error, const char* where) const {
  RaiseRuntimeError(error != 0 ? error : EIO, where, name_.empty() ? "" : Quoted(name_));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DosFile::DosFile(DosFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

// Swapping also makes self-assignment harmless. The old file, and a lock on it, lasts until
// `other` is destroyed or closed.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
  std::swap(fd_, other.fd_);  // our old handle closes with `other`
  std::swap(name_, other.name_);
  return *this;
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

void DosFile::Open(const std::string& dosName, Mode mode, const char* where) {
  if (fd_ >= 0) {
    ::close(fd_);
    // Cleared before the steps that can fail, so that the destructor cannot close the same number
    // twice.
    fd_ = -1;
  }
  // Stored before the name is resolved, because Fail reports it even when nothing was opened.
  name_ = dosName;
  const bool creates = mode == Mode::kCreate || mode == Mode::kOpenOrCreate;
  // The creating modes accept a missing last component, but the folder before it must exist in
  // either case.
  const std::string path = creates ? ResolveForCreate(dosName) : ResolveExisting(dosName);
  if (path.empty()) Fail(ENOENT, where);
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::kRead: flags |= O_RDONLY; break;
    case Mode::kReadWrite: flags |= O_RDWR; break;
    case Mode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::kOpenOrCreate: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(errno, where);
  fd_ = fd;
}

void DosFile::Close(const char* where) {
  // The descriptor is forgotten before the close, so a reported failure is not followed by a
  // second close in the destructor. On a file that is not open, close(-1) gives the EBADF error.
  const int fd = std::exchange(fd_, -1);
  // The handle is gone even when close reports EINTR; only real errors count.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno, where);
}

void DosFile::Seek(int32_t pos, const char* where) {
  if (pos < 0) Fail(EINVAL, where);
  if (::lseek(fd_, pos, SEEK_SET) < 0) Fail(errno, where);
}

int32_t DosFile::Position(const char* where) const {
  const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
  if (pos < 0) Fail(errno, where);
  // Positions are 32-bit for the callers: beyond 2147483647 an error is reported, as the cast
  // below would give a wrong number.
  if (pos > INT32_MAX) Fail(EOVERFLOW, where);
  return static_cast<int32_t>(pos);
}

int32_t DosFile::Size(const char* where) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail(errno, where);
  if (st.st_size > INT32_MAX) Fail(EOVERFLOW, where);
  return static_cast<int32_t>(st.st_size);
}

namespace {

// Moves `count` bytes by calls of step(done) (one read or write from byte
// `done` on, its result), again after an interruption: 0, the error number,
// or onNothing when a call moved nothing.
template <typename Step>
int MoveAll(size_t count, int onNothing, Step step) {
  // For a count of 10 where the first call moves 4, step(4) is asked for the other 6, and done
  // reaches 10. A count of 0 succeeds without a call.
  size_t done = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this a read at the end of the file, or a write that makes no progress, would loop
    // for ever.
    if (n == 0) return onNothing;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void DosFile::Read(void* buffer, size_t count, const char* where) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // On a short read the buffer is partly filled and the file position has already moved.
  const int error = MoveAll(count, kShortRead, [&](size_t done) { return ::read(fd_, bytes + done, count - done); });
  if (error != 0) Fail(error, where);
}

void DosFile::Write(const void* buffer, size_t count, const char* where) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  // Must stand before the first byte goes out. Once a rescue has begun, the constructor does not
  // return, so this write cannot land on the rescued file; otherwise the rescue waits a limited
  // time for the gate to be released.
  const emergency::WriteGate gate;
  const int error = MoveAll(count, ENOSPC, [&](size_t done) { return ::write(fd_, bytes + done, count - done); });
  if (error != 0) Fail(error, where);
}

void DosFile::ReadAt(int32_t pos, void* buffer, size_t count, const char* where) const {
  if (pos < 0) Fail(EINVAL, where);
  auto* bytes = static_cast<unsigned char*>(buffer);
  const int error = MoveAll(count, kShortRead, [&](size_t done) {
    // The offset has to advance with `done` because pread does not move the file position. The sum
    // is made in off_t, not in int32_t.
    return ::pread(fd_, bytes + done, count - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
  if (error != 0) Fail(error, where);
}

void DosFile::WriteAt(int32_t pos, const void* buffer, size_t count, const char* where) const {
  if (pos < 0) Fail(EINVAL, where);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const emergency::WriteGate gate;
  const int error = MoveAll(count, ENOSPC, [&](size_t done) {
    return ::pwrite(fd_, bytes + done, count - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
  });
  if (error != 0) Fail(error, where);
}

DosFile DosFile::Duplicate(const char* where) const {
  DosFile copy;
  copy.name_ = name_;
  // The close-on-exec flag is asked for again because a plain dup would drop it. A flock lock is
  // shared as well and lasts until both handles are closed.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) Fail(errno, where);
  copy.fd_ = fd;
  return copy;
}

void DosFile::Truncate(int32_t length, const char* where) {
  if (length < 0) Fail(EINVAL, where);
  if (::ftruncate(fd_, length) != 0) Fail(errno, where);
}

bool DosFile::TryLock() {
  for (;;) {
    // LOCK_NB makes this return at once when the lock is held elsewhere. Locking again through the
    // same handle succeeds.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return true;  // no locks here (ENOLCK): nothing to keep out
  }
}

bool HeldByAnotherProcess(const std::string& dosName) {
  const std::string path = ResolveExisting(dosName);
  if (path.empty()) return false;
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer. The lock is tried on a
  // handle of its own, and closing that gives back a lock it obtained.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  const bool held = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

namespace {

// Copies every byte of `from` into `to`; 0 or the errno of the failure.
int CopyBytes(int from, int to) {
  std::vector<unsigned char> buffer(1 << 20);
  off_t at = 0;
  for (;;) {
    // Reading and writing at explicit offsets leaves both file positions alone.
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      // After a short write the rest goes behind it: with 1000 bytes read at 5000 and 600 written,
      // the next call puts 400 at 5600.
      const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<size_t>(n) - done, at + static_cast<off_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (w == 0) return ENOSPC;
      done += static_cast<size_t>(w);
    }
    at += n;
  }
}

}  // namespace

void MoveDosFile(DosFile& file, const std::string& from, const std::string& to, const char* where) {
  if (RenameDosFileWithinFileSystem(from, to, where)) return;
  DosFile copy;
  copy.Open(to, DosFile::Mode::kCreate, where);
  copy.TryLock();  // the copy is this run's file now, as the original was
  // Looked up after Open, when the entry exists. The failure branches remove the copy by this
  // path.
  const std::string copyPath = ResolveExisting(to);
  signals::SetHalfWrittenFile(copyPath);
  int error = CopyBytes(file.fd(), copy.fd());
  // The copy must have reached the disk before the original is unlinked below.
  if (error == 0 && ::fsync(copy.fd()) != 0) error = errno;
  signals::SetHalfWrittenFile("");
  if (error != 0) {
    copy.Close(where);
    if (!copyPath.empty()) ::unlink(copyPath.c_str());
    RaiseRuntimeError(error, where, Quoted(from) + " to " + Quoted(to));
  }
  // The original stays the only one when it cannot go: no second file
  // beside it that the user would not know what to do with.
  const std::string original = ResolveExisting(from);
  if (original.empty() || ::unlink(original.c_str()) != 0) {
    // errno is saved first, since the close and unlink that follow may change it.
    error = original.empty() ? ENOENT : errno;
    copy.Close(where);
    if (!copyPath.empty()) ::unlink(copyPath.c_str());
    RaiseRuntimeError(error, where, Quoted(from));
  }
  // The swap hands the old descriptor to `copy`, which closes it on return; the copy's lock goes
  // along with its descriptor into `file`.
  file = std::move(copy);
}

}  // namespace kmx2
