#pragma once
// The names of a call of many modules: which arguments are modules, state
// files to resume or names to report, where each song's WAV file goes, and
// which of them would write the same file. A call of exactly one module is
// no collection: it takes the single-module path, untouched.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kmx2 {

// One song of a collection, or a name that gives none.
struct CollectionItem {
  enum class Kind { kModule, kStateFile, kRefused };
  Kind kind = Kind::kRefused;
  std::string name;        // the module or state file as found (code page 437 text), or the name given
  std::string reason;      // kRefused: why nothing is rendered for it
  std::string outputName;  // the WAV file it writes; for a state file the one stored in it ("" when unreadable)
};

struct CollectionPlan {
  std::vector<std::string> options;   // every option argument as typed, in order
  std::string outputFolder;           // the last name when it names a folder, as typed; else ""
  std::vector<CollectionItem> items;  // in the order given; a folder's modules in name order
  // With /STEMS each module's song may write the stems of these tracks (those
  // /STEMS= names, or all 32: a song's track count is not read here); with
  // /NOMIX not its output name.
  std::vector<int> stemTracks;
  bool mixWritten = true;
};

// Nothing when the call is not one of many modules: one module (with or
// without a target), a "/C:", "FADEOUT" or "AMPLIFY" call, help, or no name.
// Otherwise every name is looked at now: a folder stands for the DMF modules
// directly in it, a pattern ("*.DMF", either case) the host's shell left as
// it is for the files it matches ignoring case.
std::optional<CollectionPlan> PlanCollection(const std::vector<std::string>& args);

// The items that would write one file (both indexes, the first one lower),
// names compared as the file system finds them (ignoring case): their
// output names and their stems' names.
std::vector<std::pair<size_t, size_t>> SharedOutputs(const CollectionPlan&);
// Every file an item may write, as typed: its output name (unless /NOMIX)
// and its stems' names.
std::vector<std::string> OutputsOf(const CollectionPlan&, const CollectionItem&);
// The first name that items a and b would both write.
std::string SharedName(const CollectionPlan&, size_t a, size_t b);

// A plan of one state file and nothing else is the call "/C:" makes: its
// arguments then, the options and "/C:" + the state file, so that it resumes
// with the single render's screen and questions.
std::optional<std::vector<std::string>> AsSingleResume(const CollectionPlan&);

// A name with "*", "?" or "[" that names no file: a pattern the host's shell
// left as it is (nothing matched its case, or no shell ran).
bool IsUnexpandedPattern(const std::string& name);
// The files such a pattern matches in its folder, ignoring case, in name
// order; none when its folder part is no folder or has a wildcard itself.
std::vector<std::string> FilesMatching(const std::string& pattern);

// Every song a plan renders or resumes.
size_t SongsOf(const CollectionPlan&);

}  // namespace kmx2
