#pragma once
// /STEMS in a render: which tracks get a file of their own, under which
// names, and those files' way beside the mix's, from their creation to
// their delivery. The mixing itself is the block mixer's (MixParts::stems),
// the conversion and the pass the output's (output/stem_files).
#include <cstdint>
#include <string>
#include <vector>

#include "control/level_options.h"
#include "output/output_format.h"

namespace kmx2 {

struct Run;
struct SavedState;

// NAME.NN.ext: the target's name without its extension, the track in two
// digits, then the target's extension (the format's when it has none).
std::string StemName(const std::string& targetName, int track, OutputFormat);
// The same with "NN" for the track: the names of all stems in one.
std::string StemNamePattern(const std::string& targetName, OutputFormat);
// The stems' tracks, in order: those of /STEMS=tracks, or every track of
// the song that the mix hears.
std::vector<uint8_t> StemTracks(const LevelOptions&, int trackCount);

// Before anything is written: the stems go into files of their own name, so
// a stream as the target is refused; a stem file is the module, a file
// another render writes, a foreign file: refused; an existing one is
// replaced only after a "yes" in interactive mode.
void CheckStemsMayBeReplaced(Run&);
// Once the estimate has sized the mix's buffers (the module loaded): the
// stems' sums and files, created with room for their headers. From then on
// the block mixer hands each block over (the mix's write, then the stems'
// blocks with its factor).
void CreateStemFiles(Run&);
// A resumed render's stems: the record's files opened again and cut to the
// mix's samples (the next block goes behind them), the sums made for phase
// 0. Refused before anything changes, naming the file, when one is not a
// WAV file or holds fewer samples than the mix.
void ReopenStemFiles(Run&, const SavedState&);
// With the mix's header: the stems' headers, for the same samples.
void WriteStemHeadersOfRun(Run&);
// Within the mix's delivery, its working file open: for another format than
// WAV each stem that sounds encoded into its file (a signal meanwhile leaves
// the state file of the finished pass, from which all are encoded again).
void EncodeStems(Run&);
// After the pass, the mix delivered: the stems closed, a silent stem's file
// removed, and for another format than WAV each encoded into its file.
void DeliverStems(Run&);
// After a failure: the stems' WAV files keep the whole frames on disk
// under their header; working files of another format go. When the state
// file is put back (`stateFileKept`), they are left for it as they are.
void RescueStemsAfterFailure(Run&, bool stateFileKept) noexcept;
// The names of the run's stems with "NN" for the track.
std::string StemFilesPattern(const Run&);
// For the finish: the stems written and the silent tracks left out; "" without stems.
std::string StemsFinishedText(const Run&);

}  // namespace kmx2
