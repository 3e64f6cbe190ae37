#include "common/dos_name_text.h"

#include <algorithm>

namespace kmx2 {

namespace {

constexpr size_t kMaxDirectory = 67;
constexpr size_t kMaxBase = 8;
constexpr size_t kMaxExtension = 4;  // with the dot

}  // namespace

NameParts SplitName(const std::string& name) {
  NameParts parts;
  // DOS separates with "\" and ":"; this host's own "/" ends a directory too.
  const size_t lastSeparator = name.find_last_of("\\:/");
  const size_t baseStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  parts.directory = name.substr(0, std::min(baseStart, kMaxDirectory));
  const size_t dot = name.find('.', baseStart);
  const size_t baseEnd = dot == std::string::npos ? name.size() : dot;
  parts.base = name.substr(baseStart, std::min(baseEnd - baseStart, kMaxBase));
  if (dot != std::string::npos) parts.extension = name.substr(dot, kMaxExtension);
  return parts;
}

std::string FullName(const NameParts& p, const std::string& defaultExtension) {
  std::string full = p.directory + p.base + (p.extension.empty() ? defaultExtension : p.extension);
  if (full.size() > kMaxNameLength) full.resize(kMaxNameLength);
  return full;
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace kmx2
