#include "output/encoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "common/program_exit.h"
#include "output/flac_join.h"
#include "platform/usable_cores.h"
#include "threads/worker_pool.h"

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

// A FLAC stream kept in memory, with the place of every write (the encoder
// writes each frame in one).
struct MemorySink {
  FlacPiece piece;
  sf_count_t position = 0;
};
sf_count_t MemoryLength(void* d) { return static_cast<sf_count_t>(static_cast<MemorySink*>(d)->piece.bytes.size()); }
sf_count_t MemorySeek(sf_count_t offset, int whence, void* d) {
  auto* m = static_cast<MemorySink*>(d);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : MemoryLength(d);
  m->position = std::max<sf_count_t>(0, base + offset);
  return m->position;
}
sf_count_t MemoryRead(void* out, sf_count_t count, void* d) {
  auto* m = static_cast<MemorySink*>(d);
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, MemoryLength(d) - m->position));
  if (n > 0) std::memcpy(out, m->piece.bytes.data() + m->position, static_cast<size_t>(n));
  m->position += n;
  return n;
}
sf_count_t MemoryWrite(const void* data, sf_count_t count, void* d) {
  auto* m = static_cast<MemorySink*>(d);
  std::vector<uint8_t>& bytes = m->piece.bytes;
  const auto at = static_cast<size_t>(m->position);
  if (at + static_cast<size_t>(count) > bytes.size()) bytes.resize(at + static_cast<size_t>(count));
  std::memcpy(bytes.data() + at, data, static_cast<size_t>(count));
  m->piece.frameStarts.push_back(at);
  m->position += count;
  return count;
}
sf_count_t MemoryTell(void* d) { return static_cast<MemorySink*>(d)->position; }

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
  if (!sf_format_check(&info)) return Tr("this libsndfile has no such encoder");
  SF_VIRTUAL_IO io{NullLength, NullSeek, NullRead, NullWrite, NullTell};
  NullSink sink;
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file == nullptr) {
    std::string words = sf_strerror(nullptr);
    if (words.rfind("Error : ", 0) == 0) words = words.substr(8);
    return words;
  }
  // Some encoders take the rate at the open and refuse it only with the
  // first samples (Vorbis above about 200 kHz): a little silence tells,
  // before a whole render is made for nothing.
  SetQuality(file, e);
  constexpr sf_count_t kTrialFrames = 1024;
  const std::vector<int> silence(static_cast<size_t>(kTrialFrames * info.channels), 0);
  const bool written = sf_writef_int(file, silence.data(), kTrialFrames) == kTrialFrames;
  std::string words = written ? "" : sf_strerror(file);
  sf_close(file);
  if (!written && words.empty()) words = "the encoder does not take these samples";
  return words;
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
  const bool released = ::close(fd) == 0 || errno == EINTR;
  const int releaseError = errno;
  if (!closed) RaiseRuntimeError(closeError != 0 ? closeError : EIO, "EncodeFile", Quoted(hostPath));
  if (!released) RaiseRuntimeError(releaseError, "EncodeFile", Quoted(hostPath));
  return true;
}

namespace {

// A FLAC block holds this many frames (libsndfile's encoder at its default level).
constexpr int64_t kFlacBlockFrames = 4096;
// Below this many blocks for each piece the threads cost more than they give.
constexpr int64_t kLeastBlocksPerPiece = 64;
// The pieces wait in memory until they are joined: not for files beyond this.
constexpr int64_t kMostBytesInPieces = int64_t{1} << 30;

// Encodes frames [first, first + frames) of the samples into `sink`. 0, or
// the error number of a failure (the thread cannot raise it itself).
int EncodePiece(int wavFd, int64_t dataOffset, int64_t first, int64_t frames, const EncoderSettings& e, bool tags,
                const std::atomic<bool>& cancel, MemorySink& sink) {
  SF_INFO info = InfoFor(e);
  // Room for the piece as the samples are: FLAC never needs much more.
  sink.piece.bytes.reserve(static_cast<size_t>(frames * (e.wav.stereo ? 2 : 1) * (e.wav.eightBit ? 1 : 2) + 65536));
  sink.piece.frameStarts.reserve(static_cast<size_t>(frames / kFlacBlockFrames + 16));
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (file == nullptr) return EIO;
  if (tags) SetTags(file, e);
  const int channels = info.channels;
  const int64_t bytesPerFrame = int64_t{channels} * (e.wav.eightBit ? 1 : 2);
  std::vector<uint8_t> bytes(static_cast<size_t>(kPieceFrames * bytesPerFrame));
  std::vector<int32_t> samples(static_cast<size_t>(kPieceFrames * channels));
  int error = 0;
  for (int64_t done = 0; done < frames && error == 0 && !cancel.load(std::memory_order_relaxed);) {
    const int64_t piece = std::min(kPieceFrames, frames - done);
    try {
      ReadAll(wavFd, dataOffset + (first + done) * bytesPerFrame, bytes.data(), static_cast<size_t>(piece * bytesPerFrame));
    } catch (const ProgramExit& failure) {
      error = failure.code;
      break;
    }
    ToInts(bytes.data(), static_cast<size_t>(piece * channels), e.wav.eightBit, samples.data());
    if (sf_writef_int(file, samples.data(), piece) != piece) error = EIO;
    done += piece;
  }
  if (sf_close(file) != 0 && error == 0) error = EIO;
  return error;
}

// The parts one after the other into a new file.
void WriteWholeFile(const std::string& hostPath, const std::vector<const std::vector<uint8_t>*>& parts) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseRuntimeError(errno, "CreateEncodedFile", Quoted(hostPath));
  for (const std::vector<uint8_t>* part : parts) {
    const uint8_t* p = part->data();
    size_t left = part->size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        RaiseRuntimeError(error, "EncodeFile", Quoted(hostPath));
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0 && errno != EINTR) RaiseRuntimeError(errno, "EncodeFile", Quoted(hostPath));
}

}  // namespace

