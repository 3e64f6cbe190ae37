/*
 * Finds host files for the program's names and answers questions about them. A name is split into
 * components, and each is matched on disk inside the folder resolved so far, giving a host path;
 * ResolveExisting and ResolveForCreate are the two ways in, and most other functions start from
 * them. Names read from the disk go back to the program through DosFormOf. No result is cached, so
 * an answer holds only for the moment of the call. Queries report failure as an empty result,
 * false, -1 or kNone, while deleting and renaming raise run-time errors.
 */
#include "platform/dos_names.h"

#include <dirent.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "platform/cp437.h"

namespace kmx2 {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "D:x" and "d:" have a prefix; "1:x" has none, since its first character is no letter.
bool HasDrivePrefix(const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char d = name[0];
  return (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
}

// A letter folded by Unicode's simple case pairs (Ż and ż, Σ, σ and ς, ẞ and
// ß ...): lower case of the upper case, from the C.UTF-8 locale built into
// the C library (no locale needs to be installed); ASCII alone without it.
char32_t FoldCase(char32_t c) {
  if (c < 128) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  // Made once, on the first letter beyond ASCII, and kept for the life of the program.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return c;
  const auto wide = static_cast<wint_t>(c);
  // Upper case comes first because ς and σ share the capital Σ: both end as σ, while lowering
  // alone would leave ς different.
  return static_cast<char32_t>(::towlower_l(::towupper_l(wide, utf8), utf8));
}

// The code points of UTF-8 text; false for text that is no valid UTF-8.
bool DecodeUtf8(const std::string& text, std::u32string& out) {
  // The check comes first because the loop reads the following bytes by the lead byte's word,
  // without testing for the end of the text.
  if (!IsUtf8Text(text)) return false;
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits. For ż, bytes C5 BC: C5 & 1F is 05, shifted by 6
    // is 140, and with 3C from the second byte gives 17C.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// Two host names (UTF-8) that differ only in case; names that are no UTF-8
// compare byte by byte, ASCII letters folded.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  std::u32string x, y;
  // One undecodable name puts both into byte form, as code points on one side and bytes on the
  // other could not be compared. The clearing drops what the first decoding may have left.
  if (!DecodeUtf8(a, x) || !DecodeUtf8(b, y)) {
    x.clear();
    y.clear();
    for (const char c : a) x.push_back(static_cast<unsigned char>(c));
    for (const char c : b) y.push_back(static_cast<unsigned char>(c));
  }
  // Lengths are counted in code points, not bytes, so ẞ (three bytes) can still match ß (two).
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] != y[i] && FoldCase(x[i]) != FoldCase(y[i])) return false;
  }
  return true;
}

// An empty directory stands for the current one, so the path stays relative. The root's own "/" is
// not doubled.
std::string Join(const std::string& directory, const std::string& component) {
  if (directory.empty()) return component;
  if (directory.back() == '/') return directory + component;
  return directory + "/" + component;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link that leads nowhere still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The program's names are code page 437 text, host names UTF-8. A component that is
// valid UTF-8 already (ASCII, or a host name no code page 437 letter could
// spell) is taken as it is; any other is code page 437 and becomes its UTF-8.
std::string HostFormOf(const std::string& dosComponent) {
  return IsUtf8Text(dosComponent) ? dosComponent : Cp437TextToUtf8(dosComponent);
}

// A host entry's name as DOS sees it: its code page 437 letters, or the bytes
// as they are when it has none for them.
std::string DosFormOf(const std::string& hostName) {
  std::string cp437;
  // Bytes returned as they are still lead back to the file, because MatchComponent tries a
  // component's exact bytes first.
  return Utf8TextToCp437(hostName, cp437) ? cp437 : hostName;
}

// The host name of `component` inside `directory`, or "" when no entry (or
// more than one) matches; the several candidates then in `ambiguous`.
std::string MatchComponent(const std::string& directory, const std::string& component,
                           std::vector<std::string>* ambiguous = nullptr) {
  // Passed on without a look at the disk; the host resolves them when the path is used.
  if (component == "." || component == "..") return component;
  // An exact match wins over entries that differ in case, so SONG.DMF stays reachable beside
  // song.dmf. It also works in a folder that may be entered but not listed.
  if (EntryExists(Join(directory, component))) return component;
  const std::string hostForm = HostFormOf(component);
  // Next the UTF-8 spelling, still in the typed case; only when that fails is the folder searched.
  if (hostForm != component && EntryExists(Join(directory, hostForm))) return hostForm;

  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return "";
  std::vector<std::string> caseMatches;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (EqualIgnoringCase(name, hostForm)) {
      caseMatches.push_back(name);
    }
  }
  ::closedir(dir);
  if (caseMatches.size() == 1) return caseMatches.front();
  // The list is filled for one component at most, since ResolveDirectories stops at the first that
  // does not resolve.
  if (ambiguous != nullptr && caseMatches.size() > 1) {
    for (const std::string& name : caseMatches) ambiguous->push_back(DosFormOf(name));
    std::sort(ambiguous->begin(), ambiguous->end());
  }
  return "";
}

