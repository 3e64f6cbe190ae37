#include "module/dmf_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "common/byte_order.h"
#include "module/file_kind.h"
#include "platform/dos_file.h"

namespace kmx2 {
namespace {

constexpr const char* kWhere = "LoadModule";

// The loader's file with the few reads it needs. Every seek and read that
// fails (a read past the end of a cut-off file among them) is a run-time error.
class LoaderFile {
 public:
  explicit LoaderFile(DosFile& file) : file_(file) {}

  uint8_t Read8() {
    uint8_t b;
    file_.Read(&b, 1, kWhere);
    return b;
  }
  uint16_t Read16() {
    uint8_t b[2];
    file_.Read(b, 2, kWhere);
    return LoadU16(b);
  }
  uint32_t Read32() {
    uint8_t b[4];
    file_.Read(b, 4, kWhere);
    return LoadU32(b);
  }
  void Read(void* to, size_t count) { file_.Read(to, count, kWhere); }
  int32_t Position() const { return file_.Position(kWhere); }
  void SeekTo(int32_t pos) { file_.Seek(pos, kWhere); }
  // Lengths are unsigned. A target beyond what a file position can hold lies
  // past the end of any file: seek to the last position, so that the next
  // read fails as a read past the end does.
  void SkipForward(uint32_t count) {
    const int64_t target = int64_t{Position()} + count;
    SeekTo(target > INT32_MAX ? INT32_MAX : static_cast<int32_t>(target));
  }

