#include "collection/job_host.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "collection/album_share.h"
#include "collection/job_records.h"
#include "control/program.h"
#include "control/run.h"

namespace kmx2 {

void JobHost::Send(char tag, const std::string& payload) {
  // One write per record: records of one line stay whole in the pipe.
  std::string record = MakeJobRecord(tag, payload);
  const char* p = record.data();
  size_t left = record.size();
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the calling process has gone: nobody to tell
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void JobHost::TextLine(const std::string& cp437Line) { Send('T', cp437Line); }

void JobHost::Message(const std::string& title, const std::string& text) { Send('E', title + " " + text); }

void JobHost::ErrorLine(const std::string& cp437Line) { Send('E', cp437Line); }

bool JobHost::ProgressDue() {
  // The first record once the song's length is known goes at once: a short
  // song would otherwise end before its position was ever told.
  if (run_ != nullptr && !lengthTold_ && run_->timing.totalSeconds.value() > 0) return true;
  return lastProgress_ < 0 || MonotonicSeconds() - lastProgress_ >= kProgressInterval;
}

void JobHost::Progress(const std::string&) {
  if (run_ == nullptr || !ProgressDue()) return;
  lastProgress_ = MonotonicSeconds();
  lengthTold_ = run_->timing.totalSeconds.value() > 0;
  char text[96];
  std::snprintf(text, sizeof text, "%u %u %.2f %.2f", static_cast<unsigned>(run_->loop.orderPosition),
                static_cast<unsigned>(run_->song.orderCount), run_->output.secondsDone.value(),
                run_->timing.totalSeconds.value());
  Send('P', text);
}

void JobHost::Restore() {
  // Every way out passes here while the run still exists.
  if (run_ != nullptr) stateName_ = run_->settings.stateName;
  run_ = nullptr;
  RealHost::Restore();
}

int JobHost::PendingSignal() {
  if (const int held = heldSignal_) {
    heldSignal_ = 0;
    return held;
  }
  return RealHost::PendingSignal();
}

bool JobHost::ShareAlbumFactor(double own, double& album, int& songs) {
  Send('A', AlbumFactorText(own));
  std::string line;
  constexpr size_t kLongestAnswer = 200;
  while (line.find('\n') == std::string::npos) {
    // A signal ends the wait; the pass that called sees it next and leaves
    // its state file.
    if ((heldSignal_ = RealHost::PendingSignal()) != 0) return false;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, 50);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char buffer[128];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || line.size() > kLongestAnswer) {
      // The calling process has gone (its end sends SIGTERM too): the
      // song's work is kept in its state file.
      heldSignal_ = SIGTERM;
      return false;
    }
    line.append(buffer, static_cast<size_t>(n));
  }
  if (const int stop = ReadAlbumStop(line)) {
    heldSignal_ = stop;
    return false;
  }
  return ReadAlbumAnswer(line, album, songs);
}

void JobHost::StateFileWritten() { Send('K', stateName_); }

int RunCollectionJob(int coreShare, const std::vector<std::string>& args) {
  JobHost host;
  const int code = RunProgram(host, args, [&](Run& run) {
    host.Watch(&run);
    // Its share of the cores as its count of mixing threads; the mixer's own
    // rule, which follows the machine's cores, would give every song all of them.
    run.mixThreads = std::max(1, coreShare);
  });
  // A signal's state file (exit 128 + S) carries the name it was written under.
  if (code > 128 && code < 160) host.StateFileWritten();
  return code;
}

}  // namespace kmx2
