// The encoding of the finished WAV samples: FLAC gives back exactly the
// samples (16-bit and 8-bit, mono and stereo, at every rate, full scale
// included), the lossy formats keep the length and the tags, and the
// program knows its own encoded files by their encoder tag.
#include "output/encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::TempFolder;

// A WAV working file of `frames` frames: its samples behind a 44-byte header
// (the encoder reads only the samples). Full scale at both ends, silence, and
// a wave over the rest.
struct WorkFile {
  std::vector<uint8_t> samples;
  int fd = -1;

  // Here i counts single samples, not frames, so in stereo the odd and even ones go to different
  // channels. The bytes stay in `samples` after they are written, and the tests compare the
  // decoded files against them.
  WorkFile(const std::string& path, const WavFormat& f, int frames) {
    const int channels = f.stereo ? 2 : 1;
    for (int i = 0; i < frames * channels; ++i) {
      // One sample in seven has the full height of the sine and the others 0.6 of it, so
      // neighbours jump and the signal is not merely a smooth curve.
      const double wave = std::sin(i * 0.013) * (i % 7 == 0 ? 1.0 : 0.6);
      if (f.eightBit) {
        const uint8_t ends[] = {255, 0, 1, 128, 254};
        // 8-bit WAV samples are unsigned with silence at 128. The wave lies within -1 to 1, so 128
        // + 127 * wave stays in 1 to 255 and the cast cannot wrap.
        samples.push_back(i < 5 ? ends[i] : static_cast<uint8_t>(128 + std::lround(wave * 127)));
      } else {
        const int16_t ends[] = {32767, -32768, -32767, 0, 1, -1};
        // In stereo the six fixed values fill the first three frames: (32767, -32768), (-32767, 0)
        // and (1, -1).
        const int16_t v = i < 6 ? ends[i] : static_cast<int16_t>(std::lround(wave * 32767));
        // Low byte first, as WAV stores 16-bit samples: -32768 is 0x8000 and becomes the bytes 00
        // 80.
        samples.push_back(static_cast<uint8_t>(v));
        samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      }
    }
    // The loops below make this file again under the same name, so O_TRUNC keeps the tail of a
    // longer earlier one out. The encoder reads through this descriptor, hence O_RDWR.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    const std::vector<uint8_t> header(44, 0);
    // A fatal ASSERT cannot be used in a constructor, because it returns from the function with a
    // value.
    EXPECT_EQ(::write(fd, header.data(), header.size()), 44);
    EXPECT_EQ(::write(fd, samples.data(), samples.size()), static_cast<ssize_t>(samples.size()));
  }
  // The descriptor belongs to this object, which therefore has to live until the encoding is done.
  ~WorkFile() { ::close(fd); }
};

EncoderSettings Settings(OutputFormat format, const WavFormat& wav) {
  EncoderSettings e;
  e.format = format;
  e.wav = wav;
  // The title holds a two-byte UTF-8 letter, so a tag that is cut or converted on the way shows
  // up. The escape \xB6 ends by itself, since r is no hex digit.
  e.title = "Hymn to Aur\xC3\xB6ra";
  e.encoder = "KMX2 9.9.9";
  return e;
}

struct Opened {
  SF_INFO info{};
  SNDFILE* file = nullptr;
  // For reading, libsndfile wants the format field zero beforehand, which `info{}` ensures. A
  // failed open leaves `file` null; the tests check that before they use it.
  explicit Opened(const std::string& path) { file = sf_open(path.c_str(), SFM_READ, &info); }
  ~Opened() {
    if (file != nullptr) sf_close(file);
  }
  std::string Tag(int which) const {
    // libsndfile gives null for a tag that is not there, and a std::string must not be built from
    // null.
    const char* text = sf_get_string(file, which);
    return text == nullptr ? "" : text;
  }
};

