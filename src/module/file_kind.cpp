/*
 * Matches the leading bytes of a file against known signatures and turns the first match into
 * words for the user. ForeignFileNote asks ForeignFileKind, which tries its tests in a fixed
 * order, tags at fixed offsets before the broad text test; an empty kind gives an empty note.
 * Nothing is kept between calls, and a head too short for a test simply fails it.
 */
#include "module/file_kind.h"

#include <cstring>

#include "common/messages.h"
#include "platform/cp437.h"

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
  // 1080 + 4 tag bytes: this also covers the direct reads through t below, which have no size test
  // of their own.
  if (size < 1084) return false;
  for (const char* tag : {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"}) {
    if (HasTag(head, size, 1080, tag)) return true;
  }
  const uint8_t* t = head + 1080;
  return (IsDigit(t[0]) && std::memcmp(t + 1, "CHN", 3) == 0) ||
         (IsDigit(t[0]) && IsDigit(t[1]) && (std::memcmp(t + 2, "CH", 2) == 0 || std::memcmp(t + 2, "CN", 2) == 0));
}

// Text: only printable characters, blanks and line ends (UTF-8 letters too).
bool IsText(const uint8_t* head, size_t size) {
  if (size == 0) return false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = head[i];
    // Bytes from 128 up pass here and are left to IsUtf8Text.
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 127) return false;
  }
  // A cut-off letter at the end of the head is still text.
  size_t end = size;
  while (end > 0 && size - end < 3 && (head[end - 1] & 0xC0) == 0x80) --end;
  // The lead byte goes too: a head ending in E2 82 loses 82 in the loop and E2 here. A complete
  // last letter such as C3 A9 is dropped the same way.
  if (end > 0 && head[end - 1] >= 0xC0) --end;
  return IsUtf8Text(std::string(reinterpret_cast<const char*>(head), end));
}

}  // namespace

std::string ForeignFileKind(const uint8_t* head, size_t size) {
  if (HasTag(head, size, 0, "RIFF") && HasTag(head, size, 8, "WAVE")) return Tr("a WAV file");
  if (HasTag(head, size, 0, "KMXD")) return Tr("a KMX state file (continue it with /C:)");
  if (HasTag(head, size, 0, "Extended Module:")) return Tr("an XM module");
  if (HasTag(head, size, 0, "IMPM")) return Tr("an IT module");
  if (HasTag(head, size, 44, "SCRM")) return Tr("an S3M module");
  if (IsModTag(head, size)) return Tr("a MOD module");
  if (HasTag(head, size, 0, "ID3")) return Tr("an MP3 file (ID3 tag)");
  // Eleven set bits in a row: FF FB matches, since FB & E0 is E0.
  if (size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return Tr("an MP3 file (MPEG audio frame)");
  if (HasTag(head, size, 0, "OggS")) return Tr("an Ogg file");
  if (HasTag(head, size, 0, "fLaC")) return Tr("a FLAC file");
  // Must stay last: a short file of printable bytes starting with a tag such as "IMPM" would
  // otherwise count as text.
  if (IsText(head, size)) return Tr("a text file");
  return "";
}

std::string ForeignFileNote(const std::string& name, const uint8_t* head, size_t size) {
  const std::string kind = ForeignFileKind(head, size);
  if (kind.empty()) return "";
  return Tr("\"%1\" appears to be %2; KMX2 reads only DMF modules.", {name, kind});
}

}  // namespace kmx2
