// The other formats and the streams, through the real binary: a FLAC render
// decodes to the WAV render's samples, "-" streams the very WAV file to
// standard output and nothing else, a named pipe is written without a file
// beside it, a terminal as standard output is refused, and an interrupted
// FLAC render resumes to the same samples with no working file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/environment.h"
#include "e2e/process.h"
#include "e2e/steady_song.h"
#include "support/module_builder.h"
#include "support/pty_runner.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

ModuleBuilder Song(size_t orders = 12) { return SteadySong("STREAMED", 3, orders); }

// The samples of a WAV file as libsndfile reads them (16-bit values; an
// 8-bit sample b as (b - 128) x 256), or of an encoded file.
struct Decoded {
  SF_INFO info{};
  std::vector<int16_t> samples;
  std::string title, software;
};

Decoded Decode(const fs::path& path) {
  Decoded d;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &d.info);
  if (file == nullptr) return d;
  d.samples.resize(static_cast<size_t>(d.info.frames * d.info.channels));
  d.samples.resize(static_cast<size_t>(sf_read_short(file, d.samples.data(), static_cast<sf_count_t>(d.samples.size()))));
  const char* title = sf_get_string(file, SF_STR_TITLE);
  const char* software = sf_get_string(file, SF_STR_SOFTWARE);
  d.title = title ? title : "";
  d.software = software ? software : "";
  sf_close(file);
  return d;
}

class OutputStreams : public ::testing::Test {
 protected:
  void SetUp() override { Song().Save(dir / "SONG.DMF"); }
  std::vector<std::string> Entries() const { return folder.Entries(); }
  TempFolder folder;
  const fs::path dir = folder.path();
};

TEST_F(OutputStreams, FlacDecodesToTheWavRendersSamplesInEveryForm) {
  for (const std::vector<std::string>& form : {std::vector<std::string>{}, {"/8BIT", "/MONO"}, {"/HZ=22050", "/8BIT"}}) {
    std::vector<std::string> wavArgs{"/BATCH", "SONG.DMF", "SONG.WAV"}, flacArgs{"/BATCH", "SONG.DMF", "SONG.FLAC"};
    wavArgs.insert(wavArgs.end(), form.begin(), form.end());
    flacArgs.insert(flacArgs.end(), form.begin(), form.end());
    ASSERT_EQ(RunKmx2(wavArgs, dir).exitCode, 0);
    const Outcome o = RunKmx2(flacArgs, dir);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"SONG.DMF", "SONG.FLAC", "SONG.WAV"})) << "a working file was left";
    const Decoded wav = Decode(dir / "SONG.WAV"), flac = Decode(dir / "SONG.FLAC");
    ASSERT_GT(wav.samples.size(), 100000u);
    EXPECT_TRUE(wav.samples == flac.samples) << "the FLAC file's samples differ";
    EXPECT_EQ(flac.info.samplerate, wav.info.samplerate);
    EXPECT_EQ(flac.info.channels, wav.info.channels);
    EXPECT_EQ(flac.title, "STREAMED");
    EXPECT_EQ(flac.software.rfind("KMX2 ", 0), 0u) << flac.software;
    fs::remove(dir / "SONG.WAV");
    fs::remove(dir / "SONG.FLAC");
  }
}

TEST_F(OutputStreams, StandardOutputCarriesTheWavFileAndNothingElse) {
  ASSERT_EQ(RunKmx2({"/BATCH", "SONG.DMF"}, dir).exitCode, 0);
  const std::string wav = ReadFile(dir / "SONG.WAV");
  fs::remove(dir / "SONG.WAV");
  const Outcome o = RunKmx2({"/BATCH", "SONG.DMF", "-"}, dir);
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_TRUE(o.out == wav) << "standard output is not the WAV file (" << o.out.size() << " bytes)";
  EXPECT_NE(o.err.find("Finished \"-\""), std::string::npos) << o.err;
  EXPECT_EQ(Entries(), std::vector<std::string>{"SONG.DMF"});

  // The same as FLAC: the stream decodes to the same samples.
  const Outcome flac = RunKmx2({"/BATCH", "/FORMAT=flac", "SONG.DMF", "/dev/stdout"}, dir);
  ASSERT_EQ(flac.exitCode, 0) << flac.err;
  EXPECT_EQ(flac.out.substr(0, 4), "fLaC");
  { std::ofstream(dir / "streamed.flac", std::ios::binary) << flac.out; }
  { std::ofstream(dir / "rendered.wav", std::ios::binary) << wav; }
  EXPECT_TRUE(Decode(dir / "streamed.flac").samples == Decode(dir / "rendered.wav").samples);
}

