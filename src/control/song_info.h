#pragma once
// "kmx2 --info MODULE...": what a render of each module would give, without
// rendering: the song's title and counts from the loader, its length at the
// chosen rate and the size of its WAV file from the duration estimate. One
// block of lines per module, or with "--info=json" one JSON object per line.
// Folders stand for their .dmf files. Nothing is written.
#include <string>
#include <vector>

namespace kmx2 {

struct Run;

// True when the arguments ask for the information ("--info" or "--info=json",
// in any case, as a whole argument before a "--").
bool AsksForInfo(const std::vector<std::string>& args);

// Tells about every module named; a module that is refused (not found, no
// DMF module, too long) says why on standard error and the others follow.
// Returns 0, or 1 when one was refused. Options (/HZ, /MONO, /8BIT ...) are
// checked as for a render; an unusable one ends the program as there.
int ShowSongInfo(Run& run, const std::vector<std::string>& args);

}  // namespace kmx2
