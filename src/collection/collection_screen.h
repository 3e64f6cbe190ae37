#pragma once
// The screen of a call of many songs, in the status screen's style: the
// banner, the totals and the time left of the whole call, one row per song
// (running, done, refused, still to come) and the bottom bar with Esc.
#include <vector>

#include "collection/song_job.h"
#include "console/console.h"

namespace kmx2 {

// `callLeft` is the time left of the whole call in seconds, -1 while unknown.
void DrawCollectionScreen(Console&, const std::vector<SongJob>& songs, double now, double callLeft);

// The Esc menu over the songs, held between their rows.
void DrawCollectionMenu(Console&);

// m:ss, or "?" while unknown.
std::string TimeLeftText(double seconds);

}  // namespace kmx2
