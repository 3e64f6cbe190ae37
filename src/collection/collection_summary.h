#pragma once
// What a call of many songs leaves at its end: a line per song, the totals
// and the wall time, and the exit code.
#include <string>
#include <vector>

#include "collection/song_job.h"

namespace kmx2 {

// The song's line: its "Finished ..." line, the reason it was refused or
// failed, its state file with the command that continues it, or that it was
// not started. Also said when the song ends, off a terminal.
std::vector<std::string> SongSummaryLines(const SongJob&);

// With `album` (/ALBUM, or state files that may be an album's) and songs
// interrupted, how the album's state files go on together.
std::string SummaryText(const std::vector<SongJob>&, double wallSeconds, bool album = false);

// 0 when every song finished (or the menu wrote their state files); 1 when
// any was refused or failed; after a signal S, 128 + S when every song that
// was started has finished or written its state file, else 1.
int CollectionExitCode(const std::vector<SongJob>&, int signal);

}  // namespace kmx2
