#include "platform/dos_file.h"

#include "common/program_exit.h"

namespace kmx2 {

// Placeholder until the host layer lands.
DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
DosFile& DosFile::operator=(DosFile&& other) noexcept { std::swap(fd_, other.fd_); return *this; }
DosFile::~DosFile() {}
void DosFile::Open(const std::string&, Mode, const char*) { RaiseRuntimeError(1, "not built yet"); }
void DosFile::Close(const char*) { fd_ = -1; }
void DosFile::Seek(int32_t, const char*) { RaiseRuntimeError(1, "not built yet"); }
int32_t DosFile::Position(const char*) const { RaiseRuntimeError(1, "not built yet"); }
int32_t DosFile::Size(const char*) const { RaiseRuntimeError(1, "not built yet"); }
void DosFile::Read(void*, size_t, const char*) { RaiseRuntimeError(1, "not built yet"); }
void DosFile::Write(const void*, size_t, const char*) { RaiseRuntimeError(1, "not built yet"); }
void DosFile::Truncate(int32_t, const char*) { RaiseRuntimeError(1, "not built yet"); }

}  // namespace kmx2
