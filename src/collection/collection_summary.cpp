#include "collection/collection_summary.h"

#include "collection/collection_texts.h"
#include "common/messages.h"
#include "control/finish_line.h"
#include "control/state_file.h"

namespace kmx2 {
namespace {

namespace texts = collection_texts;

// A song's reasons in one line. The song's own closing "KMX2 aborted." is
// left out: the song ended, the call goes on.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line == Tr("KMX2 aborted.") || line == TrIn("after a message", "KMX2 aborted.")) continue;
    text += (text.empty() ? "" : " ") + line;
  }
  return text;
}

}  // namespace

std::vector<std::string> SongSummaryLines(const SongJob& s) {
  const std::string& name = s.item->name;
  switch (s.state) {
    case SongJob::State::kFinished: {
      std::vector<std::string> lines;
      for (const std::string& line : s.texts) {
        if (!line.empty()) lines.push_back(line);
      }
      if (lines.empty()) lines.push_back(texts::Finished(s.item->outputName));
      return lines;
    }
    case SongJob::State::kInterrupted:
      return {texts::Interrupted(name, s.stateFile, "kmx2 /C:" + ShellWord(s.stateFile))};
    case SongJob::State::kFailed:
      // Exit code 1 is a refusal (a damaged module, too little space); any
      // other a run-time error, whose files the song's process has rescued.
      if (s.exitCode == 1) return {texts::RefusedSong(name, Joined(s.errors))};
      return {texts::Failed(name, s.exitCode, Joined(s.errors))};
    case SongJob::State::kRefused:
      return {texts::Refused(s.refusal)};
    case SongJob::State::kWaiting:
    case SongJob::State::kRunning:
    case SongJob::State::kNotStarted:
      break;
  }
  return {texts::NotStarted(name)};
}

std::string SummaryText(const std::vector<SongJob>& songs, double wallSeconds, bool album) {
  std::string text;
  size_t finished = 0, interrupted = 0, failed = 0, notStarted = 0;
  // Modules named in upper case leave "SONG.KMX": a shell's "*.kmx" would
  // match none of them (zsh refuses the call, bash passes it on unexpanded).
  bool upperCaseStates = true;
  for (const SongJob& s : songs) {
    for (const std::string& line : SongSummaryLines(s)) text += line + "\n";
    switch (s.state) {
      case SongJob::State::kFinished: ++finished; break;
      case SongJob::State::kInterrupted:
        ++interrupted;
        upperCaseStates = upperCaseStates && s.stateFile.ends_with(".KMX");
        break;
      case SongJob::State::kFailed:
      case SongJob::State::kRefused: ++failed; break;
      default: ++notStarted; break;
    }
  }
  text += texts::Totals(songs.size(), finished, interrupted, failed, notStarted, RunLengthText(wallSeconds)) + "\n";
  if (interrupted > 0) text += texts::ContinueAllHint(upperCaseStates ? "*.KMX" : "*.kmx") + "\n";
  // The album's scale is the loudest song's of all: the songs not started
  // have no state file and come along as modules.
  if (album && interrupted > 0) {
    text += std::string(Tr("An album's state files go on together, in one call; add /ALBUM and the modules of the "
                           "songs not started, if any.")) +
            "\n";
  }
  return text;
}

int CollectionExitCode(const std::vector<SongJob>& songs, int signal) {
  bool anyFailed = false, startedFailed = false;
  for (const SongJob& s : songs) {
    anyFailed = anyFailed || s.state == SongJob::State::kFailed || s.state == SongJob::State::kRefused;
    startedFailed = startedFailed || s.state == SongJob::State::kFailed;
  }
  if (signal != 0) return startedFailed ? 1 : 128 + signal;
  return anyFailed ? 1 : 0;
}

}  // namespace kmx2
