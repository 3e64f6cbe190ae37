#include "module/module_window.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kmx2 {

// The file in pieces of kPiece bytes, each read on the first miss there and
// kept, and one zero byte after the file (the high byte of a word read at its
// last byte). Pieces are written once, under the mutex, before they are marked
// loaded; a window reads only pieces it found loaded under the mutex.
struct ModuleWindow::SharedCopy {
  static constexpr int32_t kPiece = 16384;

  std::mutex mutex;
  DosFile file;  // opened with the copy
  int32_t fileSize = 0;
  // Memory a piece is loaded into only then becomes resident.
  std::unique_ptr<uint8_t[]> bytes;
  std::vector<bool> loaded;
  int32_t piecesLeft = kSharedCopyBudget / kPiece;
};

ModuleWindow::ModuleWindow() = default;
ModuleWindow::~ModuleWindow() = default;

void ModuleWindow::Open(const std::string& dosName) {
  DosFile file;
  file.Open(dosName, DosFile::Mode::kRead, "OpenModuleWindow");
  Open(std::move(file), dosName);
}

void ModuleWindow::Open(DosFile&& file, const std::string& dosName) {
  Start(std::move(file), dosName);
  sharedCopy_ = std::make_shared<SharedCopy>();
}

void ModuleWindow::Start(DosFile&& file, const std::string& dosName) {
  copy_.reset();
  sharedCopy_.reset();
  bytes_ = buffer_.get();
  file_ = std::move(file);
  fileSize_ = file_.Size("OpenModuleWindow");
  keepsTheLastByte_ = false;
  dosName_ = dosName;
  windowStart_ = 0;
  windowEnd_ = -1;
  loadedEnd_ = -1;
}

std::shared_ptr<ModuleWindow::SharedCopy> ModuleWindow::CopyOf(const ModuleWindow& other, int32_t largestFile) {
  if (other.copy_) return other.copy_;
  if (!other.sharedCopy_ || other.fileSize_ > largestFile) return nullptr;
  SharedCopy& shared = *other.sharedCopy_;
  const std::lock_guard<std::mutex> lock(shared.mutex);
  if (!shared.bytes) {
    shared.file = other.file_.Duplicate("OpenModuleWindow");
    shared.fileSize = other.fileSize_;
    shared.bytes.reset(new uint8_t[static_cast<size_t>(other.fileSize_) + 1]);
    shared.bytes[other.fileSize_] = 0;
    shared.loaded.assign(static_cast<size_t>((int64_t{other.fileSize_} + SharedCopy::kPiece - 1) / SharedCopy::kPiece), false);
  }
  return other.sharedCopy_;
}

void ModuleWindow::OpenSameFile(const ModuleWindow& other, int32_t largestFile) {
  if (std::shared_ptr<SharedCopy> copy = CopyOf(other, largestFile)) {
    if (file_.IsOpen()) file_.Close("CloseModuleWindow");
    dosName_ = other.dosName_;
    fileSize_ = copy->fileSize;
    keepsTheLastByte_ = false;
    copy_ = std::move(copy);
    sharedCopy_.reset();
    bytes_ = nullptr;
    windowStart_ = 0;
    windowEnd_ = -1;
    loadedEnd_ = -1;
    return;
  }
  // A second window shares nothing of its own.
  Start((other.copy_ ? other.copy_->file : other.file_).Duplicate("OpenModuleWindow"), other.dosName_);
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

uint8_t ModuleWindow::CopiedByte(int32_t pos) {
  if (pos < 0 || pos >= fileSize_) return 0;
  if (pos >= windowStart_ && pos <= loadedEnd_) return bytes_[pos - windowStart_];
  SharedCopy& copy = *copy_;
  constexpr int32_t kPiece = SharedCopy::kPiece;
  const int32_t pieces = static_cast<int32_t>(copy.loaded.size());
  const int32_t piece = pos / kPiece;
  int32_t first = piece;
  int32_t last = piece;
  bool copied = true;
  {
    const std::lock_guard<std::mutex> lock(copy.mutex);
    if (!copy.loaded[piece] && copy.piecesLeft == 0) {
      copied = false;
    } else if (!copy.loaded[piece]) {
      const int32_t start = piece * kPiece;
      copy.file.ReadAt(start, copy.bytes.get() + start, static_cast<size_t>(std::min(kPiece, fileSize_ - start)),
                       "ReadModuleByte");
      copy.loaded[piece] = true;
      --copy.piecesLeft;
    }
    // The window spans the loaded pieces on both sides.
    while (first > 0 && copy.loaded[first - 1]) --first;
    while (last + 1 < pieces && copy.loaded[last + 1]) ++last;
  }
  // Past the budget, the piece is read through the window's own buffer.
  if (!copied) return OwnBufferByte(pos);
  windowStart_ = first * kPiece;
  loadedEnd_ = static_cast<int32_t>(std::min<int64_t>(int64_t{last + 1} * kPiece, fileSize_) - 1);
  // Through the file's end, windowEnd (never a hit) lies just past it, on
  // the zero after the file, so that the last byte is a hit too.
  windowEnd_ = last + 1 == pieces ? fileSize_ : loadedEnd_;
  bytes_ = copy.bytes.get() + windowStart_;
  return bytes_[pos - windowStart_];
}

uint8_t ModuleWindow::OwnBufferByte(int32_t pos) {
  if (!file_.IsOpen()) file_ = copy_->file.Duplicate("OpenModuleWindow");
  Refill(pos, "ReadModuleByte");
  return LoadedByte(pos);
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
    file_.ReadAt(windowStart_, buffer_.get(), static_cast<size_t>(end - start + 1), where);
    loadedEnd_ = windowEnd_;
  }
}

uint8_t ModuleWindow::LoadedByte(int32_t pos) const {
  if (pos < windowStart_ || pos > loadedEnd_) return 0;
  return bytes_[pos - windowStart_];
}

uint8_t ModuleWindow::ReadByteSlow(int32_t pos) {
  if (copy_) return CopiedByte(pos);
  if (HoldsTheLastByte(pos)) return bytes_[pos - windowStart_];
  Refill(pos, "ReadModuleByte");
  return LoadedByte(pos);
}

uint16_t ModuleWindow::ReadWordSlow(int32_t pos) {
  // The high byte lies beyond the file: 0, as after a refill.
  if (copy_) {
    const uint8_t low = CopiedByte(pos);
    return static_cast<uint16_t>(low | ((pos < INT32_MAX ? CopiedByte(pos + 1) : 0) << 8));
  }
  if (HoldsTheLastByte(pos)) return bytes_[pos - windowStart_];
  Refill(pos, "ReadModuleWord");
  const uint8_t high = pos < INT32_MAX ? LoadedByte(pos + 1) : 0;
  return static_cast<uint16_t>(LoadedByte(pos) | (high << 8));
}

}  // namespace kmx2