 private:
  DosFile& file_;
};

// Ends the reading; ReadModule turns it into its verdict.
[[noreturn]] void Refuse(const std::string& title, const std::string& text, const std::string& note = "") {
  throw LoadRefusal{title, text, note};
}

[[noreturn]] void RefuseChunk(const char* tag, const std::string& reason, const std::string& note = "") {
  Refuse(TrIn("loader", "Error:"), Tr("Error in DDMF: %1 --> %2", {tag, reason}), note);
}

// The version question stops the reading at the header.
struct UnknownVersion {};

// Reads the next 4 bytes; unless they are `tag`: "Fehler in DDMF: " + tag +
// " --> " + the bytes read.
void ExpectTag(DosFile& file, const char* tag) {
  char found[4];
  file.Read(found, 4, kWhere);
  if (std::memcmp(found, tag, 4) != 0) RefuseChunk(tag, std::string(found, 4));
}

// What a file without the DDMF tag appears to be, from its first bytes.
std::string ForeignNote(const std::string& name, DosFile& file) {
  const int32_t size = file.Size(kWhere);
  std::vector<uint8_t> head(std::min<size_t>(static_cast<size_t>(size), kFileKindHeadBytes));
  file.Seek(0, kWhere);
  file.Read(head.data(), head.size(), kWhere);
  return ForeignFileNote(name, head.data(), head.size());
}

std::string Count(uint32_t n, const char* what) { return std::to_string(n) + " " + what; }

void ReadHeader(SongModel& song, DosFile& file, LoaderFile& in, const std::string& moduleName,
                bool acceptAnyVersion) {
  // An empty file is no module: said so, not a failed read.
  if (file.Size(kWhere) == 0) Refuse(Tr("Error:"), Tr("File \"%1\" is empty: no DMF module!", {moduleName}));
  char found[4];
  file.Read(found, 4, kWhere);
  if (std::memcmp(found, "DDMF", 4) != 0) {
    RefuseChunk("DDMF", std::string(found, 4), ForeignNote(moduleName, file));
  }
  const uint8_t version = in.Read8();
  if (version != kKnownDmfVersion && !acceptAnyVersion) throw UnknownVersion{};
  in.SeekTo(13);
  char name[30];
  in.Read(name, sizeof name);
  song.songName.assign(name, strnlen(name, sizeof name));
}

void ReadOrders(SongModel& song, DosFile& file, LoaderFile& in) {
  ExpectTag(file, "SEQU");
  const uint32_t length = in.Read32();
  // 4 bytes of loop points, then the entries: at least none, at most 1024.
  if (length < 4 || length > 4 + 2 * kMaxOrders) RefuseChunk("SEQU", "length " + std::to_string(length));
  in.SkipForward(4);
  uint8_t raw[2 * kMaxOrders];
  in.Read(raw, length - 4);  // an odd last byte is read and not used
  song.orderCount = static_cast<uint16_t>((length - 4) / 2);
  for (int k = 1; k <= song.orderCount; ++k)
    song.orders[k] = LoadU16(raw + 2 * k - 2);
}

void ReadPatterns(SongModel& song, DosFile& file, LoaderFile& in) {
  ExpectTag(file, "PATT");
  in.SkipForward(4);
  const uint16_t patternCount = in.Read16();
  const uint8_t trackCount = in.Read8();
  if (patternCount > kMaxPatterns) RefuseChunk("PATT", Count(patternCount, "patterns"));
  if (trackCount > kMaxTracks) RefuseChunk("PATT", Count(trackCount, "tracks"));
  for (int k = 1; k <= song.orderCount; ++k) {
    if (song.orders[k] >= patternCount) {
      // Patterns count from 1 here, as everywhere in the program.
      RefuseChunk("SEQU",
                  "order " + std::to_string(k) + ": pattern " + std::to_string(song.orders[k] + 1) +
                      " of " + std::to_string(patternCount));
    }
  }
  song.patternCount = patternCount;
  song.trackCount = trackCount;
  song.maxRows = 0;
  for (int k = 1; k <= patternCount; ++k) {
    song.patternPos[k] = in.Position();
    const uint8_t storedTracks = in.Read8();
    in.SkipForward(1);
    const uint16_t rows = in.Read16();
    const std::string pattern = "pattern " + std::to_string(k) + ": ";
    if (storedTracks > trackCount) RefuseChunk("PATT", pattern + Count(storedTracks, "tracks"));
    if (rows == 0 || rows > kMaxRows) RefuseChunk("PATT", pattern + Count(rows, "rows"));
    if (rows > song.maxRows) song.maxRows = rows;
    in.SkipForward(in.Read32());
  }
}

void ReadSampleRecords(SongModel& song, DosFile& file, LoaderFile& in) {
  ExpectTag(file, "SMPI");
  in.SkipForward(4);
  song.sampleCount = in.Read8();
  for (int k = 1; k <= song.sampleCount; ++k) {
    SampleInfo& s = song.samples[k];
    in.SkipForward(in.Read8());
    s.length = static_cast<int32_t>(in.Read32());
    s.loopStart = static_cast<int32_t>(in.Read32());
    s.loopEnd = static_cast<int32_t>(in.Read32());
    s.frequency = in.Read16();
    s.volume = in.Read8();
    const uint8_t flags = in.Read8();
    in.SkipForward(14);
    // A loop that ends where it starts (or before) cannot be played: the
    // sample plays once instead.
    s.looped = (flags & 0x01) != 0 && s.loopEnd > s.loopStart;
    s.sixteenBit = (flags & 0x02) != 0;
    if (s.sixteenBit) s.length /= 2;
    if (flags & 0x0C) {
      Refuse(Tr("Problem:"), Tr("Compressed samples cannot be used!"));
    }
    if (flags & 0x80) {
      Refuse(Tr("Problem:"), Tr("Samples in libraries cannot be used!"));
    }
  }
}

void ReadSampleData(SongModel& song, DosFile& file, LoaderFile& in) {
  ExpectTag(file, "SMPD");
  in.SkipForward(4);
  for (int k = 1; k <= song.sampleCount; ++k) {
    const uint32_t length = in.Read32();
    song.samples[k].dataPos = in.Position();
    in.SkipForward(length);
  }
}

}  // namespace

LoadVerdict ReadModule(SongModel& song, const std::string& dosName, bool acceptAnyVersion, DosFile* opened) {
  DosFile file;
  file.Open(dosName, DosFile::Mode::kRead, kWhere);
  LoaderFile in(file);
  song = SongModel{};
  LoadVerdict verdict;
  try {
    ReadHeader(song, file, in, dosName, acceptAnyVersion);
    in.SeekTo(66);
    ExpectTag(file, "CMSG");
    in.SkipForward(in.Read32());
    ReadOrders(song, file, in);
    ReadPatterns(song, file, in);
    ReadSampleRecords(song, file, in);
    ReadSampleData(song, file, in);
  } catch (const LoadRefusal& refusal) {
    verdict = {LoadVerdict::kRefused, refusal};
  } catch (const UnknownVersion&) {
    verdict = {LoadVerdict::kUnknownVersion, {}};
  }
  if (opened != nullptr && verdict.kind == LoadVerdict::kLoaded) {
    *opened = std::move(file);
    return verdict;
  }
  file.Close(kWhere);
  return verdict;
}

}  // namespace kmx2
