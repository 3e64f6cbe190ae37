/*
 * Decides from a file's contents, not its extension, whether it may be replaced, and reads the
 * module and target names back out of a state file. ClassifyExistingFile resolves the name and
 * opens the file; ClassifyOpenFile then compares the leading bytes and, for a state file, follows
 * the offset in bytes 4 to 7 to the record's tag. A file that cannot be opened or read counts as
 * foreign, while the two name readers answer with an empty string. The remaining functions word
 * the refusals and the overwrite question.
 */
#include "resume/own_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/messages.h"
#include "common/byte_order.h"
#include "common/program_exit.h"
#include "console/console.h"
#include "output/encoder.h"
#include "platform/dos_names.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

// True only when all count bytes arrive: a read cut short by the end of the file is a failure.
// pread leaves the descriptor's position alone, so calls may come in any order.
bool ReadAt(int fd, off_t offset, void* buffer, size_t count) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, offset);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(count);
}

// The first bytes of FLAC, Ogg, and MP3 (an ID3 tag or a frame's sync).
bool LooksEncoded(const uint8_t* head) {
  // The sync is eleven set bits: FF FB passes (FB & E0 = E0), FF 1F does not.
  return std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "OggS", 4) == 0 || std::memcmp(head, "ID3", 3) == 0 ||
         (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
}

ExistingFile ClassifyOpenFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ExistingFile::kForeign;
  if (st.st_size == 0) return ExistingFile::kEmpty;
  uint8_t head[12];
  // A file of 1 to 11 bytes ends here as foreign, so the comparisons below have all twelve bytes.
  if (!ReadAt(fd, 0, head, sizeof head)) return ExistingFile::kForeign;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return ExistingFile::kWav;
  if (LooksEncoded(head)) return IsOwnEncodedFile(fd) ? ExistingFile::kEncoded : ExistingFile::kForeign;
  if (std::memcmp(head, kStateFileTag, sizeof kStateFileTag) != 0) return ExistingFile::kForeign;
  // Where the record begins, as the resume check reads it.
  const uint32_t recordOffset = LoadU32(head + 4);
  char tag[sizeof kStateRecordTag];
  if (!ReadAt(fd, static_cast<off_t>(recordOffset), tag, sizeof tag)) return ExistingFile::kForeign;
  return std::memcmp(tag, kStateRecordTag, sizeof tag) == 0 ? ExistingFile::kStateFile : ExistingFile::kForeign;
}

}  // namespace

std::string ModuleOfStateFile(const std::string& name) {
  if (ClassifyExistingFile(name) != ExistingFile::kStateFile) return "";
  const std::string path = ResolveExisting(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  // Behind the tag: the version (2 bytes), the phase (1), then the name as
  // a length byte and its characters.
  uint8_t head[8];
  uint8_t length = 0;
  char module[kMaxStoredName];
  std::string found;
  if (ReadAt(fd, 0, head, sizeof head)) {
    const off_t at = static_cast<off_t>(LoadU32(head + 4)) + sizeof kStateRecordTag + 3;
    // The name is taken only when every character is there; otherwise found stays empty.
    if (ReadAt(fd, at, &length, 1) && ReadAt(fd, at + 1, module, length)) found.assign(module, length);
  }
  ::close(fd);
  return found;
}

std::string TargetOfStateFile(const std::string& dosName) {
  std::ifstream in(ResolveExisting(dosName), std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  uint8_t head[8] = {};
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return "";
  // Low byte first: 2C 10 00 00 gives 0x102C, offset 4140.
  const uint32_t offset = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
  // The record must begin behind these eight bytes and before the end, which keeps size - offset
  // above zero.
  if (offset < sizeof head || static_cast<std::streamoff>(offset) >= size) return "";
  // Only the record is read: the samples before it may be hundreds of megabytes.
  std::vector<uint8_t> record(std::min<size_t>(static_cast<size_t>(size - offset), kMaxStateRecordBytes));
  in.seekg(offset);
  if (!in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()))) return "";
  SavedState saved;
  try {
    // The whole record must decode as sound, not just the name; one that ends too early throws,
    // which also gives "".
    if (DecodeStateRecord(record.data(), record.size(), saved) != RecordVerdict::kSound) return "";
  } catch (const ProgramExit&) {
    return "";
  }
  return saved.targetName;
}

ExistingFile ClassifyExistingFile(const std::string& name) {
  const std::string path = ResolveExisting(name);
  if (path.empty()) return ExistingFile::kNone;
  struct stat st;
  // lstat looks at the entry itself, so a dangling link still exists here and becomes foreign when
  // open fails.
  if (::lstat(path.c_str(), &st) != 0) return ExistingFile::kNone;
  // O_NONBLOCK: a named pipe under that name must not hang the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ExistingFile::kForeign;
  const ExistingFile kind = ClassifyOpenFile(fd);
  ::close(fd);
  return kind;
}

std::string LeftAloneText(const std::string& name) {
  return Tr("\"%1\" is no WAV or KMX - file: left alone!", {name});
}

std::string StreamTargetText(const std::string& name, int fd) {
  return fd == 2 ? Tr("File \"%1\" is the program's standard error!", {name})
                 : Tr("File \"%1\" is the program's standard output!", {name});
}

bool AskToReplace(Console& console, const std::string& target) {
  return console.AskYesNo(Tr("File \"%1\" already exists!", {target}), TrIn("target", "Overwrite?"), false);
}

}  // namespace kmx2
