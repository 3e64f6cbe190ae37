// The real binary, run as a user or a script would: usage errors, refusals,
// batch renders of built modules, exit codes and the files left behind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "e2e/process.h"
#include "support/module_builder.h"

namespace kmx2::e2e {
namespace {

using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

// A short song: two patterns of 8 rows, a looped 16-bit and an unlooped
// 8-bit sample on two tracks.
ModuleBuilder SmallSong() {
  ModuleBuilder m;
  m.Tracks(2);
  m.AddSample(Sample::Sine16(2000, 40.0, 20000).Loop(100, 2000));
  m.AddSample(Sample::Square8(3000, 25.0, 100));
  auto& p = m.AddPattern(8);
  p.Note(1, 0, 1, 37).Note(2, 2, 2, 40, 200).Note(1, 4, 0, 41);
  m.AddPattern(8).Note(2, 0, 2, 30).Put(1, 3, {.note = 255});
  m.Orders({0, 1});
  return m;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(Kmx2Binary, WithoutAModuleNameItAsksForParameters) {
  TempFolder folder;
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"/MONO"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    const Outcome o = RunKmx2(args, folder.path());
    EXPECT_EQ(o.exitCode, 1);
    // On standard error, before the hint.
    EXPECT_EQ(o.err.find("Bitte Parameter angeben!\n"), 0u) << o.err;
    EXPECT_NE(o.err.find("Try 'kmx2 --help'."), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_TRUE(folder.Entries().empty());
  }
}

TEST(Kmx2Binary, AMissingModuleInBatchModeIsRefusedWithItsReason) {
  TempFolder folder;
  const Outcome o = RunKmx2({"/BATCH", "nosuch"}, folder.path());
  EXPECT_EQ(o.exitCode, 1);
  // The reason, then the end line, both on standard error.
  EXPECT_EQ(o.err, "Error: File \"nosuch.dmf\" not found!\nKMX2 aborted.\n");
  EXPECT_TRUE(o.out.empty()) << o.out;
  EXPECT_EQ(o.out.find("\x1b"), std::string::npos) << "no screen codes when the output is not a terminal";
  EXPECT_TRUE(folder.Entries().empty());
}

TEST(Kmx2Binary, HelpAndVersionEndWithZero) {
  TempFolder folder;
  for (const char* arg : {"--help", "-h", "/?", "-?", "--version"}) {
    SCOPED_TRACE(arg);
    const Outcome o = RunKmx2({arg}, folder.path());
    EXPECT_EQ(o.exitCode, 0);
    const bool version = std::string(arg) == "--version";
    EXPECT_EQ(o.out.rfind(version ? "KMX2 " : "Usage: kmx2 ", 0), 0u) << o.out;
    EXPECT_TRUE(o.err.empty()) << o.err;
  }
}

TEST(Kmx2Binary, ABatchRenderWritesOneFinishedWavFile) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "song.dmf");
  const Outcome o = RunKmx2({"/BATCH", "song"}, folder.path());
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;

  // The module's base name as typed, in the current folder.
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"song.dmf", "song.wav"}));
  const std::string wav = ReadFile(folder.path() / "song.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);      // data bytes
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);        // the RIFF size
  EXPECT_GT(wav.size() - 44, 16u * 4u * 5000u);   // 16 rows of about 5345 stereo frames
  EXPECT_EQ((wav.size() - 44) % 4, 0u);
}

TEST(Kmx2Binary, OptionsShapeTheOutputFormat) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  const Outcome o = RunKmx2({"song", "out", "-batch", "/MONO", "/8BIT", "/HZ=11025"}, folder.path());
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  const std::string wav = ReadFile(folder.path() / "out.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav[22], 1);                      // one channel
  EXPECT_EQ(Le32(wav, 24), 11025u);           // sample rate
  EXPECT_EQ(wav[34], 8);                      // bits per sample
  // 16 rows of Round(11025 / 33 * 4) = 1336 frames, one byte each.
  EXPECT_EQ(wav.size() - 44, 16u * 1336u);
}

TEST(Kmx2Binary, NamesWithUmlautsStayLettersOnDiskAndInMessages) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "m\xC3\xBCsikst\xC3\xBC" "ck.dmf");  // müsikstück.dmf
  const Outcome o = RunKmx2({"/BATCH", "m\xC3\xBCsikst\xC3\xBC" "ck.dmf"}, folder.path());
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  // The whole base name, its letters as they are: müsikstück.wav in UTF-8.
  EXPECT_TRUE(fs::exists(folder.path() / "m\xC3\xBCsikst\xC3\xBC" "ck.wav"))
      << ::testing::PrintToString(folder.Entries());

  const Outcome missing = RunKmx2({"/BATCH", "l\xC3\xA4rm"}, folder.path());  // lärm
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Error: File \"l\xC3\xA4rm.dmf\" not found!"), std::string::npos) << missing.err;
}

