#pragma once
// A 32 KB read window over the open module file. Pattern bytes and sample
// points are read through it one at a time, so the hit test is inline.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_file.h"

namespace kmx2 {

class ModuleWindow {
 public:
  static constexpr int32_t kSize = 32768;

  ModuleWindow();  // allocates the buffer; the window starts empty

  // Opens the named module (a DOS name) for reading and takes its size.
  void Open(const std::string& dosName);
  // Opens a second window on a file another window already has open
  // (a mixing thread's own window; its contents mirror the same file).
  void OpenSameFile(const ModuleWindow& other);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  uint8_t ReadByte(int32_t pos) {
    if (pos < windowStart_ || pos > windowEnd_ - 1) [[unlikely]] return ReadByteSlow(pos);
    return buffer_[pos - windowStart_];
  }
  uint16_t ReadWord(int32_t pos) {
    if (pos < windowStart_ || pos > windowEnd_ - 1) [[unlikely]] return ReadWordSlow(pos);
    const uint8_t* p = &buffer_[pos - windowStart_];
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }

  int32_t windowStart() const { return windowStart_; }
  int32_t windowEnd() const { return windowEnd_; }
  int32_t fileSize() const { return fileSize_; }

 private:
  void Refill(int32_t requested);
  // Refill, then read; a byte past the end of the file reads as 0.
  uint8_t ReadByteSlow(int32_t pos);
  uint16_t ReadWordSlow(int32_t pos);

  DosFile file_;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t windowStart_ = 0;
  int32_t windowEnd_ = -1;
  int32_t fileSize_ = 0;
};

}  // namespace kmx2