bool EncodeFlacInPieces(int wavFd, int64_t dataOffset, int64_t dataBytes, const EncoderSettings& e,
                        const std::string& hostPath, const std::function<bool()>& stop, int pieces) {
  const int64_t bytesPerFrame = (e.wav.stereo ? 2 : 1) * (e.wav.eightBit ? 1 : 2);
  const int64_t sampleFrames = dataBytes / bytesPerFrame;
  const int64_t blocks = (sampleFrames + kFlacBlockFrames - 1) / kFlacBlockFrames;
  pieces = static_cast<int>(std::min<int64_t>(pieces, blocks / kLeastBlocksPerPiece));
  if (e.format != OutputFormat::kFlac || pieces < 2 || dataBytes > kMostBytesInPieces) {
    return EncodeSamples(wavFd, dataOffset, dataBytes, e, hostPath, stop);
  }
  const int64_t blocksPerPiece = (blocks + pieces - 1) / pieces;
  std::vector<MemorySink> sinks(static_cast<size_t>(pieces));
  std::vector<int> errors(static_cast<size_t>(pieces), 0);
  std::vector<char> renumbered(static_cast<size_t>(pieces), 0);
  std::vector<FlacFrames> frames(static_cast<size_t>(pieces));
  std::atomic<bool> cancel{false};
  WorkerPool pool(pieces, false);
  if (pool.lanes() == 1) return EncodeSamples(wavFd, dataOffset, dataBytes, e, hostPath, stop);
  pool.Begin(pieces, [&](int i, int) {
    const auto k = static_cast<size_t>(i);
    const int64_t first = std::min(sampleFrames, i * blocksPerPiece * kFlacBlockFrames);
    const int64_t count = std::min(sampleFrames, (i + 1) * blocksPerPiece * kFlacBlockFrames) - first;
    errors[k] = EncodePiece(wavFd, dataOffset, first, count, e, i == 0, cancel, sinks[k]);
    // Each piece renumbers its own frames; the first keeps its metadata for the header.
    if (errors[k] == 0 && !cancel.load()) {
      renumbered[k] = RenumberFlacFrames(sinks[k].piece, static_cast<uint64_t>(i * blocksPerPiece), i + 1 < pieces,
                                         frames[k]);
      if (i > 0) sinks[k].piece = FlacPiece{};
    }
  });
  // The signal check stays on this thread, as it is everywhere else.
  bool stopped = false;
  while (!pool.Done()) {
    if (!stopped && stop && stop()) {
      stopped = true;
      cancel.store(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pool.Finish();
  if (stopped) return false;
  for (int error : errors) {
    if (error != 0) RaiseRuntimeError(error, "EncodeFile", Quoted(hostPath));
  }
  std::vector<uint8_t> header;
  const bool sound = std::all_of(renumbered.begin(), renumbered.end(), [](char ok) { return ok != 0; }) &&
                     JoinedFlacHeader(sinks[0].piece, frames, header);
  if (!sound) return EncodeSamples(wavFd, dataOffset, dataBytes, e, hostPath, stop);
  std::vector<const std::vector<uint8_t>*> parts{&header};
  for (const FlacFrames& f : frames) parts.push_back(&f.bytes);
  WriteWholeFile(hostPath, parts);
  return true;
}

int FlacThreads() { return std::min(8, std::max(1, UsableCores())); }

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
