#pragma once
// The files of a folder that end in an extension, for commands that take a
// folder in place of its modules.
#include <string>
#include <vector>

namespace kmx2 {

// The folder's regular files whose names end in `extension` in any case
// (".dmf" finds SONG.DMF), as the folder name + "/" + the file's name, in the
// order of their names; hidden files (".x.dmf") are left out. Empty when the
// folder cannot be read.
std::vector<std::string> FilesInFolder(const std::string& folder, const std::string& extension);

}  // namespace kmx2