struct SplitPath {
  std::string root;                      // "/" for an absolute name, else ""
  std::vector<std::string> components;   // empty ones (doubled separators) dropped
  bool trailingSeparator = false;
};

// "out\\sub//a.dmf" gives the components out, sub and a.dmf; "out/" gives out alone with
// trailingSeparator set.
SplitPath Split(const std::string& dosName) {
  SplitPath p;
  size_t i = 0;
  if (!dosName.empty() && IsSeparator(dosName[0])) {
    p.root.assign(1, '/');
    i = 1;
  }
  std::string current;
  for (; i < dosName.size(); ++i) {
    if (IsSeparator(dosName[i])) {
      if (!current.empty()) p.components.push_back(current);
      current.clear();
    } else {
      current += dosName[i];
    }
  }
  if (!current.empty()) {
    p.components.push_back(current);
  } else if (!dosName.empty() && IsSeparator(dosName.back())) {
    // A name that is only "/" arrives here too: root is "/", there are no components, and the flag
    // is set.
    p.trailingSeparator = true;
  }
  return p;
}

// Resolves the first `count` components; false when one of them does not resolve.
bool ResolveDirectories(const SplitPath& p, size_t count, std::string& path,
                        std::vector<std::string>* ambiguous = nullptr) {
  // Each component is searched in the host spelling of the folders before it, so a folder typed in
  // another case works. After a false result `path` holds just the part resolved so far.
  path = p.root;
  for (size_t i = 0; i < count; ++i) {
    const std::string host = MatchComponent(path, p.components[i], ambiguous);
    if (host.empty()) return false;
    path = Join(path, host);
  }
  return true;
}

[[noreturn]] void RaiseErrno(int error, const char* where, const std::string& subject) {
  RaiseRuntimeError(error != 0 ? error : EIO, where, subject);
}

}  // namespace

std::string ResolveExisting(const std::string& dosName) {
  if (dosName.empty() || HasDrivePrefix(dosName)) return "";
  const SplitPath p = Split(dosName);
  std::string path;
  if (!ResolveDirectories(p, p.components.size(), path)) return "";
  if (path.empty()) return ".";
  // The separator is kept so that host calls accept the path only for a folder: "song.dmf/" must
  // not open the file song.dmf.
  if (p.trailingSeparator && path.back() != '/') path += "/";
  return path;
}

std::string ResolveForCreate(const std::string& dosName) {
  if (dosName.empty() || HasDrivePrefix(dosName)) return "";
  const SplitPath p = Split(dosName);
  // A new file needs a last component to be its name, so "/" and "out/" are refused.
  if (p.components.empty() || p.trailingSeparator) return "";
  std::string directory;
  if (!ResolveDirectories(p, p.components.size() - 1, directory)) return "";
  const std::string& last = p.components.back();
  const std::string existing = MatchComponent(directory, last);
  // No match and several matches both arrive as "", and the typed name is then used in its UTF-8
  // form.
  return Join(directory, existing.empty() ? HostFormOf(last) : existing);
}

std::string NameOnDisk(const std::string& dosName) {
  if (dosName.empty() || HasDrivePrefix(dosName)) return dosName;
  const SplitPath p = Split(dosName);
  if (p.components.empty() || p.trailingSeparator) return dosName;
  std::string directory;
  if (!ResolveDirectories(p, p.components.size() - 1, directory)) return dosName;
  const std::string& last = p.components.back();
  const std::string host = MatchComponent(directory, last);
  // The typed name stays when nothing matched, when it matched exactly, or when only the encoding
  // differs. What remains is a match found by ignoring case.
  if (host.empty() || host == last || host == HostFormOf(last)) return dosName;
  // For "out/mix.wav" cut is 3, so the first 4 characters, "out/", are kept and the entry's name
  // follows.
  const size_t cut = dosName.find_last_of("\\/");
  return dosName.substr(0, cut == std::string::npos ? 0 : cut + 1) + DosFormOf(host);
}

std::vector<std::string> AmbiguousMatches(const std::string& dosName) {
  std::vector<std::string> candidates;
  if (dosName.empty() || HasDrivePrefix(dosName)) return candidates;
  const SplitPath p = Split(dosName);
  std::string path;
  // The result is not needed: candidates are added only when a component fails by ambiguity, and a
  // name that resolves leaves the list empty.
  ResolveDirectories(p, p.components.size(), path, &candidates);
  return candidates;
}

bool IsHostFolder(const std::string& dosName) {
  const std::string path = ResolveExisting(dosName);
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HostEntry HostEntryKind(const std::string& dosName) {
  const std::string path = ResolveExisting(dosName);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return HostEntry::kNone;
  if (S_ISDIR(st.st_mode)) return HostEntry::kFolder;
  // Only regular files are tested for reading; a device is kOther whatever its permissions.
  if (S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) != 0) return HostEntry::kUnreadable;
  return HostEntry::kOther;
}

