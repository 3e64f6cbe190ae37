#pragma once
// DOS names onto the POSIX file system, the way a DOS emulator mounts a folder:
// "\" and "/" both separate; each component is matched exactly, else by the one
// entry that equals it ignoring case, else by the one entry whose 8.3 form
// equals it (so VERYLONG.DMF finds verylongsongname.dmf). Two or more
// candidates: not found. Drive prefixes ("D:") never resolve. DOS names are
// code page 437 text: "M\x81SIK.DMF" finds müsik.dmf, and a file created
// under it gets the host name MüSIK.DMF in UTF-8.
#include <cstdint>
#include <string>

namespace kmx2 {

// The host path of an existing entry, or "" when there is none (or several match).
std::string ResolveExisting(const std::string& dosName);
// The host path a new file of that name gets: an existing match, else the DOS
// name itself in the resolved directory; "" when the directory does not exist.
std::string ResolveForCreate(const std::string& dosName);

// The 8.3 form of one host name component: base up to the first "." cut to 8,
// extension from that "." on cut to 4 (dot included), upper case (a..z only).
std::string ShortFormOf(const std::string& hostComponent);

// True for a regular file the process may read whose host name does not begin
// with "." (hidden). Directories are never found.
bool HostFileExists(const std::string& dosName);
// Failures are run-time errors with the host's errno (ENOENT when the name
// does not resolve).
void DeleteDosFile(const std::string& dosName, const char* where);
// Refuses (EEXIST) to replace another existing entry, as DOS does: callers
// delete an existing target themselves after asking.
void RenameDosFile(const std::string& from, const std::string& to, const char* where);
// The same, but false (nothing changed) when `to` lies on another file system.
bool RenameDosFileWithinFileSystem(const std::string& from, const std::string& to, const char* where);

// The free bytes, the true figure. Drive 0 is the file system of the target's
// directory; any other drive, or a directory that does not resolve, reports -1.
int64_t FreeSpaceOfDrive(int drive, const std::string& targetName);

}  // namespace kmx2
