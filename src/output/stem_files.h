#pragma once
// The stems' files (/STEMS): a WAV file per track, written block for block
// beside the mix's, each block converted with the mix's factor of that
// block, so that every stem has the mix's length and scale.
#include <cstdint>
#include <string>
#include <vector>

#include "common/real48.h"
#include "mixer/mix_buffer.h"
#include "output/wav_format.h"
#include "platform/dos_file.h"

namespace kmx2 {

struct StemFile {
  uint8_t track = 0;
  std::string name;      // the finished file: NAME.NN.ext
  std::string workName;  // the WAV file written: `name` itself for a WAV target
  DosFile file;
  bool sounded = false;  // a sum other than 0 was met
};

struct StemFiles {
  std::vector<StemFile> files;
  std::vector<uint8_t> bytes;  // one block's samples, converted

  bool On() const { return !files.empty(); }
};

// Converts and appends the block of `frames` frames of every stem from its
// sums (left[i], right[i] for files[i]). The mix's block was scaled by
// `factor` = 32767 / runningPeak; a stem may be louder than the mix where
// tracks cancel in it, so each sum is first held to +-runningPeak: such a
// stem saturates at full scale instead of wrapping.
void WriteStemBlocks(StemFiles&, std::vector<MixBuffer>& left, std::vector<MixBuffer>& right,
                     const WavFormat&, int32_t runningPeak, Real48 factor, int32_t frames);
// Writes every stem file's header for `dataBytes` bytes of samples (the
// mix's), leaving the file at its end.
void WriteStemHeaders(StemFiles&, const WavFormat&, int32_t dataBytes);

}  // namespace kmx2
