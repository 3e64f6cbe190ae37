#include "output/encoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/program_exit.h"

namespace kmx2 {
namespace {

constexpr char kOwnTagStart[] = "KMX2 ";
constexpr int64_t kPieceFrames = 1 << 15;

int MajorFormat(OutputFormat f) {
  switch (f) {
    case OutputFormat::kFlac:
      return SF_FORMAT_FLAC;
    case OutputFormat::kOgg:
    case OutputFormat::kOpus:
      return SF_FORMAT_OGG;
    case OutputFormat::kMp3:
      return SF_FORMAT_MPEG;
    case OutputFormat::kWav:
      break;
  }
  return SF_FORMAT_WAV;
}

int SubFormat(OutputFormat f, bool eightBit) {
  switch (f) {
    case OutputFormat::kFlac:
      return eightBit ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16;
    case OutputFormat::kOgg:
      return SF_FORMAT_VORBIS;
    case OutputFormat::kOpus:
      return SF_FORMAT_OPUS;
    case OutputFormat::kMp3:
      return SF_FORMAT_MPEG_LAYER_III;
    case OutputFormat::kWav:
      break;
  }
  return eightBit ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16;
}

SF_INFO InfoFor(const EncoderSettings& e) {
  SF_INFO info{};
  info.samplerate = e.wav.sampleRate;
  info.channels = e.wav.stereo ? 2 : 1;
  info.format = MajorFormat(e.format) | SubFormat(e.format, e.wav.eightBit);
  return info;
}

// Writes go nowhere: enough for libsndfile to set up an encoder and say
// whether it takes the settings.
struct NullSink {
  sf_count_t position = 0, length = 0;
};
sf_count_t NullLength(void* d) { return static_cast<NullSink*>(d)->length; }
sf_count_t NullSeek(sf_count_t offset, int whence, void* d) {
  auto* s = static_cast<NullSink*>(d);
  s->position = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->position + offset : s->length + offset;
  return s->position;
}
sf_count_t NullRead(void*, sf_count_t, void*) { return 0; }
sf_count_t NullWrite(const void*, sf_count_t count, void* d) {
  auto* s = static_cast<NullSink*>(d);
  s->position += count;
  if (s->position > s->length) s->length = s->position;
  return count;
}
sf_count_t NullTell(void* d) { return static_cast<NullSink*>(d)->position; }

// The lossy encoders' setting, 0 (best) to 1 (smallest), from /QUALITY.
// MP3 at a constant bit rate: libsndfile's variable mode gives nearly the
// highest rate whatever the level, while the constant one follows it
// (/QUALITY=5 is 160 kbit/s, 10 is 320).
void SetQuality(SNDFILE* file, const EncoderSettings& e) {
  if (!IsLossy(e.format)) return;
  if (e.format == OutputFormat::kMp3) {
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  }
  double level = 1.0 - static_cast<double>(e.quality) / kHighestQuality;
  sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
}

void SetTags(SNDFILE* file, const EncoderSettings& e) {
  if (!e.title.empty()) sf_set_string(file, SF_STR_TITLE, e.title.c_str());
  // An MP3 file keeps no software tag: its comment carries the encoder.
  sf_set_string(file, e.format == OutputFormat::kMp3 ? SF_STR_COMMENT : SF_STR_SOFTWARE, e.encoder.c_str());
}

void ReadAll(int fd, int64_t offset, void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::pread(fd, p, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseRuntimeError(errno, "ReadWavFile");
    if (n == 0) RaiseRuntimeError(100, "ReadWavFile");
    p += n;
    offset += n;
    count -= static_cast<size_t>(n);
  }
}

// The WAV file's samples as 32-bit values, the sample in the top bits: a
// 16-bit sample v as v x 65536, an 8-bit byte b as (b - 128) x 2^24, which
// libsndfile writes to 16-bit and 8-bit FLAC as v and b - 128. (Through 32
// bits, since its MP3 encoder takes 16-bit values much more slowly.)
void ToInts(const uint8_t* bytes, size_t samples, bool eightBit, int32_t* out) {
  if (eightBit) {
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int32_t>(static_cast<uint32_t>(bytes[i] - 128) << 24);
  } else {
    for (size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      out[i] = static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
    }
  }
}

[[noreturn]] void FailEncoding(SNDFILE* file, int fd, const std::string& hostPath) {
  const int error = errno != 0 ? errno : EIO;
  sf_close(file);
  ::close(fd);
  RaiseRuntimeError(error, "EncodeFile", Quoted(hostPath));
}

}  // namespace

std::string EncoderRefusal(const EncoderSettings& e) {
  SF_INFO info = InfoFor(e);
  if (!sf_format_check(&info)) return "this libsndfile has no such encoder";
  SF_VIRTUAL_IO io{NullLength, NullSeek, NullRead, NullWrite, NullTell};
  NullSink sink;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file == nullptr) {
    std::string words = sf_strerror(nullptr);
    if (words.rfind("Error : ", 0) == 0) words = words.substr(8);
    return words;
  }
  sf_close(file);
  return "";
}

