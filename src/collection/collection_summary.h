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

std::string SummaryText(const std::vector<SongJob>&, double wallSeconds);

// 0 when every song finished (or the menu wrote their state files); 1 when
// any was refused or failed; after a signal S, 128 + S when every song that
// was started has finished or written its state file, else 1.
int CollectionExitCode(const std::vector<SongJob>&, int signal);

}  // namespace kmx2
