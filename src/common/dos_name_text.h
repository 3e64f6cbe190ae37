#pragma once
// Splitting and completing DOS file names as texts (no file system involved).
#include <cstddef>
#include <string>

namespace kmx2 {

constexpr size_t kMaxNameLength = 79;

struct NameParts {
  std::string directory;  // up to and including the last "\", "/" or ":" (at most 67)
  std::string base;       // at most 8
  std::string extension;  // from the first "." of the rest on, at most 4 with the dot
};

NameParts SplitName(const std::string& name);
// directory + base + (extension, or defaultExtension when empty), at most 79.
std::string FullName(const NameParts& parts, const std::string& defaultExtension);
std::string UpperCase(std::string text);  // a..z only

}  // namespace kmx2