bool EncodeSamples(int wavFd, int64_t dataOffset, int64_t dataBytes, const EncoderSettings& e, const std::string& hostPath,
                   const std::function<bool()>& stop) {
  SF_INFO info = InfoFor(e);
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseRuntimeError(errno, "CreateEncodedFile", Quoted(hostPath));
  // The descriptor stays ours: closed here after libsndfile is done with it.
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    const int error = errno != 0 ? errno : EIO;
    ::close(fd);
    RaiseRuntimeError(error, "CreateEncodedFile", Quoted(hostPath));
  }
  SetQuality(file, e);
  SetTags(file, e);

  const int channels = info.channels;
  const int bytesPerSample = e.wav.eightBit ? 1 : 2;
  const int64_t bytesPerFrame = int64_t{channels} * bytesPerSample;
  std::vector<uint8_t> bytes(static_cast<size_t>(kPieceFrames * bytesPerFrame));
  std::vector<int32_t> samples(static_cast<size_t>(kPieceFrames * channels));
  const int64_t frames = dataBytes / bytesPerFrame;
  for (int64_t done = 0; done < frames;) {
    if (stop && stop()) {
      sf_close(file);
      ::close(fd);
      return false;
    }
    const int64_t piece = std::min(kPieceFrames, frames - done);
    try {
      ReadAll(wavFd, dataOffset + done * bytesPerFrame, bytes.data(), static_cast<size_t>(piece * bytesPerFrame));
    } catch (const ProgramExit&) {
      sf_close(file);
      ::close(fd);
      throw;
    }
    ToInts(bytes.data(), static_cast<size_t>(piece * channels), e.wav.eightBit, samples.data());
    errno = 0;
    if (sf_writef_int(file, samples.data(), piece) != piece) FailEncoding(file, fd, hostPath);
    done += piece;
  }
  // The encoders write their last pages as they close; a full disk shows here.
  errno = 0;
  const bool closed = sf_close(file) == 0;
  const int closeError = errno;
  const bool written = ::fsync(fd) == 0 || errno == EINVAL;
  const int syncError = errno;
  ::close(fd);
  if (!closed) RaiseRuntimeError(closeError != 0 ? closeError : EIO, "EncodeFile", Quoted(hostPath));
  if (!written) RaiseRuntimeError(syncError, "EncodeFile", Quoted(hostPath));
  return true;
}

bool IsOwnEncodedFile(int fd) {
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (file == nullptr) return false;
  bool own = false;
  for (int tag : {SF_STR_SOFTWARE, SF_STR_COMMENT}) {
    const char* text = sf_get_string(file, tag);
    own = own || (text != nullptr && std::strncmp(text, kOwnTagStart, sizeof kOwnTagStart - 1) == 0);
  }
  sf_close(file);
  return own;
}

}  // namespace kmx2
