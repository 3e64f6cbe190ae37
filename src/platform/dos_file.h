#pragma once
// Files under the program's names (see dos_names.h for how a name finds its host file).
// Every failure is a run-time error carrying the host's errno and the name of
// the operation; a short read is error 100, as DOS reports a read past the end;
// a name that does not resolve is ENOENT. Nothing is retried.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx2 {

class DosFile {
 public:
  // kRead and kReadWrite open an existing file; kCreate creates or truncates
  // one (read and write); kOpenOrCreate opens one for reading and writing,
  // created when missing, with its contents kept (for a lock taken before
  // the contents go).
  enum class Mode { kRead, kReadWrite, kCreate, kOpenOrCreate };

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  ~DosFile();  // closes quietly if still open

  // `where` names the operation in a run-time error report.
  void Open(const std::string& dosName, Mode mode, const char* where);
  void Close(const char* where);
  bool IsOpen() const { return fd_ >= 0; }

  void Seek(int32_t pos, const char* where);
  int32_t Position(const char* where) const;
  int32_t Size(const char* where) const;
  void Read(void* buffer, size_t count, const char* where);   // all or error
  void Write(const void* buffer, size_t count, const char* where);
  // Read and Write at `pos` without moving the file position: other threads
  // may read and write the file meanwhile (elsewhere in it).
  void ReadAt(int32_t pos, void* buffer, size_t count, const char* where) const;  // all or error
  void WriteAt(int32_t pos, const void* buffer, size_t count, const char* where) const;
  void Truncate(int32_t length, const char* where);
  // Takes the advisory lock (flock) that marks the file as one a render is
  // writing; false when another process holds it. Held until the file closes.
  // Where the file system has no such locks, the file goes unlocked.
  bool TryLock();
  int fd() const { return fd_; }
  // A second handle on the very file this one has open (not its name, which
  // may meanwhile name another file or none). The two share one position:
  // read it with ReadAt.
  DosFile Duplicate(const char* where) const;

 private:
  // The run-time error of a failed operation, naming the file.
  [[noreturn]] void Fail(int error, const char* where) const;

  int fd_ = -1;
  std::string name_;  // as opened, for the error reports
};

// True when another process holds the lock of TryLock on the existing file.
bool HeldByAnotherProcess(const std::string& dosName);

// Gives the open file `file`, now named `from`, the name `to` (free: callers
// ask first): a rename, or, when `to` lies on another file system, a copy of
// every byte into the new file `to`, which `file` then holds (locked when it
// was), and `from` removed. A copy that fails is removed again and `from`
// stays as it was; then the run-time error follows.
void MoveDosFile(DosFile& file, const std::string& from, const std::string& to, const char* where);

}  // namespace kmx2
