#include "collection/job_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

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
