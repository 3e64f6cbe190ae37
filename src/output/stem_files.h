#pragma once
// The stems' files (/STEMS): a WAV file per track, written block for block
// beside the mix's, each block converted with the mix's factor of that
// block, so that every stem has the mix's length and scale.
#include <cstdint>
#include <string>
#include <vector>

#include "common/real48.h"
#include "output/wav_format.h"
#include "platform/dos_file.h"

namespace kmx2 {

struct StemFile {
  uint8_t track = 0;
  std::string name;      // the finished file: NAME.NN.ext
  std::string workName;  // the WAV file written: `name` itself for a WAV target
  DosFile file;
  bool sounded = false;  // a sum other than 0 was met
  // Converted blocks not yet written: many blocks go in one write.
  std::vector<uint8_t> pending;
  size_t pendingBytes = 0;
};

struct StemFiles {
  std::vector<StemFile> files;
  WavFormat format;
  // The mix's block just written: what the stems' block is scaled with.
  int32_t runningPeak = 1;
  Real48 factor;
  int32_t frames = 0;

  bool On() const { return !files.empty(); }
};

// The buffers for blocks of up to `largestBlock` frames of `format`.
void AllocateStemBuffers(StemFiles&, const WavFormat&, int32_t largestBlock);
// The mix's block of `frames` frames was scaled by `factor` = 32767 /
// runningPeak: so are the stems' blocks that follow.
void TakeMixScale(StemFiles&, int32_t runningPeak, Real48 factor, int32_t frames);
// Converts and appends the block of stem `stem` from its sums (right is
// read in stereo only; both are changed). A stem may be louder than the mix
// where tracks cancel in it, so each sum is first held to +-runningPeak:
// such a stem saturates at full scale instead of wrapping. Threads may take
// different stems at once.
void WriteStemBlock(StemFiles&, size_t stem, int32_t* left, int32_t* right);
// Writes the blocks kept; due before the files are read, cut or closed.
void FlushStemFiles(StemFiles&);
// Writes the blocks kept and every stem file's header for `dataBytes` bytes
// of samples (the mix's), leaving the file at its end.
void WriteStemHeaders(StemFiles&, const WavFormat&, int32_t dataBytes);

}  // namespace kmx2
