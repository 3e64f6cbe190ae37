#pragma once
// A song of an album (/ALBUM): its final factor moved to the album's.
namespace kmx2 {

struct Run;

// After the song's own final factor is found (FindLoudestBlock, AimAtPeak):
// the call is told it and answers with the album's, never larger; every
// block is then rescaled by album factor / its own. Without an answer (a
// signal, the calling process gone) the song keeps its own scale.
void TakeAlbumScale(Run&);

}  // namespace kmx2
