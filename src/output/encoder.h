#pragma once
// Encoding the finished WAV samples into FLAC, Ogg Vorbis, Opus or MP3
// through libsndfile. Integer samples all the way: a full-scale sample never
// wraps, and FLAC decodes to exactly the WAV file's samples (an 8-bit sample
// b as the signed 8-bit value b - 128).
#include <cstdint>
#include <functional>
#include <string>

#include "output/output_format.h"
#include "output/wav_format.h"

namespace kmx2 {

struct EncoderSettings {
  OutputFormat format = OutputFormat::kFlac;
  int32_t quality = kDefaultQuality;  // lossy formats only
  WavFormat wav;
  std::string title;    // UTF-8
  std::string encoder;  // "KMX2 2.0.0"
};

// The libsndfile words why the format cannot be written with these settings
// (a rate the encoder does not take), or "" when it can. Writes nothing.
std::string EncoderRefusal(const EncoderSettings&);

// Encodes `dataBytes` bytes of samples that begin at offset `dataOffset` of
// the open file `wavFd` into a new file at `hostPath`. `stop` is asked
// between pieces; when it says yes, encoding ends early and false is
// returned (the new file is incomplete). A failure is a run-time error.
bool EncodeSamples(int wavFd, int64_t dataOffset, int64_t dataBytes, const EncoderSettings&, const std::string& hostPath,
                   const std::function<bool()>& stop);

// FLAC on `pieces` threads: the samples cut into as many runs of whole
// blocks, each encoded on a thread of its own, the streams joined into one
// (see flac_join.h). The same file as EncodeSamples but for the MD5
// signature, which it leaves at zero. Falls back to one stream when the
// samples are too few to share or a piece is not as expected.
bool EncodeFlacInPieces(int wavFd, int64_t dataOffset, int64_t dataBytes, const EncoderSettings&,
                        const std::string& hostPath, const std::function<bool()>& stop, int pieces);

// The threads a FLAC file is encoded on: the usable cores, at most 8.
int FlacThreads();

// True when the open file is one this program encoded: its software tag (the
// comment of an MP3 file) begins with "KMX2 ".
bool IsOwnEncodedFile(int fd);

}  // namespace kmx2
