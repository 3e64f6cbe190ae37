/*
 * Cuts a file name into directory, base and extension, and joins the parts again with a default
 * extension where none was typed. The three parts put together are always the input, so FullName
 * changes only names without an extension.
 */
#include "common/dos_name_text.h"

namespace kmx2 {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasDrivePrefix(const std::string& name) { return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'; }

}  // namespace

NameParts SplitName(const std::string& name) {
  NameParts parts;
  const size_t lastSeparator = name.find_last_of("\\/");
  size_t baseStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
  // Zero here means no separator was found: "D:song" is cut after the colon, while "D:\song" was
  // already cut at 3.
  if (baseStart == 0 && HasDrivePrefix(name)) baseStart = 2;
  parts.directory = name.substr(0, baseStart);
  // The last dot starts the extension, so "take 1.2.dmf" and "take 1.3.dmf"
  // keep distinct base names. ".kmx" alone has no base name.
  const size_t dot = name.rfind('.');
  // A dot inside the directory does not count: in "a.b\song" it sits at 1, before baseStart 4.
  const bool hasExtension = dot != std::string::npos && dot >= baseStart;
  const size_t baseEnd = hasExtension ? dot : name.size();
  parts.base = name.substr(baseStart, baseEnd - baseStart);
  // A trailing dot gives the extension ".", which is not empty, so FullName adds no default.
  if (hasExtension) parts.extension = name.substr(dot);
  return parts;
}

std::string DefaultExtensionFor(const std::string& base, const std::string& lowerCaseExtension) {
  bool anyLetter = false;
  for (const char c : base) {
    if (c >= 'a' && c <= 'z') return lowerCaseExtension;
    anyLetter = anyLetter || IsAsciiLetter(c);
  }
  return anyLetter ? UpperCase(lowerCaseExtension) : lowerCaseExtension;
}

std::string FullName(const NameParts& p, const std::string& lowerCaseExtension) {
  return p.directory + p.base + (p.extension.empty() ? DefaultExtensionFor(p.base, lowerCaseExtension) : p.extension);
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace kmx2
