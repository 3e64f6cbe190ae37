#pragma once
// A song of an album (/ALBUM): its final factor moved to the album's.
namespace kmx2 {

struct Run;

// After the song's own final factor is found (FindLoudestBlock, AimAtPeak):
// every block is to be rescaled (the state file of a song that waits holds
// them all); the call is told the factor and answers with the album's, never
// larger, by which every block is then rescaled. Without an answer (a signal,
// the calling process gone) the song keeps its own scale.
void TakeAlbumScale(Run&);

// A resumed song of an album in the compensation pass tells the call its
// factor again, the scale its state file holds: settled, or its own while
// the album's was still to come, which it then takes unless some blocks are
// rescaled already.
void ResumeAlbumScale(Run&);

// A song of an album whose scale is still to come, resumed alone (not in a
// call of many): the album's scale needs every song of the call. With
// /OWNSCALE, or when the person asked agrees, it takes its own scale; in
// batch mode without /OWNSCALE it is refused. Before anything changes.
void CheckAlbumPartAlone(Run&);

}  // namespace kmx2
