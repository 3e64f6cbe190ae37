#include "common/dos_name_text.h"

namespace kmx2 {

// Placeholder until the command line lands.
NameParts SplitName(const std::string& name) { return NameParts{"", name, ""}; }
std::string FullName(const NameParts& p, const std::string& defaultExtension) {
  return p.directory + p.base + (p.extension.empty() ? defaultExtension : p.extension);
}
std::string UpperCase(std::string text) {
  for (char& c : text) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace kmx2