TEST_F(OutputStreams, ANamedPipeIsWrittenAsAStreamWithNoFileBesideIt) {
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    close(fd);
  });
  const Outcome o = RunKmx2({"/BATCH", "/FORMAT=ogg", "SONG.DMF", "pipe"}, dir);
  // Should the run have failed before it wrote, the reader still waits for a writer.
  close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(received.substr(0, 4), "OggS");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"SONG.DMF", "pipe"}));
  { std::ofstream(dir / "got.ogg", std::ios::binary) << received; }
  const Decoded ogg = Decode(dir / "got.ogg");
  EXPECT_EQ(ogg.title, "STREAMED");
  EXPECT_GT(ogg.info.frames, 100000);
}

TEST_F(OutputStreams, ATerminalAsStandardOutputIsRefused) {
  const ScopedEnvironment english{{"LC_ALL", "C"}};
  kmx2::testing::PtySession pty;
  ASSERT_TRUE(pty.StartProgram({KMX2_BINARY, "/BATCH", "SONG.DMF", "-"}, dir.string()));
  ASSERT_TRUE(pty.WaitForExit(20.0));
  EXPECT_EQ(pty.exitCode(), 1);
  EXPECT_NE(pty.VisibleOutput().find("Standard output is a terminal"), std::string::npos) << pty.VisibleOutput();
  EXPECT_EQ(Entries(), std::vector<std::string>{"SONG.DMF"});
}

TEST_F(OutputStreams, OpusAtAnotherRateIsRefusedAtTheStart) {
  const ScopedEnvironment english{{"LC_ALL", "C"}};
  const Outcome o = RunKmx2({"/BATCH", "SONG.DMF", "SONG.opus"}, dir);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("Opus takes only 8000, 12000, 16000, 24000 or 48000 Hz: try /HZ=48000"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(Entries(), std::vector<std::string>{"SONG.DMF"});
  const Outcome ok = RunKmx2({"/BATCH", "/HZ=48000", "SONG.DMF", "SONG.opus"}, dir);
  ASSERT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(Decode(dir / "SONG.opus").info.samplerate, 48000);
}

TEST_F(OutputStreams, AnInterruptedFlacRenderResumesToTheSameSamples) {
  ASSERT_EQ(RunKmx2({"/BATCH", "SONG.DMF", "REF.WAV"}, dir).exitCode, 0);
  const Decoded reference = Decode(dir / "REF.WAV");
  fs::remove(dir / "REF.WAV");
  // Esc and "1" at once: the state file holds the first rows.
  const Outcome stop = RunKmx2({"/BATCH", "SONG.DMF", "OUT.FLAC", "/QUALITY=3"}, dir, "\x1b" "1");
  ASSERT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"SONG.DMF", "SONG.KMX"})) << "a working file was left";
  const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, dir);
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"OUT.FLAC", "SONG.DMF"}));
  const Decoded flac = Decode(dir / "OUT.FLAC");
  EXPECT_TRUE(flac.samples == reference.samples) << "the resumed FLAC file's samples differ";
  EXPECT_EQ(flac.title, "STREAMED");
}

// /STEMS with FLAC: each stem is encoded into its own file of the stem's
// samples, titled with its track; interrupted, the stems' working files
// wait beside the state file, and the resume finishes them all.
TEST_F(OutputStreams, FlacStemsDecodeToTheWavStemsAndResume) {
  ASSERT_EQ(RunKmx2({"/BATCH", "/STEMS", "SONG.DMF", "REF.WAV"}, dir).exitCode, 0);
  const std::vector<std::string> stems = {"OUT.01.FLAC", "OUT.02.FLAC", "OUT.03.FLAC", "OUT.FLAC"};
  std::vector<Decoded> reference;
  for (const char* name : {"REF.01.WAV", "REF.02.WAV", "REF.03.WAV", "REF.WAV"}) {
    reference.push_back(Decode(dir / name));
    fs::remove(dir / name);
  }
  const auto expectStems = [&] {
    std::vector<std::string> all = stems;
    all.push_back("SONG.DMF");
    EXPECT_EQ(Entries(), all) << "no working file is left";
    for (size_t i = 0; i < stems.size(); ++i) {
      const Decoded flac = Decode(dir / stems[i]);
      EXPECT_TRUE(flac.samples == reference[i].samples) << stems[i] << "'s samples differ";
      EXPECT_EQ(flac.title, i < 3 ? "STREAMED (Spur " + std::to_string(i + 1) + ")" : std::string("STREAMED"));
      fs::remove(dir / stems[i]);
    }
  };
  const Outcome whole = RunKmx2({"/BATCH", "/STEMS", "SONG.DMF", "OUT.FLAC"}, dir);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  expectStems();

  const Outcome stop = RunKmx2({"/BATCH", "/STEMS", "SONG.DMF", "OUT.FLAC"}, dir, "\x1b" "1");
  ASSERT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(Entries().size(), 2u + 3u) << "the state file and a working file per stem";
  const Outcome resumed = RunKmx2({"/BATCH", "/C:SONG.KMX"}, dir);
  ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
  expectStems();
}

}  // namespace
}  // namespace kmx2::e2e
