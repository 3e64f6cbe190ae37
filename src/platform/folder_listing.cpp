/*
 * Looks the folder up on the host, scans it once and returns the matching files under the folder
 * name the caller gave, not the resolved path.
 */
#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace kmx2 {

namespace {

bool EndsWithIgnoringAsciiCase(const std::string& name, const std::string& end) {
  // Also turns down a name that is nothing but the ending, and keeps the index below from wrapping
  // around.
  if (name.size() <= end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char a = name[name.size() - end.size() + i], b = end[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> FilesInFolder(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  const std::string path = ResolveExisting(folder);
  if (path.empty()) return files;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return files;
  // "SONGS" becomes "SONGS/"; "SONGS/" and "" stay as they are.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !EndsWithIgnoringAsciiCase(name, extension)) continue;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts.
    if (::stat((path + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string cp437;
    files.push_back(prefix + (Utf8TextToCp437(name, cp437) ? cp437 : name));
  }
  ::closedir(dir);
  // readdir promises no order; this one is bytewise, capitals before small letters.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kmx2
