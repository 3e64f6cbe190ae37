#pragma once
// Splitting and completing file names as texts (no file system involved).
// A name is kept as typed: its whole length, its case, its blanks. "\" and
// "/" both end a directory; a leading drive prefix ("D:") is a directory too.
#include <cstddef>
#include <string>

namespace kmx2 {

// A name travels in the state file behind one length byte.
constexpr size_t kMaxStoredNameBytes = 255;

struct NameParts {
  std::string directory;  // up to and including the last "\" or "/", or a drive prefix "D:"
  std::string base;       // the rest up to its last "." (all of it when it has none)
  std::string extension;  // from that "." on
};

NameParts SplitName(const std::string& name);

// The default extension as this name writes it: lower case (".wav"), unless
// the base name has letters and all of them are upper case (".WAV").
std::string DefaultExtensionFor(const std::string& base, const std::string& lowerCaseExtension);
// directory + base + (extension, or the default extension in the base's case).
std::string FullName(const NameParts& parts, const std::string& lowerCaseExtension);

std::string UpperCase(std::string text);  // a..z only

}  // namespace kmx2