// Only the encoding is converted here: no search ignoring case, no drive check, and a backslash is
// an ordinary character.
bool HostEntryExists(const std::string& name) { return !name.empty() && EntryExists(HostFormOf(name)); }

bool SameHostFile(const std::string& a, const std::string& b) {
  const std::string pathA = ResolveExisting(a);
  const std::string pathB = ResolveExisting(b);
  if (pathA.empty() || pathB.empty()) return false;
  struct stat statA {}, statB {};
  if (::stat(pathA.c_str(), &statA) != 0 || ::stat(pathB.c_str(), &statB) != 0) return false;
  // An inode number is unique only within its device, so both must agree. Hard links and symbolic
  // links to one file compare as the same.
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

std::vector<std::string> FilesInFolder(const std::string& dosFolder) {
  std::vector<std::string> names;
  const std::string path = ResolveExisting(dosFolder);
  if (path.empty()) return names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    struct stat st;
    // The host name, not its code page 437 form, must be used for the path. An entry that vanished
    // since it was listed is skipped.
    if (::stat(Join(path, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(DosFormOf(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Name order with ASCII letters folded, so SONG.DMF and song.dmf sit together.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    std::string ua = a, ub = b;
    for (char& c : ua) c = upper(c);
    for (char& c : ub) c = upper(c);
    // Names equal after folding fall back to byte order, SONG.DMF before song.dmf, so the result
    // does not depend on the order the folder lists them in.
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

int StreamWritingInto(const std::string& dosName) {
  const std::string path = ResolveExisting(dosName);
  struct stat file {};
  // Anything but a regular file gives -1, so output sent to a terminal or /dev/null is not
  // reported.
  if (path.empty() || ::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return -1;
  // Standard output is tried first and is the answer when both streams go into the file.
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (::fstat(fd, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) return fd;
  }
  return -1;
}

bool HostFileExists(const std::string& dosName) {
  const std::string path = ResolveExisting(dosName);
  if (path.empty() || path.back() == '/') return false;
  const size_t slash = path.rfind('/');
  // The hidden test uses the name found on disk, without its folders, so a file inside a hidden
  // folder can still be found.
  const std::string hostName = slash == std::string::npos ? path : path.substr(slash + 1);
  if (hostName.empty() || hostName[0] == '.') return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), R_OK) == 0;
}

void DeleteDosFile(const std::string& dosName, const char* where) {
  const std::string subject = Quoted(dosName);
  const std::string path = ResolveExisting(dosName);
  if (path.empty()) RaiseErrno(ENOENT, where, subject);
  // unlink removes a symbolic link itself, not the file it leads to.
  if (::unlink(path.c_str()) != 0) RaiseErrno(errno, where, subject);
}

bool RenameDosFileWithinFileSystem(const std::string& from, const std::string& to, const char* where) {
  const std::string subject = Quoted(from) + " to " + Quoted(to);
  const std::string source = ResolveExisting(from);
  if (source.empty()) RaiseErrno(ENOENT, where, subject);
  const std::string target = ResolveForCreate(to);
  if (target.empty()) RaiseErrno(ENOENT, where, subject);
  struct stat sourceStat, targetStat;
  if (::lstat(source.c_str(), &sourceStat) != 0) RaiseErrno(errno, where, subject);
  // A failing lstat means the target is free. The same device and inode mean the source itself, as
  // when the names differ only in case, and that is not refused.
  if (::lstat(target.c_str(), &targetStat) == 0 &&
      (sourceStat.st_dev != targetStat.st_dev || sourceStat.st_ino != targetStat.st_ino)) {
    RaiseErrno(EEXIST, where, subject);  // POSIX rename would silently replace it
  }
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  // Told apart from other errors because MoveDosFile answers false by copying the file.
  if (errno == EXDEV) return false;
  RaiseErrno(errno, where, subject);
}

int64_t FreeSpaceOfDrive(int drive, const std::string& targetName) {
  if (drive != 0 || HasDrivePrefix(targetName)) return -1;
  // The target's directory: everything up to its last separator.
  size_t cut = std::string::npos;
  for (size_t i = 0; i < targetName.size(); ++i) {
    if (IsSeparator(targetName[i])) cut = i;
  }
  std::string directory = ".";
  if (cut != std::string::npos) {
    // The separator stays in the folder part: for "/x.wav" that part is "/", and without it would
    // be an empty name, which does not resolve.
    directory = ResolveExisting(targetName.substr(0, cut + 1));
    if (directory.empty()) return -1;
  }
  struct statvfs vfs;
  if (::statvfs(directory.c_str(), &vfs) != 0) return -1;
  // f_bavail counts the blocks an ordinary user may still fill, in units of f_frsize: 1000 blocks
  // of 4096 are 4096000 bytes. Widening before the product keeps it from overflowing in a narrower
  // type.
  const uint64_t bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // Capped so that a huge figure cannot turn negative and be taken for the -1 of a failure.
  return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

}  // namespace kmx2
