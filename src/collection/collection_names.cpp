#include "collection/collection_names.h"

#include <fnmatch.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "common/dos_name_text.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "control/command_line.h"
#include "control/level_options.h"
#include "control/stem_render.h"
#include "module/file_kind.h"
#include "output/output_format.h"
#include "platform/dos_names.h"
#include "resume/own_output.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?[") != std::string::npos; }

std::vector<uint8_t> HeadOf(const std::string& dosName, size_t bytes) {
  std::vector<uint8_t> head(bytes);
  std::ifstream in(ResolveExisting(dosName), std::ios::binary);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(bytes));
  head.resize(in ? bytes : static_cast<size_t>(in.gcount()));
  return head;
}

bool IsModule(const std::string& dosName) {
  const std::vector<uint8_t> head = HeadOf(dosName, 4);
  return head.size() == 4 && std::memcmp(head.data(), "DDMF", 4) == 0;
}


// What one existing regular file is to a collection.
CollectionItem ItemForFile(const std::string& name) {
  CollectionItem item;
  item.name = name;
  if (IsModule(name)) {
    item.kind = CollectionItem::Kind::kModule;
  } else if (ClassifyExistingFile(name) == ExistingFile::kStateFile) {
    item.kind = CollectionItem::Kind::kStateFile;
    item.outputName = TargetOfStateFile(name);
  } else {
    const std::vector<uint8_t> head = HeadOf(name, kFileKindHeadBytes);
    const std::string kind = ForeignFileKind(head.data(), head.size());
    item.reason = kind.empty() ? Tr("\"%1\" is not a DMF module", {name}) : Tr("\"%1\" is %2, not a DMF module", {name, kind});
  }
  return item;
}

CollectionItem Refused(const std::string& name, const std::string& reason) {
  CollectionItem item;
  item.name = name;
  item.reason = reason;
  return item;
}

std::string InFolder(const std::string& folder, const std::string& entry) {
  if (folder.empty()) return entry;
  return folder + (EndsWithSeparator(folder) ? "" : "/") + entry;
}

void AddFolder(const std::string& folder, std::vector<CollectionItem>& items) {
  const size_t before = items.size();
  for (const std::string& entry : FilesInFolder(folder)) {
    const std::string name = InFolder(folder, entry);
    if (IsModule(name)) items.push_back(ItemForFile(name));
  }
  if (items.size() == before) items.push_back(Refused(folder, Tr("Folder \"%1\" holds no DMF module", {folder})));
}

// A pattern the shell did not expand (nothing matched its case, or no shell
// ran): the files of its folder that it matches, ignoring case.
void AddPattern(const std::string& pattern, std::vector<CollectionItem>& items) {
  const std::vector<std::string> files = FilesMatching(pattern);
  for (const std::string& file : files) items.push_back(ItemForFile(file));
  if (files.empty()) items.push_back(Refused(pattern, Tr("No file matches \"%1\"", {pattern})));
}

// A file's name as the single-module call finds it: as typed, else with
// ".dmf" when it has no extension; "" when neither is a file.
std::string AsFound(const std::string& name) {
  if (HostFileExists(name)) return name;
  const NameParts parts = SplitName(name);
  if (parts.extension.empty() && !parts.base.empty() && HostFileExists(FullName(parts, ".dmf"))) {
    return FullName(parts, ".dmf");
  }
  return "";
}

// A folder given where a module is expected stands for its modules; but a
// name is tried as typed and then with ".dmf", and a module file of that
// name wins over the folder.
bool StandsForFolder(const std::string& name) {
  if (!IsHostFolder(name)) return false;
  const NameParts parts = SplitName(name);
  return !(parts.extension.empty() && !parts.base.empty() && HostFileExists(FullName(parts, ".dmf")));
}

// A name given where a module is expected.
void AddName(const std::string& name, std::vector<CollectionItem>& items) {
  if (StandsForFolder(name)) return AddFolder(name, items);
  const std::string found = AsFound(name);
  if (!found.empty()) return items.push_back(ItemForFile(found));
  if (IsUnexpandedPattern(name)) return AddPattern(name, items);
  items.push_back(Refused(name, Tr("File \"%1\" not found!", {name})));
}

