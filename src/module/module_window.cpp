#include "module/module_window.h"

#include <algorithm>

namespace kmx2 {

ModuleWindow::ModuleWindow() : buffer_(new uint8_t[kSize]()) {}

void ModuleWindow::Open(const std::string& dosName) {
  file_.Open(dosName, DosFile::Mode::kRead, "OpenModuleWindow");
  fileSize_ = file_.Size("OpenModuleWindow");
  keepsTheLastByte_ = false;
  dosName_ = dosName;
  windowStart_ = 0;
  windowEnd_ = -1;
  loadedEnd_ = -1;
}

void ModuleWindow::OpenSameFile(const ModuleWindow& other) {
  Open(other.dosName_);
  keepsTheLastByte_ = true;
}

// Closing a window that is not open (a run interrupted before it opened the
// module, or closed already) does nothing.
void ModuleWindow::Close() {
  if (file_.IsOpen()) file_.Close("CloseModuleWindow");
}

void ModuleWindow::Refill(int32_t requested, const char* where) {
  // The placement is worked out in 64 bits so that positions near the 32-bit
  // limit (only damaged modules ask for them) cannot overflow; within the
  // file the results are the 32-bit ones.
  const int64_t lastByte = int64_t{fileSize_} - 1;
  int64_t start, end;
  if (requested > windowEnd_ - 1) {
    // Forward: the requested byte 16 bytes into the window.
    start = std::max<int64_t>(int64_t{requested} - 16, 0);
    end = std::min(start + (kSize - 1), lastByte);
  } else {
    // Backward: the requested byte 16383 bytes into the window.
    end = std::min(int64_t{requested} + 16384, lastByte);
    start = std::max<int64_t>(end - (kSize - 1), 0);
  }
  windowStart_ = static_cast<int32_t>(start);
  windowEnd_ = static_cast<int32_t>(end);
  loadedEnd_ = -1;
  // A window of one byte (a one-byte file) is loaded too: nothing else would
  // ever read that byte.
  if (end >= start) {
    file_.Seek(windowStart_, where);
    file_.Read(buffer_.get(), static_cast<size_t>(end - start + 1), where);
    loadedEnd_ = windowEnd_;
  }
}

uint8_t ModuleWindow::LoadedByte(int32_t pos) const {
  if (pos < windowStart_ || pos > loadedEnd_) return 0;
  return buffer_[pos - windowStart_];
}

uint8_t ModuleWindow::ReadByteSlow(int32_t pos) {
  if (HoldsTheLastByte(pos)) return buffer_[pos - windowStart_];
  Refill(pos, "ReadModuleByte");
  return LoadedByte(pos);
}

uint16_t ModuleWindow::ReadWordSlow(int32_t pos) {
  // The high byte lies beyond the file: 0, as after a refill.
  if (HoldsTheLastByte(pos)) return buffer_[pos - windowStart_];
  Refill(pos, "ReadModuleWord");
  const uint8_t high = pos < INT32_MAX ? LoadedByte(pos + 1) : 0;
  return static_cast<uint16_t>(LoadedByte(pos) | (high << 8));
}

}  // namespace kmx2