TEST(Encoder, FlacGivesBackEverySampleExactly) {
  TempFolder folder;
  for (const int32_t rate : {1000, 8000, 22050, 44100, 48000, 96000}) {
    for (const bool stereo : {false, true}) {
      for (const bool eightBit : {false, true}) {
        const WavFormat wav{rate, stereo, eightBit};
        SCOPED_TRACE(std::to_string(rate) + (stereo ? " Hz stereo " : " Hz mono ") + (eightBit ? "8-bit" : "16-bit"));
        // The length grows with the rate: 5100 frames at 1000 Hz, 14600 at 96000 Hz.
        const int frames = 5000 + rate / 10;
        const WorkFile work("work.wav", wav, frames);
        const int64_t bytes = static_cast<int64_t>(work.samples.size());
        ASSERT_TRUE(EncodeSamples(work.fd, 44, bytes, Settings(OutputFormat::kFlac, wav), "out.flac", nullptr));

        const Opened flac("out.flac");
        ASSERT_NE(flac.file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(flac.info.frames, frames);
        EXPECT_EQ(flac.info.samplerate, rate);
        EXPECT_EQ(flac.info.channels, stereo ? 2 : 1);
        // 8-bit samples stay 8-bit in the FLAC file: b - 128, no bits added.
        EXPECT_EQ(flac.info.format & SF_FORMAT_SUBMASK, eightBit ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
        // Sized in bytes, so for 16-bit samples it has twice the room needed. The read below then
        // asks for more than the file should hold, and the returned count shows that nothing
        // follows the last sample.
        std::vector<int16_t> decoded(work.samples.size());
        ASSERT_EQ(sf_read_short(flac.file, decoded.data(), static_cast<sf_count_t>(decoded.size())),
                  static_cast<sf_count_t>(eightBit ? decoded.size() : decoded.size() / 2));
        size_t differing = 0;
        const size_t count = eightBit ? work.samples.size() : work.samples.size() / 2;
        for (size_t i = 0; i < count; ++i) {
          // libsndfile lifts 8-bit samples to the 16-bit range, so byte 255 is expected as 127 *
          // 256 = 32512 and byte 0 as -32768. For 16-bit the bytes 00 80 join to 32768, which the
          // cast turns into -32768.
          const int expected = eightBit ? (work.samples[i] - 128) * 256
                                        : static_cast<int16_t>(work.samples[2 * i] | work.samples[2 * i + 1] << 8);
          // The counter moves only for a sample that differs. The first three are printed, the
          // rest just counted, so a broken stream does not flood the log.
          if (decoded[i] != expected && differing++ < 3) ADD_FAILURE() << "sample " << i << ": " << decoded[i] << " for " << expected;
        }
        EXPECT_EQ(differing, 0u);
      }
    }
  }
}

// Pieces of whole blocks encoded apart and joined: the same samples, one
// stream whose frames a decoder checks (numbers, checksums) as it reads.
TEST(Encoder, FlacInPiecesIsOneStreamOfTheSameSamples) {
  TempFolder folder;
  for (const WavFormat wav : {WavFormat{44100, true, false}, WavFormat{8000, false, true}}) {
    const int frames = 64 * 4096 * 5 + 1234;  // five pieces' worth of blocks, the last one short
    const WorkFile work("work.wav", wav, frames);
    for (const int pieces : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(std::to_string(pieces) + (wav.eightBit ? " pieces, 8-bit mono" : " pieces, 16-bit stereo"));
      ASSERT_TRUE(EncodeFlacInPieces(work.fd, 44, static_cast<int64_t>(work.samples.size()),
                                     Settings(OutputFormat::kFlac, wav), "out.flac", nullptr, pieces));
      const Opened flac("out.flac");
      ASSERT_NE(flac.file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(flac.info.frames, frames);
      EXPECT_EQ(flac.Tag(SF_STR_TITLE), "Hymn to Aur\xC3\xB6ra");
      // The 16 spare items let a stream that is too long show itself: the count would then exceed
      // the number of samples.
      std::vector<int16_t> decoded(work.samples.size() + 16);
      const auto count = static_cast<size_t>(sf_read_short(flac.file, decoded.data(), static_cast<sf_count_t>(decoded.size())));
      ASSERT_EQ(count, wav.eightBit ? work.samples.size() : work.samples.size() / 2);
      bool same = true;
      // Stops at the first difference and gives one verdict, since the stereo case alone has
      // 2623908 samples.
      for (size_t i = 0; i < count && same; ++i) {
        const int expected = wav.eightBit ? (work.samples[i] - 128) * 256
                                          : static_cast<int16_t>(work.samples[2 * i] | work.samples[2 * i + 1] << 8);
        same = decoded[i] == expected;
      }
      EXPECT_TRUE(same);
      // Joined (not one stream made as a fallback): no MD5 signature.
      std::ifstream in("out.flac", std::ios::binary);
      // The 42 bytes are the mark fLaC (4), a block header (4) and the STREAMINFO block (34). Its
      // last 16 bytes, from offset 26, are the MD5 of the samples, and zeros there mean that none
      // was computed.
      std::string head(42, '\0');
      in.read(head.data(), 42);
      EXPECT_EQ(head.substr(26, 16) == std::string(16, '\0'), pieces > 1);
    }
  }
}

TEST(Encoder, LossyFormatsKeepTheLengthAndTheTags) {
  TempFolder folder;
  struct Case {
    OutputFormat format;
    const char* file;
    int encoderTag;  // where the encoder's name is kept
  };
  for (const Case& c : {Case{OutputFormat::kOgg, "out.ogg", SF_STR_SOFTWARE}, Case{OutputFormat::kOpus, "out.opus", SF_STR_SOFTWARE},
                        Case{OutputFormat::kMp3, "out.mp3", SF_STR_COMMENT}}) {
    for (const bool eightBit : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (eightBit ? " from 8-bit" : " from 16-bit"));
      // 48000 Hz suits all three formats; Opus refuses 44100, as a later test shows.
      const WavFormat wav{48000, true, eightBit};
      // The odd 123 frames keep the length, 96123, from being a multiple of an MP3 frame (1152) or
      // a 20 ms Opus frame (960). The exact length comes back only if the padding of the last one
      // is left out.
      const WorkFile work("work.wav", wav, 48000 * 2 + 123);
      ASSERT_TRUE(EncodeSamples(work.fd, 44, static_cast<int64_t>(work.samples.size()), Settings(c.format, wav),
                                c.file, nullptr));
      const Opened opened(c.file);
      ASSERT_NE(opened.file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(opened.info.frames, 48000 * 2 + 123);
      EXPECT_EQ(opened.info.samplerate, 48000);
      EXPECT_EQ(opened.Tag(SF_STR_TITLE), "Hymn to Aur\xC3\xB6ra");
      // rfind with position 0 asks whether the tag starts with the name; further text may follow
      // it.
      EXPECT_EQ(opened.Tag(c.encoderTag).rfind("KMX2 9.9.9", 0), 0u) << opened.Tag(c.encoderTag);

      const int fd = ::open(c.file, O_RDONLY);
      EXPECT_TRUE(IsOwnEncodedFile(fd));
      ::close(fd);
    }
  }
}

TEST(Encoder, QualityChangesTheSizeOfLossyFiles) {
  TempFolder folder;
  const WavFormat wav{44100, true, false};
  const WorkFile work("work.wav", wav, 44100 * 3);
  for (const OutputFormat format : {OutputFormat::kOgg, OutputFormat::kMp3}) {
    std::vector<uintmax_t> sizes;
    for (const int32_t quality : {0, 5, 10}) {
      EncoderSettings e = Settings(format, wav);
      e.quality = quality;
      // The format comes from the settings and not from the file name, which is the same for both
      // formats. The size is therefore taken before the next round overwrites the file.
      ASSERT_TRUE(EncodeSamples(work.fd, 44, static_cast<int64_t>(work.samples.size()), e, "q.out", nullptr));
      sizes.push_back(std::filesystem::file_size("q.out"));
    }
    EXPECT_LT(sizes[0], sizes[1]) << FormatWord(format);
    EXPECT_LT(sizes[1], sizes[2]) << FormatWord(format);
  }
}

TEST(Encoder, AFileOfAnotherEncoderIsNotTheProgramsOwn) {
  TempFolder folder;
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open("other.flac", SFM_WRITE, &info);
  // Set before the samples are written, because FLAC keeps its tags ahead of the audio.
  sf_set_string(file, SF_STR_SOFTWARE, "another program");
  const short silence[100] = {};
  sf_write_short(file, silence, 100);
  sf_close(file);
  for (const char* name : {"other.flac", "text.txt"}) {
    // The text begins with the program's name, so finding that name in a file is not enough. The
    // unnamed stream closes at the end of this statement, and the text is on disk before the open
    // below.
    if (std::string(name) == "text.txt") std::ofstream(name) << "KMX2 a text, not a sound";
    const int fd = ::open(name, O_RDONLY);
    EXPECT_FALSE(IsOwnEncodedFile(fd)) << name;
    ::close(fd);
  }
}

TEST(Encoder, RatesTheEncoderDoesNotTakeAreToldBeforehand) {
  // An empty text means that the encoder takes the settings; otherwise the text is the refusal.
  EXPECT_EQ(EncoderRefusal(Settings(OutputFormat::kFlac, {44100, true, false})), "");
  EXPECT_EQ(EncoderRefusal(Settings(OutputFormat::kOpus, {48000, true, false})), "");
  EXPECT_NE(EncoderRefusal(Settings(OutputFormat::kOpus, {44100, true, false})), "");
  EXPECT_EQ(EncoderRefusal(Settings(OutputFormat::kMp3, {22050, false, true})), "");
  EXPECT_EQ(EncoderRefusal(Settings(OutputFormat::kOgg, {1000, false, true})), "");
  // Vorbis opens at any rate and refuses one above about 200 kHz only with
  // the first samples: told beforehand all the same, not after the render.
  EXPECT_EQ(EncoderRefusal(Settings(OutputFormat::kOgg, {192000, true, false})), "");
  EXPECT_NE(EncoderRefusal(Settings(OutputFormat::kOgg, {256000, true, false})), "");
  // The rates of MPEG-1 (32000 to 48000), MPEG-2 (16000 to 24000) and MPEG-2.5 (8000 to 12000).
  for (const int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
    EXPECT_TRUE(Mp3TakesRate(rate)) << rate;
  }
  EXPECT_FALSE(Mp3TakesRate(1000));
  EXPECT_FALSE(Mp3TakesRate(96000));
}

TEST(Encoder, StopBetweenPiecesEndsEarly) {
  TempFolder folder;
  const WavFormat wav{44100, true, false};
  const WorkFile work("work.wav", wav, 44100 * 4);
  int asked = 0;
  // The second question is answered with a stop. That gives false and no exception, and the count
  // of exactly 2 below shows that nothing is asked after it.
  EXPECT_FALSE(EncodeSamples(work.fd, 44, static_cast<int64_t>(work.samples.size()), Settings(OutputFormat::kFlac, wav),
                             "out.flac", [&asked] { return ++asked == 2; }));
  EXPECT_EQ(asked, 2);
  // In pieces the calling thread asks while the pieces' threads encode, and
  // a stop ends them all.
  const WorkFile longer("long.wav", wav, 64 * 4096 * 4);
  asked = 0;
  // The answer is yes to the first question only, so a single yes has to be enough to end the four
  // pieces.
  EXPECT_FALSE(EncodeFlacInPieces(longer.fd, 44, static_cast<int64_t>(longer.samples.size()),
                                  Settings(OutputFormat::kFlac, wav), "out.flac", [&asked] { return ++asked == 1; }, 4));
  EXPECT_GE(asked, 1);
}

TEST(Encoder, AFolderThatIsMissingIsARuntimeError) {
  TempFolder folder;
  const WavFormat wav{44100, true, false};
  const WorkFile work("work.wav", wav, 100);
  try {
    // 100 stereo frames of 16 bits are the 400 bytes given here.
    EncodeSamples(work.fd, 44, 400, Settings(OutputFormat::kFlac, wav), "no/such/out.flac", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_NE(e.report.find("CreateEncodedFile"), std::string::npos) << e.report;
  }
}

}  // namespace
}  // namespace kmx2