bool IsSong(const std::string& name) {
  if (!HostFileExists(name)) return false;
  return IsModule(name) || ClassifyExistingFile(name) == ExistingFile::kStateFile;
}

// A name alone that is still one module's call: no folder, no state file, no
// pattern to expand.
bool OneModuleName(const std::string& name) {
  if (StandsForFolder(name)) return false;
  if (HostFileExists(name)) return ClassifyExistingFile(name) != ExistingFile::kStateFile;
  return !IsUnexpandedPattern(name);
}

// The host path a name leads to, for comparing two names: the folder as it
// resolves, the last part in upper case (a file made under one name is
// found by the other).
std::string ComparableName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? "." : name.substr(0, cut + 1);
  const std::string last = UpperCase(name.substr(cut == std::string::npos ? 0 : cut + 1));
  const std::string resolved = ResolveExisting(folder);
  char* real = resolved.empty() ? nullptr : ::realpath(resolved.c_str(), nullptr);
  const std::string path = real != nullptr ? real : UpperCase(folder);
  ::free(real);
  return path + "/" + last;
}

// The entry a name leads to: its folder as the file system resolves it and
// its own name there (two links under other names stay two entries).
std::string EntryOf(const std::string& name) {
  const std::string path = ResolveExisting(name);
  if (path.empty()) return "";
  const size_t cut = path.rfind('/');
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return "";
  const std::string entry = std::string(real) + "/" + path.substr(cut == std::string::npos ? 0 : cut + 1);
  ::free(real);
  return entry;
}

// A file named twice (a glob and its own name, a folder and a module in it)
// is one song: rendered once, where it came first.
void DropRepeatedFiles(std::vector<CollectionItem>& items) {
  std::set<std::string> seen;
  std::vector<CollectionItem> kept;
  for (CollectionItem& item : items) {
    const std::string entry = item.kind == CollectionItem::Kind::kRefused ? "" : EntryOf(item.name);
    if (!entry.empty() && !seen.insert(entry).second) continue;
    kept.push_back(std::move(item));
  }
  items = std::move(kept);
}

}  // namespace

bool IsUnexpandedPattern(const std::string& name) { return HasWildcard(name) && !HostEntryExists(name); }

std::vector<std::string> FilesMatching(const std::string& pattern) {
  const size_t cut = pattern.find_last_of("\\/");
  const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
  const std::string last = pattern.substr(cut == std::string::npos ? 0 : cut + 1);
  std::vector<std::string> files;
  if (HasWildcard(folder) || !(folder.empty() || IsHostFolder(folder))) return files;
  for (const std::string& entry : FilesInFolder(folder.empty() ? "." : folder)) {
    if (::fnmatch(last.c_str(), entry.c_str(), FNM_CASEFOLD) == 0) files.push_back(folder + entry);
  }
  return files;
}

namespace {

// The stems the call's options ask for: /STEMS= names its tracks, /STEMS
// alone every track there may be.
void SetStemsOfCall(CollectionPlan& plan) {
  LevelOptions levels;
  for (const std::string& option : plan.options) {
    const std::string body = option.substr(option.compare(0, 2, "--") == 0 ? 2 : 1);
    const std::string upper = UpperCase(body);
    if (upper == "STEMS") levels.stemsGiven = true;
    if (upper == "NOMIX") levels.noMix = true;
    if (upper.compare(0, 6, "STEMS=") == 0 || upper.compare(0, 6, "STEMS:") == 0) {
      ReadStemsOption(levels, option, body.substr(6));
    }
  }
  if (!levels.stemsGiven) return;
  plan.mixWritten = !levels.noMix;
  const bool listed = std::any_of(levels.stemTracks.begin(), levels.stemTracks.end(), [](bool t) { return t; });
  for (int t = 1; t <= 32; ++t) {
    if (!listed || levels.stemTracks[static_cast<size_t>(t - 1)]) plan.stemTracks.push_back(t);
  }
}

}  // namespace

