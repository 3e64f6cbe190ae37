#pragma once
// The program's names onto the POSIX file system: "\\" and "/" both separate;
// each component is matched exactly, else by the one entry that equals it
// ignoring case (so SONG.DMF finds song.dmf). Two or more candidates that
// differ only in case: not found, and AmbiguousMatches names them. Drive
// prefixes ("D:") never resolve. The program's texts are code page 437:
// "m\x81sik.dmf" finds müsik.dmf, and a file created under it gets the host
// name müsik.dmf in UTF-8.
#include <cstdint>
#include <string>
#include <vector>

namespace kmx2 {

// The host path of an existing entry, or "" when there is none (or several match).
std::string ResolveExisting(const std::string& dosName);
// The host path a new file of that name gets: an existing match, else the
// name itself in the resolved directory; "" when the directory does not exist.
// Among several entries that differ only in case the new file is none of
// them: it gets the name as typed.
std::string ResolveForCreate(const std::string& dosName);
// The name to show and keep for the file it leads to: when its last component
// finds an existing entry only ignoring case ("mix.wav" finding MIX.WAV),
// that entry's name behind the folder part as typed ("out/MIX.WAV" for
// "out/mix.wav", whatever the case of the folder on disk); any other name
// as it is.
std::string NameOnDisk(const std::string& dosName);

// When the name does not resolve because one of its components matches
// several entries that differ only in case: those entries' names (as the
// program's text), sorted; else nothing.
std::vector<std::string> AmbiguousMatches(const std::string& dosName);

// True for an existing folder (found as names are found).
bool IsHostFolder(const std::string& dosName);
// What a name leads to (found as names are found): nothing, a folder, a file
// this process may not read, or something else (a readable file, a device).
enum class HostEntry { kNone, kFolder, kUnreadable, kOther };
HostEntry HostEntryKind(const std::string& dosName);
// True when the name, exactly as typed, is an existing entry of the host.
bool HostEntryExists(const std::string& name);
// True when both names lead to one existing file (one device and inode).
bool SameHostFile(const std::string& a, const std::string& b);
// The descriptor (standard output, say) that writes into the file `dosName`
// names, or -1: the program's own lines would go into it.
int StreamWritingInto(const std::string& dosName);

// The names (as the program's text) of the regular files directly in a folder
// whose host names do not begin with "." (hidden), sorted ignoring case (then
// byte by byte); nothing when the folder does not resolve.
std::vector<std::string> FilesInFolder(const std::string& dosFolder);

// True for a regular file the process may read whose host name does not begin
// with "." (hidden). Directories are never found.
bool HostFileExists(const std::string& dosName);
// Failures are run-time errors with the host's errno (ENOENT when the name
// does not resolve).
void DeleteDosFile(const std::string& dosName, const char* where);
// Refuses (EEXIST) to replace another existing entry, as DOS does: callers
// delete an existing target themselves after asking. False (nothing changed)
// when `to` lies on another file system.
bool RenameDosFileWithinFileSystem(const std::string& from, const std::string& to, const char* where);

// The free bytes, the true figure. Drive 0 is the file system of the target's
// directory; any other drive, or a directory that does not resolve, reports -1.
int64_t FreeSpaceOfDrive(int drive, const std::string& targetName);

}  // namespace kmx2
