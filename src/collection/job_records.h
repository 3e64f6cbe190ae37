#pragma once
// The line format between a song's process and the call that started it.
// The song's process is this program's binary started with
// kJobArgument + "=" + its share of the cores as its first argument, then the
// options of the call, "/BATCH", "--" and the module (and output folder), or
// "/BATCH" and "/C:" + the state file: the call one song would be alone. Its
// standard output and error are one pipe; every line this program writes
// there is a record, a mark, a tag letter, a blank and the payload:
//   T text        a text line of the song's console (its "Finished ..." line)
//   E text        an error or message text (a refusal's reason)
//   P o n d t     progress: order entry o of n, d of t seconds computed
//   K name        the state file written when the song was interrupted
//   A factor      /ALBUM: its blocks are written, its final factor is this
//                 (album_share.h); it waits for the album's on standard input
// Text is code page 437. A line without the mark came from elsewhere (a
// crash report) and is kept as the song's error text.
#include <string>

namespace kmx2 {

inline constexpr char kJobArgument[] = "--collection-job";
inline constexpr char kRecordMark = '\x01';

struct JobRecord {
  char tag = 0;  // 0: a line without the mark
  std::string payload;
};

inline std::string MakeJobRecord(char tag, const std::string& payload) {
  return std::string(1, kRecordMark) + tag + ' ' + payload + '\n';
}

inline JobRecord ParseJobRecord(const std::string& line) {
  if (line.size() >= 3 && line[0] == kRecordMark && line[2] == ' ') return {line[1], line.substr(3)};
  return {0, line};
}

}  // namespace kmx2
