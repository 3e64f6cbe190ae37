#pragma once
// DOS names onto the POSIX file system: "\" and "/" both separate, each
// component is matched exactly, then case-insensitively, then by its 8.3 form.
// Drive prefixes ("D:") never resolve.
#include <cstdint>
#include <string>

namespace kmx2 {

// The host path of an existing entry, or "" when there is none (or several match).
std::string ResolveExisting(const std::string& dosName);
// The host path a new file of that name gets: an existing match, else the DOS
// name itself in the resolved directory; "" when the directory does not exist.
std::string ResolveForCreate(const std::string& dosName);

// True for a regular file the process may read that is not hidden.
bool HostFileExists(const std::string& dosName);
void DeleteDosFile(const std::string& dosName, const char* where);
void RenameDosFile(const std::string& from, const std::string& to, const char* where);

// Free bytes as a 32-bit count: drive 0 is the file system of the target's
// directory; any other drive reports -1.
int32_t FreeSpaceOfDrive(int drive, const std::string& targetName);

}  // namespace kmx2
