#pragma once
// /ALBUM: one scale for every song of a call of many. Each song's process,
// once its blocks are written and its own final factor is known, tells it
// to the calling process (an 'A' record) and waits for the album's factor,
// the smallest of all: the loudest song's. Every block of the song is then
// rescaled by album factor / its own factor, a ratio of at most 1.
#include <string>

namespace kmx2 {

// The 'A' record's payload: the factor, exactly (a hexadecimal double).
std::string AlbumFactorText(double factor);
bool ReadAlbumFactor(const std::string& payload, double& factor);

// The calling process's answer on the song's standard input: the album's
// factor and the count of songs that set it, one line.
std::string AlbumAnswerText(double factor, int songs);
bool ReadAlbumAnswer(const std::string& line, double& factor, int& songs);

// Or, once the call is stopping (a signal, the menu), the signal the song
// ends by, as if it had come itself: it leaves its state file.
std::string AlbumStopText(int signal);
int ReadAlbumStop(const std::string& line);  // 0 when the line is no stop

}  // namespace kmx2
