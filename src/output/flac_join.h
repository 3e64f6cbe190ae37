#pragma once
// Joins FLAC streams that were encoded from consecutive pieces of one
// recording (each piece a whole number of fixed-size blocks but the last)
// into one stream: the first stream's metadata, its STREAMINFO made to
// cover the whole, then every frame in order, renumbered, with its two
// checksums computed again. The whole stream's MD5 signature is left at
// zero ("not computed"), since no piece saw all the samples.
#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <vector>

namespace kmx2 {

struct FlacPiece {
  std::vector<uint8_t> bytes;        // a whole FLAC stream
  std::vector<size_t> frameStarts;   // where each of its writes began (each frame is one)
};

// A piece's frames, ready to follow the frames of the pieces before it.
struct FlacFrames {
  std::vector<uint8_t> bytes;
  uint64_t samples = 0;  // as its own STREAMINFO counts them
  size_t frames = 0;
  size_t smallest = SIZE_MAX, largest = 0;  // frame sizes in bytes
};

// The frames of `piece` numbered from `firstFrame` on (each thread its own
// piece). False when the piece is not as expected; `wholeBlocks` for every
// piece but the last.
bool RenumberFlacFrames(const FlacPiece& piece, uint64_t firstFrame, bool wholeBlocks, FlacFrames& out);

// The first piece's metadata with its STREAMINFO made to cover all the
// frames. False when the first piece is not as expected.
bool JoinedFlacHeader(const FlacPiece& first, const std::vector<FlacFrames>& all, std::vector<uint8_t>& header);

// The fixed block size of a FLAC stream's STREAMINFO, 0 for anything else.
unsigned FlacBlockSize(const std::vector<uint8_t>& stream);

// Where the frames of a FLAC stream begin: behind "fLaC" and its metadata
// blocks. 0 when the bytes are no FLAC stream.
size_t FlacFramesStart(const std::vector<uint8_t>& stream);

}  // namespace kmx2
