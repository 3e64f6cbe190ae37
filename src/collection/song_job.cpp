/*
 * Turns what a song's process writes to its pipe into the fields of its SongJob, and estimates the
 * time a whole call still needs. Output gathers in `unread`; TakeRecords consumes its whole lines
 * and can be called again as more arrives. SettleEnd comes last, because the final state depends
 * on the records already taken. CallSecondsLeft reads only states and times.
 */
#include "collection/song_job.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "collection/album_share.h"
#include "collection/job_records.h"

namespace kmx2 {

void TakeRecords(SongJob& job) {
  size_t start = 0;
  for (size_t end; (end = job.unread.find('\n', start)) != std::string::npos; start = end + 1) {
    const JobRecord record = ParseJobRecord(job.unread.substr(start, end - start));
    switch (record.tag) {
      case 'P': {
        unsigned order = 0, orders = 0;
        double done = 0, total = 0;
        // All four numbers must parse, so a damaged record leaves the previous progress standing.
        if (std::sscanf(record.payload.c_str(), "%u %u %lf %lf", &order, &orders, &done, &total) == 4) {
          job.order = order;
          job.orders = orders;
          job.secondsDone = done;
          job.totalSeconds = total;
        }
        break;
      }
      case 'T':
        job.texts.push_back(record.payload);
        break;
      case 'K':
        job.stateFile = record.payload;
        break;
      case 'A':
        job.albumWaiting = ReadAlbumFactor(record.payload, job.albumFactor);
        break;
      default:  // 'E', and lines from elsewhere
        if (!record.payload.empty()) job.errors.push_back(record.payload);
        break;
    }
  }
  // Drops the lines taken and keeps an unfinished tail for the next call; without any line break
  // `start` is 0 and nothing goes.
  job.unread.erase(0, start);
}

void SettleEnd(SongJob& job, int exitCode, bool bySignal) {
  // The output may end without a line break; adding one lets the last line count before the texts,
  // errors and state file are tested below.
  if (!job.unread.empty()) {
    job.unread += '\n';
    TakeRecords(job);
  }
  job.exitCode = exitCode;
  job.endedBySignal = bySignal;
  if (exitCode == 0) {
    job.state = SongJob::State::kFinished;
  } else if (exitCode > 128 && !bySignal && !job.stateFile.empty()) {
    job.state = SongJob::State::kInterrupted;
  } else if (bySignal && (exitCode == 128 + SIGINT || exitCode == 128 + SIGTERM || exitCode == 128 + SIGHUP) &&
             job.texts.empty() && job.errors.empty() && job.secondsDone == 0 && job.totalSeconds == 0) {
    // Ended by the signal before its handlers were in place: nothing of it
    // was begun, nothing written.
    job.state = SongJob::State::kNotStarted;
  } else {
    job.state = SongJob::State::kFailed;
  }
}

double CallSecondsLeft(const std::vector<SongJob>& songs, double now, size_t jobs) {
  double longestRunning = 0, doneTime = 0;
  size_t done = 0, waiting = 0, unknown = 0;
  for (const SongJob& s : songs) {
    if (s.state == SongJob::State::kRunning) {
      const double left = s.SecondsLeft(now);
      if (left < 0) ++unknown;
      // An unknown time is -1 and so never raises the maximum, which starts at 0.
      longestRunning = std::max(longestRunning, left);
    } else if (s.state == SongJob::State::kWaiting) {
      ++waiting;
    } else if (s.state == SongJob::State::kFinished) {
      ++done;
      doneTime += s.ended - s.started;
    }
  }
  if (waiting == 0 && unknown == 0) return longestRunning;
  if (done == 0) return -1;
  // A song still to come, or one whose pace is not known yet, takes as long
  // as the songs done so far took on average.
  const double average = doneTime / static_cast<double>(done);
  if (unknown > 0) longestRunning = std::max(longestRunning, average);
  // With 4 s left running, an average of 10 s, 3 songs waiting and 2 jobs this is 4 + 10 * 3 / 2 =
  // 19 s. At least one job is assumed, which avoids a division by zero.
  return longestRunning + average * static_cast<double>(waiting) / static_cast<double>(std::max<size_t>(jobs, 1));
}

}  // namespace kmx2
