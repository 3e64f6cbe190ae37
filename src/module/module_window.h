#pragma once
// A 32 KB read window over the open module file. Pattern bytes and sample
// points are read through it one at a time, so the hit test is inline: two
// comparisons and one buffer access. A miss moves the window (one seek, one
// block read) depending on the direction of the jump, so that reading forward,
// backward and small steps back all stay inside it for long stretches.
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_order.h"
#include "platform/dos_file.h"

namespace kmx2 {

class ModuleWindow {
 public:
  static constexpr int32_t kSize = 32768;

  // The second windows of a module of up to kLargestSharedFile bytes share
  // one copy of it (below), of which at most kSharedCopyBudget bytes are
  // loaded: the memory stays bounded for any module. The budget takes the
  // place of the windows' own 32 KB buffers (one per track and mixing
  // thread), which together come near it on a busy song.
  static constexpr int32_t kLargestSharedFile = 64 * 1024 * 1024;
  static constexpr int32_t kSharedCopyBudget = 1536 * 1024;

  ModuleWindow();  // the window starts empty; its buffer comes with the first refill
  ~ModuleWindow();

  // Opens the named module for reading and takes its size.
  void Open(const std::string& dosName);
  // The same on a file already open (the loader's), named `dosName` in reports.
  // Every window opened on it later reads this very file through a
  // duplicate of its handle, never by its name again.
  void Open(DosFile&& file, const std::string& dosName);
  // Opens a second, independent window on the file another window has open
  // (a mixing thread's own window). The second windows on a file of up to
  // largestFile bytes share one copy of it, loaded piece by piece as they
  // first read there and then kept: tracks and fades jumping between samples
  // all over the file would otherwise reload 32 KB at each jump, and pieces
  // nobody reads cost no memory. Beyond the copy (a larger file, or a piece
  // past the budget) a window reads through a buffer of its own, with its own
  // handle and position; it also serves a read of the file's last byte from
  // its buffer when it holds it, where the module's own window refills again
  // at every such read: a looped sample that ends the file would otherwise
  // load 32 KB per turn of its loop. The bytes read are the same every way.
  // Safe from several threads at once.
  void OpenSameFile(const ModuleWindow& other, int32_t largestFile = kLargestSharedFile);
  void Close();  // nothing when not open
  bool IsOpen() const { return file_.IsOpen() || copy_ != nullptr; }

  // The byte at pos; 0 for a position outside the file.
  uint8_t ReadByte(int32_t pos) {
    // The last loaded byte (windowEnd) never counts as a hit, so a word read
    // that passes the same test finds both of its bytes in the buffer.
    if (pos < windowStart_ || pos > windowEnd_ - 1) [[unlikely]] return ReadByteSlow(pos);
    return bytes_[pos - windowStart_];
  }
  // The little-endian word at pos and pos + 1; a byte outside the file reads as 0.
  uint16_t ReadWord(int32_t pos) {
    if (pos < windowStart_ || pos > windowEnd_ - 1) [[unlikely]] return ReadWordSlow(pos);
    return LoadU16(&bytes_[pos - windowStart_]);
  }

  // The bytes pos .. pos + count - 1 straight from the buffer when it holds
  // them all (they are then what ReadByte gives there), else nullptr. Valid
  // until the next read that misses.
  const uint8_t* LoadedBytes(int64_t pos, int64_t count) const {
    if (count <= 0 || pos < windowStart_ || pos + count - 1 > loadedEnd_) return nullptr;
    return &bytes_[pos - windowStart_];
  }

  int32_t windowStart() const { return windowStart_; }
  int32_t windowEnd() const { return windowEnd_; }
  int32_t fileSize() const { return fileSize_; }

 private:
  void Refill(int32_t requested, const char* where);
  // After a refill: the byte at pos if it was loaded, else 0.
  uint8_t LoadedByte(int32_t pos) const;
  // A second window loaded up to the file's end, read at its last byte.
  bool HoldsTheLastByte(int32_t pos) const {
    return keepsTheLastByte_ && pos == windowEnd_ && pos == loadedEnd_ && pos == fileSize_ - 1 && pos >= windowStart_;
  }
  uint8_t ReadByteSlow(int32_t pos);
  uint16_t ReadWordSlow(int32_t pos);

  struct SharedCopy;
  // The copy the second windows of `other` share (made now if it is not
  // yet), or none for a file larger than largestFile.
  static std::shared_ptr<SharedCopy> CopyOf(const ModuleWindow& other, int32_t largestFile);
  // A window on the copy: the byte at pos, from its piece of the copy (loaded
  // now if the budget allows) or else through the window's own buffer.
  uint8_t CopiedByte(int32_t pos);
  uint8_t OwnBufferByte(int32_t pos);
  // Starts the window empty on `file`.
  void Start(DosFile&& file, const std::string& dosName);

  DosFile file_;
  std::string dosName_;
  std::unique_ptr<uint8_t[]> buffer_;  // allocated at the first refill
  const uint8_t* bytes_ = nullptr;     // windowStart's byte: in buffer_ or in the copy
  std::shared_ptr<SharedCopy> copy_;        // a second window on the copy
  std::shared_ptr<SharedCopy> sharedCopy_;  // a window opened by Open: its second windows' copy
  int32_t windowStart_ = 0;
  int32_t windowEnd_ = -1;   // inclusive; -1 marks the window empty
  int32_t loadedEnd_ = -1;   // the last byte the buffer really holds
  int32_t fileSize_ = 0;
  bool keepsTheLastByte_ = false;  // a second window (OpenSameFile)
};

}  // namespace kmx2
