// Errors in words: a run-time error names what failed beside its number, and
// a file of another kind given as the module says what it appears to be.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/module_load.h"
#include "control/run.h"
#include "module/file_kind.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2 {
namespace {

using testing::FakeHost;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;

TEST(RuntimeErrorWords, EveryReportNamesTheFailureInWords) {
  struct Case {
    int code;
    const char* where;
    // When it is empty the report leaves out the name and its colon, as in the Divide row.
    const char* subject;
    const char* report;
  };
  // The codes below 100 are Linux errno values and carry the system's own wording; those from 100
  // on are run-time errors with wording of their own.
  const Case cases[] = {
      {2, "CreateWavFile", "\"out/song.wav\"",
       "Runtime error 2 at CreateWavFile: \"out/song.wav\": No such file or directory."},
      {13, "CreateWavFile", "\"song.wav\"", "Runtime error 13 at CreateWavFile: \"song.wav\": Permission denied."},
      {30, "CreateWavFile", "\"song.wav\"", "Runtime error 30 at CreateWavFile: \"song.wav\": Read-only file system."},
      {28, "WriteBlock", "\"song.wav\"", "Runtime error 28 at WriteBlock: \"song.wav\": No space left on device."},
      {100, "ReadModuleByte", "\"song.dmf\"", "Runtime error 100 at ReadModuleByte: \"song.dmf\": the file ended early."},
      {200, "Divide", "", "Runtime error 200 at Divide: division by zero."},
      {203, "AllocateMemory", "", "Runtime error 203 at AllocateMemory: out of memory."},
      {205, "Multiply", "", "Runtime error 205 at Multiply: floating-point overflow."},
      {207, "Trunc", "", "Runtime error 207 at Trunc: invalid floating-point operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    try {
      // Has to leave by throwing ProgramExit; coming back to the next line is a failure in itself.
      RaiseRuntimeError(c.code, c.where, c.subject);
      ADD_FAILURE() << "no exit";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, c.code);  // the exit code stays the number
      EXPECT_EQ(e.report, c.report);
    }
  }
}

// A file head of `size` zero bytes with the tag at offset `at`. strlen measures the tag, so it
// cannot contain a zero byte, and `at` plus its length must not exceed `size`: Head(1082, 1080,
// "M.") just fits.
Bytes Head(size_t size, size_t at, const char* tag) {
  Bytes b(size, 0);
  std::memcpy(b.data() + at, tag, std::strlen(tag));
  return b;
}

TEST(ForeignFileKind, ATaggedFileOfAnotherKindIsNamed) {
  // RIFF is only a container. The four letters at offset 8 tell a WAV file from others, so both
  // heads start alike and differ there.
  Bytes wav = Head(44, 0, "RIFF");
  std::memcpy(wav.data() + 8, "WAVE", 4);
  Bytes riffAvi = Head(44, 0, "RIFF");
  std::memcpy(riffAvi.data() + 8, "AVI ", 4);
  struct Case {
    const char* name;
    Bytes head;
    const char* kind;
  };
  // An empty kind means that no guess is made. The MOD tag takes the bytes 1080 to 1083, so a head
  // of 1082 bytes ends inside it and must not match. Text may hold tabs, line ends and UTF-8
  // letters, and a letter cut by the end of the head still counts. Zero bytes after the words, or
  // a lead byte without its continuation, rule text out.
  const Case cases[] = {
      {"WAV", wav, "a WAV file"},
      {"XM", Head(60, 0, "Extended Module: "), "an XM module"},
      {"IT", Head(200, 0, "IMPM"), "an IT module"},
      {"S3M", Head(100, 44, "SCRM"), "an S3M module"},
      {"MOD M.K.", Head(1084, 1080, "M.K."), "a MOD module"},
      {"MOD 8CHN", Head(1084, 1080, "8CHN"), "a MOD module"},
      {"MOD 16CH", Head(1084, 1080, "16CH"), "a MOD module"},
      {"state file", Head(44, 0, "KMXD"), "a KMX state file (continue it with /C:)"},
      {"a RIFF that is no WAV", riffAvi, ""},
      {"a MOD tag beyond a short file", Head(1082, 1080, "M."), ""},
      {"bytes after the text", Head(20, 0, "hello world"), ""},
      {"MP3 with an ID3 tag", Head(100, 0, "ID3\x03"), "an MP3 file (ID3 tag)"},
      {"MP3 from its first frame", Head(100, 0, "\xFF\xFB\x90\x64"), "an MP3 file (MPEG audio frame)"},
      {"Ogg", Head(100, 0, "OggS"), "an Ogg file"},
      {"FLAC", Head(100, 0, "fLaC"), "a FLAC file"},
      {"text", Bytes{'#', ' ', 'K', 'M', '\n', 'G', 'r', 0xC3, 0xB6, 0xC3, 0x9F, 'e', '\t', '1', '\r', '\n'}, "a text file"},
      {"text cut inside a letter", Bytes{'a', 'b', 0xC3}, "a text file"},
      {"no UTF-8", Bytes{'a', 'b', 0xC3, 'c'}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ForeignFileKind(c.head.data(), c.head.size()), c.kind);
  }
}