TEST(Kmx2Binary, AnExistingTargetIsOverwrittenInBatchMode) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  {
    std::ofstream old(folder.path() / "SONG.WAV");
    old.write("RIFF\x04\0\0\0WAVE", 12);  // an earlier render's file
  }
  const Outcome o = RunKmx2({"/BATCH", "SONG"}, folder.path());
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(ReadFile(folder.path() / "SONG.WAV").substr(0, 4), "RIFF");
}

TEST(Kmx2Binary, ATargetThatCannotBeCreatedIsARuntimeError) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  const Outcome o = RunKmx2({"/BATCH", "SONG", "nodir/out"}, folder.path());
  EXPECT_EQ(o.exitCode, 2) << o.out << o.err;  // ENOENT
  EXPECT_NE(o.err.find("Runtime error 2 at "), std::string::npos) << o.err;
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"SONG.DMF"}));
}

// Blocks are written behind the mixing: a write that fails must still end
// the run with its error, never with success.
TEST(Kmx2Binary, AFailedWriteOfTheWavIsARuntimeError) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  // The child inherits a file-size limit of 100000 bytes, and with the
  // signal ignored a write past it fails with EFBIG.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limit = before;
  limit.rlim_cur = 100000;
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Outcome o = RunKmx2({"/BATCH", "SONG", "OUT"}, folder.path());
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(o.exitCode, EFBIG) << o.out << o.err;
  EXPECT_NE(o.err.find("Runtime error 27 at WriteBlock: \"OUT.WAV\": File too large."), std::string::npos) << o.err;
  EXPECT_LE(fs::file_size(folder.path() / "OUT.WAV"), 100000u);
}

TEST(Kmx2Binary, TheModuleIsNeverItsOwnTarget) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  const std::string before = ReadFile(folder.path() / "SONG.DMF");
  const Outcome o = RunKmx2({"/BATCH", "song", "song.dmf"}, folder.path());
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_GT(o.err.find("KMX2 aborted."), o.err.find("Error:")) << o.err;
  EXPECT_NE(o.err.find("Error:"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFile(folder.path() / "SONG.DMF"), before);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"SONG.DMF"}));
}

TEST(Kmx2Binary, ADamagedModuleIsRefusedAndLeavesNoTarget) {
  TempFolder folder;
  SmallSong().CutAt(100).Save(folder.path() / "SONG.DMF");
  const Outcome o = RunKmx2({"/BATCH", "SONG"}, folder.path());
  EXPECT_NE(o.exitCode, 0);
  EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"SONG.DMF"}));
}

TEST(Kmx2Binary, UnusableRateOrDecayTimeIsRefused) {
  TempFolder folder;
  SmallSong().Save(folder.path() / "SONG.DMF");
  struct Case { const char* option; const char* reason; };
  for (const Case& c : {Case{"/HZ=0", "Ung\xC3\xBCltige Samplerate \"0\""},
                       Case{"/SDECTIME=-5", "Ung\xC3\xBCltige Ausklingzeit \"-5\""},
                       Case{"/JOBS=0", "Ung\xC3\xBCltige Anzahl Jobs \"0\""}}) {
    SCOPED_TRACE(c.option);
    const Outcome o = RunKmx2({"/BATCH", "SONG", c.option}, folder.path());
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"SONG.DMF"}));
  }
}

// The songs in the shared folder are real music: they must render to a
// finished file whatever they contain.
TEST(Kmx2Binary, ARealSongRendersToAFinishedFile) {
  const fs::path song = fs::path(KMX2_SHARED_MODULES) / "34SOAPBU.DMF";
  if (!fs::exists(song)) GTEST_SKIP() << "no real songs at " << KMX2_SHARED_MODULES;
  TempFolder folder;
  fs::copy_file(song, folder.path() / "SOAP.DMF");
  const Outcome o = RunKmx2({"/BATCH", "SOAP", "/HZ=11025", "/MONO", "/8BIT"}, folder.path());
  ASSERT_EQ(o.exitCode, 0) << o.out << o.err;
  const std::string wav = ReadFile(folder.path() / "SOAP.WAV");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  EXPECT_GT(wav.size() - 44, 11025u * 60u);  // the song lasts well over a minute
}

}  // namespace
}  // namespace kmx2::e2e
