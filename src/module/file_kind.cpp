#include "module/file_kind.h"

#include <cstring>

#include "common/messages.h"

namespace kmx2 {
namespace {

bool HasTag(const uint8_t* head, size_t size, size_t at, const char* tag) {
  const size_t length = std::strlen(tag);
  return size >= at + length && std::memcmp(head + at, tag, length) == 0;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The channel tags of MOD modules at offset 1080: "M.K." and its kin,
// "6CHN", "8CHN", "12CH" ... "32CH".
bool IsModTag(const uint8_t* head, size_t size) {
  if (size < 1084) return false;
  for (const char* tag : {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"}) {
    if (HasTag(head, size, 1080, tag)) return true;
  }
  const uint8_t* t = head + 1080;
  return (IsDigit(t[0]) && std::memcmp(t + 1, "CHN", 3) == 0) ||
         (IsDigit(t[0]) && IsDigit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 || std::memcmp(t + 2, "CN", 2) == 0));
}

}  // namespace

std::string ForeignFileKind(const uint8_t* head, size_t size) {
  if (HasTag(head, size, 0, "RIFF") && HasTag(head, size, 8, "WAVE")) return Tr("a WAV file");
  if (HasTag(head, size, 0, "KMXD")) return Tr("a KMX state file (continue it with /C:)");
  if (HasTag(head, size, 0, "Extended Module:")) return Tr("an XM module");
  if (HasTag(head, size, 0, "IMPM")) return Tr("an IT module");
  if (HasTag(head, size, 44, "SCRM")) return Tr("an S3M module");
  if (IsModTag(head, size)) return Tr("a MOD module");
  return "";
}

std::string ForeignFileNote(const std::string& name, const uint8_t* head, size_t size) {
  const std::string kind = ForeignFileKind(head, size);
  if (kind.empty()) return "";
  return Tr("\"%1\" appears to be %2; KMX2 reads only DMF modules.", {name, kind});
}

}  // namespace kmx2