// The loader's own texts and exit code stay; the note follows on standard
// error. In batch mode as on a terminal.
TEST(ForeignFileKind, TheLoaderSaysWhatTheFileAppearsToBe) {
  TempFolder folder;
  Bytes wav = Head(2000, 0, "RIFF");
  std::memcpy(wav.data() + 8, "WAVE", 4);
  TempFolder::Write("take.wav", wav);
  // The zero bytes after the words keep this from passing as a text file, so the loader has no
  // kind to name for it.
  TempFolder::Write("notes.txt", Head(2000, 0, "some notes"));
  for (bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "batch");
    // A new host in each round, so the messages and error lines counted below come from this load
    // alone.
    FakeHost host;
    host.terminal = interactive;
    host.AddKey(13);  // for the message box
    auto run = std::make_unique<kmx2::Run>(host);
    run->settings.interactive = interactive;
    try {
      LoadModule(*run, "take.wav");
      ADD_FAILURE() << "loaded";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 1);
    }
    // Fatal, because the next line reads the first element.
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0], "Fehler: Fehler in DDMF: DDMF --> RIFF");
    // The note; off a terminal the end line follows it there.
    ASSERT_EQ(host.errorLines.size(), interactive ? 1u : 2u);
    if (!interactive) {
      EXPECT_EQ(host.errorLines[1], "KMX2 abgebrochen.");
    }
    EXPECT_EQ(host.errorLines[0], "\"take.wav\" appears to be a WAV file; KMX2 reads only DMF modules.");
  }
  FakeHost host;
  host.terminal = false;
  auto run = std::make_unique<kmx2::Run>(host);
  run->settings.interactive = false;
  EXPECT_THROW(LoadModule(*run, "notes.txt"), ProgramExit);
  // Comparing the whole list shows that the end line stands alone, with no note before it.
  EXPECT_EQ(host.errorLines, std::vector<std::string>{"KMX2 abgebrochen."}) << "no guess for an unknown kind";
  // Unlike notes.txt this is text to its last byte, so the same batch load now does give the note.
  TempFolder::Write("readme.txt", Bytes{'#', ' ', 'K', 'M', 'X', '2', '\n'});
  // The host is shared with the load before, whose end line would otherwise still be at index 0.
  host.errorLines.clear();
  EXPECT_THROW(LoadModule(*run, "readme.txt"), ProgramExit);
  ASSERT_FALSE(host.errorLines.empty());
  EXPECT_EQ(host.errorLines[0], "\"readme.txt\" appears to be a text file; KMX2 reads only DMF modules.");
}

}  // namespace
}  // namespace kmx2
