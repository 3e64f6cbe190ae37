#pragma once
// One song of a call of many as the calling process follows it: its item,
// its process, what it has said and how it ended.
#include <cstddef>
#include <string>
#include <vector>

#include "collection/collection_names.h"
#include "platform/child_process.h"

namespace kmx2 {

struct SongJob {
  enum class State { kWaiting, kRunning, kFinished, kInterrupted, kFailed, kRefused, kNotStarted };

  const CollectionItem* item = nullptr;
  State state = State::kWaiting;
  std::string refusal;  // kRefused: why it was not started

  ChildProcess child;
  std::string unread;   // output not yet a whole line
  bool stopped = false; // held with SIGSTOP while the menu is open
  double started = 0;
  double ended = 0;

  // The latest progress record.
  unsigned order = 0;
  unsigned orders = 0;
  double secondsDone = 0;
  double totalSeconds = 0;

  std::vector<std::string> texts;   // its console's text lines
  std::vector<std::string> errors;  // its error and message texts, lines from elsewhere
  std::string stateFile;            // written when it was interrupted
  // /ALBUM: its blocks are written and it waits for the album's factor
  // (album_share.h); its own final factor.
  bool albumWaiting = false;
  double albumFactor = 0;
  int exitCode = -1;
  bool endedBySignal = false;       // killed by a signal it could not take yet

  // Seconds still to go after `now`, from its pace so far; -1 while unknown.
  double SecondsLeft(double now) const {
    if (state != State::kRunning || secondsDone <= 0 || totalSeconds <= 0) return -1;
    const double elapsed = now - started;
    return elapsed / secondsDone * (totalSeconds - secondsDone);
  }
};

// Takes the whole lines of `job.unread`: progress, texts, errors.
void TakeRecords(SongJob& job);

// The state a song's process leaves by its exit code.
void SettleEnd(SongJob& job, int exitCode, bool bySignal);

// The time left of the whole call: the running songs' own, then the songs to
// come at the pace of those done so far, `jobs` at a time; -1 while unknown.
double CallSecondsLeft(const std::vector<SongJob>& songs, double now, size_t jobs);

}  // namespace kmx2
