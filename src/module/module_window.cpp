#include "module/module_window.h"

#include <algorithm>

namespace kmx2 {

ModuleWindow::ModuleWindow() = default;

void ModuleWindow::Open(const std::string& dosName) {
  copy_.reset();
  bytes_ = buffer_.get();
  file_.Open(dosName, DosFile::Mode::kRead, "OpenModuleWindow");
  fileSize_ = file_.Size("OpenModuleWindow");
  keepsTheLastByte_ = false;
  dosName_ = dosName;
  windowStart_ = 0;
  windowEnd_ = -1;
  loadedEnd_ = -1;
  sharedCopy_ = std::make_unique<SharedCopy>();
}

std::shared_ptr<const ModuleWindow::WholeFile> ModuleWindow::CopyOf(const ModuleWindow& other, int32_t largestCopy) {
  if (other.copy_) return other.copy_;
  if (!other.sharedCopy_ || other.fileSize_ > largestCopy) return nullptr;
  SharedCopy& shared = *other.sharedCopy_;
  const std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.bytes) {
    auto whole = std::make_shared<WholeFile>(static_cast<size_t>(other.fileSize_) + 1, uint8_t{0});
    DosFile file;
    file.Open(other.dosName_, DosFile::Mode::kRead, "OpenModuleWindow");
    file.Read(whole->data(), static_cast<size_t>(other.fileSize_), "ReadModuleByte");
    file.Close("CloseModuleWindow");
    shared.bytes = std::move(whole);
  }
  return shared.bytes;
}

void ModuleWindow::ViewWholeFile(std::shared_ptr<const WholeFile> copy, int32_t fileSize) {
  copy_ = std::move(copy);
  bytes_ = copy_->data();
  fileSize_ = fileSize;
  keepsTheLastByte_ = false;
  // Every byte of the file is a hit: windowEnd, which never is, lies just
  // past it, where the copy holds the zero a word read there needs.
  windowStart_ = 0;
  windowEnd_ = fileSize;
  loadedEnd_ = fileSize - 1;
}

void ModuleWindow::OpenSameFile(const ModuleWindow& other, int32_t largestCopy) {
  if (std::shared_ptr<const WholeFile> copy = CopyOf(other, largestCopy)) {
    if (file_.IsOpen()) file_.Close("CloseModuleWindow");
    dosName_ = other.dosName_;
    ViewWholeFile(std::move(copy), other.fileSize_);
    return;
  }
  Open(other.dosName_);
  sharedCopy_.reset();  // a second window shares nothing of its own
  keepsTheLastByte_ = true;
}

// Closing a window that is not open (a run interrupted before it opened the
// module, or closed already) does nothing.
void ModuleWindow::Close() {
  if (file_.IsOpen()) file_.Close("CloseModuleWindow");
  if (copy_) {
    copy_.reset();
    bytes_ = buffer_.get();
    windowStart_ = 0;
    windowEnd_ = -1;
    loadedEnd_ = -1;
  }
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
  if (!buffer_) buffer_.reset(new uint8_t[kSize]);
  bytes_ = buffer_.get();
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
  return bytes_[pos - windowStart_];
}

// A window on the whole file misses only outside it: nothing to load.
uint8_t ModuleWindow::ReadByteSlow(int32_t pos) {
  if (copy_) return LoadedByte(pos);
  if (HoldsTheLastByte(pos)) return bytes_[pos - windowStart_];
  Refill(pos, "ReadModuleByte");
  return LoadedByte(pos);
}

uint16_t ModuleWindow::ReadWordSlow(int32_t pos) {
  // The high byte lies beyond the file: 0, as after a refill.
  if (!copy_) {
    if (HoldsTheLastByte(pos)) return bytes_[pos - windowStart_];
    Refill(pos, "ReadModuleWord");
  }
  const uint8_t high = pos < INT32_MAX ? LoadedByte(pos + 1) : 0;
  return static_cast<uint16_t>(LoadedByte(pos) | (high << 8));
}

}  // namespace kmx2