std::optional<CollectionPlan> PlanCollection(const std::vector<std::string>& args) {
  CollectionPlan plan;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (const std::string& argument : args) {
    switch (KindOfArgument(argument, optionsEnded)) {
      case ArgumentKind::kHelpOrVersion:
        return std::nullopt;
      case ArgumentKind::kEndOfOptions:
        optionsEnded = true;
        break;
      case ArgumentKind::kOption:
        if (IsModeOption(argument)) return std::nullopt;
        plan.options.push_back(argument);
        break;
      case ArgumentKind::kFileName:
        names.push_back(argument);
        break;
    }
  }
  if (names.empty()) return std::nullopt;
  if (names.size() >= 2 && (EndsWithSeparator(names.back()) || IsHostFolder(names.back()))) {
    plan.outputFolder = names.back();
    names.pop_back();
  }
  // One module, with or without a target or an output folder: the call of
  // one module. Two names are two songs only when the second is one.
  if (names.size() == 1 && OneModuleName(names[0])) return std::nullopt;
  // The module named again as its own target stays the single call's refusal.
  if (names.size() == 2 && plan.outputFolder.empty() && OneModuleName(names[0]) &&
      ((!IsSong(names[1]) && !IsUnexpandedPattern(names[1])) ||
       SameHostFile(AsFound(names[0]), names[1]))) {
    return std::nullopt;
  }
  for (const std::string& name : names) AddName(name, plan.items);
  DropRepeatedFiles(plan.items);
  // Each song's file takes the extension of /FORMAT (the last one), as one
  // module's default name does.
  std::string extension = ".wav";
  for (const std::string& option : plan.options) {
    if (const std::optional<OutputFormat> format = FormatOfOption(option)) extension = FormatExtension(*format);
  }
  for (CollectionItem& item : plan.items) {
    if (item.kind != CollectionItem::Kind::kModule) continue;
    const std::string base = SplitName(item.name).base;
    item.outputName = NameOnDisk(InFolder(plan.outputFolder, base + DefaultExtensionFor(base, extension)));
  }
  SetStemsOfCall(plan);
  return plan;
}

std::vector<std::string> OutputsOf(const CollectionPlan& plan, const CollectionItem& item) {
  std::vector<std::string> names;
  if (item.kind == CollectionItem::Kind::kRefused || item.outputName.empty()) return names;
  if (plan.mixWritten || item.kind != CollectionItem::Kind::kModule) names.push_back(item.outputName);
  if (item.kind != CollectionItem::Kind::kModule) return names;
  for (const int t : plan.stemTracks) names.push_back(StemName(item.outputName, t, OutputFormat::kWav));
  return names;
}

namespace {

// The same as the file system finds them.
std::vector<std::string> NamesWritten(const CollectionPlan& plan, const CollectionItem& item) {
  std::vector<std::string> names = OutputsOf(plan, item);
  for (std::string& name : names) name = ComparableName(name);
  return names;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> SharedOutputs(const CollectionPlan& plan) {
  std::vector<std::pair<size_t, size_t>> shared;
  std::map<std::string, size_t> first;
  for (size_t i = 0; i < plan.items.size(); ++i) {
    std::set<size_t> met;  // each pair once
    for (const std::string& name : NamesWritten(plan, plan.items[i])) {
      const auto [at, added] = first.emplace(name, i);
      if (!added && at->second != i && met.insert(at->second).second) shared.emplace_back(at->second, i);
    }
  }
  return shared;
}

std::string SharedName(const CollectionPlan& plan, size_t a, size_t b) {
  const std::vector<std::string> ofA = NamesWritten(plan, plan.items[a]);
  for (const std::string& name : OutputsOf(plan, plan.items[b])) {
    if (std::find(ofA.begin(), ofA.end(), ComparableName(name)) != ofA.end()) return name;
  }
  return plan.items[b].outputName;
}

std::optional<std::vector<std::string>> AsSingleResume(const CollectionPlan& plan) {
  if (plan.items.size() != 1 || plan.items[0].kind != CollectionItem::Kind::kStateFile || !plan.outputFolder.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> args = plan.options;
  args.push_back("/C:" + plan.items[0].name);
  return args;
}

size_t SongsOf(const CollectionPlan& plan) {
  size_t songs = 0;
  for (const CollectionItem& item : plan.items) songs += item.kind != CollectionItem::Kind::kRefused ? 1 : 0;
  return songs;
}

}  // namespace kmx2
