#include "collection/collection_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "collection/album_share.h"
#include "collection/collection_screen.h"
#include "collection/collection_summary.h"
#include "collection/collection_texts.h"
#include "collection/job_records.h"
#include "collection/song_job.h"
#include "common/dos_name_text.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "control/command_line.h"
#include "control/end_routines.h"
#include "control/output_target.h"
#include "control/level_options.h"
#include "common/messages.h"
#include "control/run.h"
#include "platform/dos_names.h"
#include "platform/key_codes.h"
#include "platform/signals.h"
#include "platform/usable_cores.h"
#include "resume/own_output.h"

namespace kmx2 {
namespace {

namespace texts = collection_texts;

constexpr int kWaitMs = 50;  // the longest a key, a signal or a song's end waits to be seen


bool IsJobsOption(const std::string& option) {
  const std::string upper = UpperCase(option);
  return upper.rfind("/JOBS", 0) == 0 || upper.rfind("-JOBS", 0) == 0 || upper.rfind("--JOBS", 0) == 0;
}

struct Call {
  Call(Run& r, const CollectionPlan& p) : run(r), plan(p) {}
  Run& run;
  const CollectionPlan& plan;
  std::vector<std::string> options;  // passed on to every song
  std::vector<SongJob> songs;
  size_t jobs = 1;
  int cores = 1;
  size_t started = 0;
  int signal = 0;          // the first signal, passed on to every running song
  bool stopping = false;   // no further song starts
  bool album = false;      // /ALBUM: one scale for every song
};

// Two songs writing one file would mix their blocks or replace each other:
// refused before anything is rendered.
void RefuseSharedOutputs(Run& run, const CollectionPlan& plan) {
  const auto shared = SharedOutputs(plan);
  if (shared.empty()) return;
  for (size_t k = 1; k < shared.size(); ++k) {
    const auto [a, b] = shared[k];
    run.host.ErrorLine(texts::SharedOutput(plan.items[a].name, plan.items[b].name, SharedName(plan, a, b)));
  }
  const auto [a, b] = shared.front();
  ReportRefusal(run, Tr("Error:"),
                texts::SharedOutput(plan.items[a].name, plan.items[b].name, SharedName(plan, a, b)) + " " +
                    texts::SharedOutputHint());
  Abort(run);
}

// The single render's question for a WAV file of its own it would replace,
// asked for every song before the first one starts; "No" leaves that song out.
void AskBeforeReplacing(Call& c) {
  if (!c.run.settings.interactive) return;
  for (SongJob& s : c.songs) {
    if (s.state != SongJob::State::kWaiting || s.item->kind != CollectionItem::Kind::kModule) continue;
    // The mix's file, and with /STEMS the stems' files there are already.
    for (const std::string& output : OutputsOf(c.plan, *s.item)) {
      if (!FileExists(output) || !MayReplace(ClassifyExistingFile(output))) continue;
      if (!AskToReplace(c.run.console, output)) {
        s.state = SongJob::State::kRefused;
        s.refusal = texts::NotReplaced(output);
        break;
      }
    }
  }
}

size_t Count(const Call& c, SongJob::State state) {
  return static_cast<size_t>(std::count_if(c.songs.begin(), c.songs.end(), [state](const SongJob& s) { return s.state == state; }));
}

// The most mixing threads a song gets beside others. Measured with the
// songs of bench/collection on 15 cores: five songs side by side ran in
// 0.15 s with one or two threads each, 0.17 s with three, 0.24 s with eight;
// two long songs alike in 0.29 s with one to three threads each and 0.37 s
// with seven. A song beside others is best served by a thread or two.
constexpr int kMostSongThreads = 2;

void Start(Call& c, SongJob& s) {
  // A fair share of the cores for the songs that are left, so that songs
  // times mixing threads stay within the cores.
  const size_t open = Count(c, SongJob::State::kRunning) + Count(c, SongJob::State::kWaiting);
  const int fair = c.cores / static_cast<int>(std::max<size_t>(1, std::min(c.jobs, open)));
  const int share = std::clamp(fair, 1, kMostSongThreads);
  std::vector<std::string> args = {std::string(kJobArgument) + "=" + std::to_string(share)};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("/BATCH");
  // Names and options go as this process holds them: code page 437 text, or
  // the host's bytes where code page 437 could not spell them (a name that is
  // no UTF-8). The song's process reads either back the same way.
  if (s.item->kind == CollectionItem::Kind::kModule) {
    args.push_back("--");
    args.push_back(s.item->name);
    if (!c.plan.outputFolder.empty()) args.push_back(c.plan.outputFolder);
  } else {
    args.push_back("/C:" + s.item->name);
  }
  s.started = c.run.host.MonotonicSeconds();
  ++c.started;
  s.child = StartOwnBinary(args, c.album);
  if (s.child.pid < 0) {
    s.state = SongJob::State::kFailed;
    s.exitCode = errno;
    s.errors.push_back(RuntimeErrorReport(errno, "StartSong", Quoted(s.item->name)));
    s.ended = s.started;
    return;
  }
  s.state = SongJob::State::kRunning;
  signals::StopAlong(s.child.pid);
  c.run.host.TextLine(texts::Started(s.item->name, c.started, SongsOf(c.plan)));
}

// The songs that mix or compensate: one waiting for the album's factor
// only sleeps, and leaves its place to the next song.
size_t Working(const Call& c) {
  return static_cast<size_t>(std::count_if(c.songs.begin(), c.songs.end(), [](const SongJob& s) {
    return s.state == SongJob::State::kRunning && !s.albumWaiting;
  }));
}

void StartWhatFits(Call& c) {
  for (SongJob& s : c.songs) {
    if (c.stopping || Working(c) >= c.jobs) return;
    if (s.state == SongJob::State::kWaiting) Start(c, s);
  }
}

// The one line a song waiting for the album's factor is told (album_share.h).
void Answer(SongJob& s, const std::string& answer) {
  // A song that has gone meanwhile shows at its pipe's end (SIGPIPE is ignored).
  (void)!::write(s.child.input, answer.data(), answer.size());
  ::close(s.child.input);
  s.child.input = -1;
  s.albumWaiting = false;
}

// Once every song has written its blocks (or ended), the album's factor is
// the smallest of theirs, the loudest song's: each waiting song is told it
// and goes on. After a signal or the menu's "1" each is told to stop, and
// leaves its state file.
void ReleaseAlbum(Call& c) {
  if (!c.album) return;
  if (c.stopping) {
    // A song waiting keeps its work in its state file, whether or not the
    // signal reached it before it began to wait.
    for (SongJob& s : c.songs) {
      if (s.state == SongJob::State::kRunning && s.albumWaiting) Answer(s, AlbumStopText(c.signal != 0 ? c.signal : SIGTERM));
    }
    return;
  }
  if (Count(c, SongJob::State::kWaiting) > 0) return;
  double factor = 0;
  int songs = 0;
  for (const SongJob& s : c.songs) {
    if (s.state != SongJob::State::kRunning) continue;
    if (!s.albumWaiting) return;
    factor = songs == 0 ? s.albumFactor : std::min(factor, s.albumFactor);
    ++songs;
  }
  if (songs == 0) return;
  const std::string answer = AlbumAnswerText(factor, songs);
  for (SongJob& s : c.songs) {
    if (s.state == SongJob::State::kRunning) Answer(s, answer);
  }
}

void PassOnSignal(Call& c, int signal) {
  c.stopping = true;
  if (c.signal != 0) return;
  c.signal = signal;
  for (SongJob& s : c.songs) {
    if (s.state != SongJob::State::kRunning) continue;
    SignalChild(s.child.pid, signal);
    if (s.stopped) {
      SignalChild(s.child.pid, SIGCONT);
      signals::StopAlong(s.child.pid);
    }
    s.stopped = false;
  }
}

void HoldSongs(Call& c, bool hold) {
  for (SongJob& s : c.songs) {
    if (s.state != SongJob::State::kRunning || s.stopped == hold) continue;
    // A held song stays held through a stop and continue of the call.
    if (hold) signals::NoLongerStopAlong(s.child.pid);
    SignalChild(s.child.pid, hold ? SIGSTOP : SIGCONT);
    if (!hold) signals::StopAlong(s.child.pid);
    s.stopped = hold;
  }
}

// Esc: every running song is held where it is until the answer; "1" asks
// each of them for its state file (as a signal does), "2" goes on.
void Menu(Call& c) {
  HoldSongs(c, true);
  DrawCollectionMenu(c.run.console);
  for (;;) {
    if (const int signal = c.run.host.PendingSignal()) {
      PassOnSignal(c, signal);
      return;
    }
    const int key = c.run.console.ReadKeyCode();
    const bool inputEnded = key == 0 && !c.run.host.WaitForKey(kWaitMs);
    if (key == '1' || inputEnded) {  // no answer can come: nothing may be lost
      c.stopping = true;
      for (SongJob& s : c.songs) {
        if (s.state == SongJob::State::kRunning) SignalChild(s.child.pid, SIGTERM);
      }
      HoldSongs(c, false);
      return;
    }
    if (key == '2') {
      HoldSongs(c, false);
      return;
    }
  }
}

void ReportEnd(Call& c, const SongJob& s) {
  for (const std::string& line : SongSummaryLines(s)) c.run.host.TextLine(line);
}

// Reads what every running song said; a song whose pipe has ended has gone.
void TakeOutput(Call& c) {
  for (SongJob& s : c.songs) {
    if (s.state != SongJob::State::kRunning) continue;
    const bool open = ReadChildOutput(s.child.output, s.unread);
    TakeRecords(s);
    if (open) continue;
    ::close(s.child.output);
    signals::NoLongerStopAlong(s.child.pid);  // before its pid is free again
    if (s.child.input >= 0) ::close(s.child.input);
    s.child.input = -1;
    bool bySignal = false;
    const int code = WaitForChildEnd(s.child.pid, bySignal);
    s.ended = c.run.host.MonotonicSeconds();
    SettleEnd(s, code, bySignal);
    ReportEnd(c, s);
  }
}

void Show(Call& c) {
  Host& host = c.run.host;
  const double now = host.MonotonicSeconds();
  if (host.IsTerminal()) {
    DrawCollectionScreen(c.run.console, c.songs, now, CallSecondsLeft(c.songs, now, c.jobs));
  } else if (host.ProgressDue()) {
    const size_t songs = SongsOf(c.plan);
    const size_t open = Count(c, SongJob::State::kRunning) + Count(c, SongJob::State::kWaiting);
    const double left = CallSecondsLeft(c.songs, now, c.jobs);
    host.Progress(texts::Progress(songs - open, songs, Count(c, SongJob::State::kRunning),
                                  left < 0 ? "" : TimeLeftText(left)));
  }
}

}  // namespace

int RunCollection(Run& run, const CollectionPlan& plan, std::string& summary) {
  // "-" is one module's stream: many songs would write files nobody asked for.
  if (std::find(plan.options.begin(), plan.options.end(), "-") != plan.options.end()) {
    ReportRefusal(run, "Error:", texts::StreamOfMany());
    Abort(run);
  }
  // The options are checked as for one module, before anything starts.
  std::vector<std::string> optionsOnly = plan.options;
  optionsOnly.insert(optionsOnly.end(), {"--", "song"});
  ParseCommandLine(run, optionsOnly);
  RefuseFormatThatCannotWork(run);
  if (!plan.outputFolder.empty() && !IsHostFolder(plan.outputFolder)) {
    ReportRefusal(run, Tr("Error:"), texts::OutputFolderNotFound(plan.outputFolder));
    Abort(run);
  }
  RefuseSharedOutputs(run, plan);
  // A folder or a pattern that comes to one song is one module.
  if (run.settings.levels.album && SongsOf(plan) < 2) {
    ReportRefusal(run, Tr("Error:"), AlbumNeedsManyText());
    Abort(run);
  }

  Call c(run, plan);
  // A state file may be a song of an album, which its record tells its
  // process: every song of such a call may wait for the album's scale.
  c.album = run.settings.levels.album ||
            std::any_of(plan.items.begin(), plan.items.end(),
                        [](const CollectionItem& item) { return item.kind == CollectionItem::Kind::kStateFile; });
  for (const std::string& option : plan.options) {
    if (!IsJobsOption(option) && IsKnownOption(run.console, option)) c.options.push_back(option);
  }
  for (const CollectionItem& item : plan.items) {
    SongJob s;
    s.item = &item;
    if (item.kind == CollectionItem::Kind::kRefused) {
      s.state = SongJob::State::kRefused;
      s.refusal = item.reason;
    }
    c.songs.push_back(std::move(s));
  }
  AskBeforeReplacing(c);

  // Ctrl+Z (or SIGTSTP from a script) stops the songs with the call.
  signals::InstallTerminalHandlers();
  const double startedAt = run.host.MonotonicSeconds();
  c.cores = UsableCores();
  const size_t songs = std::max<size_t>(1, Count(c, SongJob::State::kWaiting));
  c.jobs = std::min<size_t>(run.settings.jobsGiven ? static_cast<size_t>(run.settings.jobs) : static_cast<size_t>(c.cores), songs);

  for (;;) {
    StartWhatFits(c);
    std::vector<int> outputs;
    for (const SongJob& s : c.songs) {
      if (s.state == SongJob::State::kRunning) outputs.push_back(s.child.output);
    }
    if (outputs.empty()) break;
    Show(c);
    WaitForChildOutput(outputs, kWaitMs);
    TakeOutput(c);
    ReleaseAlbum(c);
    if (const int signal = run.host.PendingSignal()) PassOnSignal(c, signal);
    if (!c.stopping && run.console.ReadKeyCode() == kKeyEsc) Menu(c);
  }
  for (SongJob& s : c.songs) {
    if (s.state == SongJob::State::kWaiting) s.state = SongJob::State::kNotStarted;
  }
  run.console.ClearScreen();
  // An album's call, or one whose state files turned out to be an album's songs.
  const bool album = run.settings.levels.album ||
                     std::any_of(c.songs.begin(), c.songs.end(), [](const SongJob& s) { return s.albumFactor > 0; });
  summary = SummaryText(c.songs, run.host.MonotonicSeconds() - startedAt, album);
  return CollectionExitCode(c.songs, c.signal);
}

}  // namespace kmx2
