#pragma once
// DMF modules for tests, written from a few lines of C++.
//
//   using namespace kmx2::testing;
//   ModuleBuilder m;
//   m.SongName("TEST SONG").Tracks(2).Orders({0, 1, 0});      // order entries count from 0
//   m.AddPattern(64).Beat(4)                                  // rows, rows per beat
//       .Global(0, 1, 0x20)                                   // row, command, parameter
//       .Note(1, 0, 1, 49)                                    // track, row, instrument, note
//       .Put(2, 16, {.note = 61, .volume = 128, .noteEffect = 3, .noteParam = 8});
//   m.AddPattern(32);                                         // all rows empty
//   m.AddSample(Sample::Eight({0, 64, 127, 64, 0, -64, -127, -64}).Loop(0, 8));
//   m.AddSample(Sample::Sine16(1000, 50.0, 30000).Frequency(22050).Volume(200));
//   m.Save(folder / "SONG.DMF");                              // or m.Bytes()
//
// Cells and global commands are encoded the way a tracker stores them: an
// entry only where a row has data, runs of empty rows as repeat bytes (up to
// MaxRepeat, 255 by default; MaxRepeat(0) writes an entry in every row).
//
// Damaged files:
//   m.Magic("RIFF");                              // wrong file tag
//   m.Chunks({"SEQU", "PATT", "SMPI", "SMPD"});   // a chunk missing, or reorder them
//   m.ExtraChunk("PATT", "JUNK", {1, 2, 3});      // a foreign chunk before PATT ("" = at the end)
//   m.SequLengthField(2054); m.PatternCountField(1025); m.TrackCountField(33);
//   m.SampleCountField(9);                        // header counts that lie
//   pattern.StoredTracks(9); pattern.RawData({0x80, 0x07, ...}); pattern.DataLengthField(7);
//   Sample::Eight({...}).Flags(0x84);             // raw flags: compressed, library
//   Sample::Eight({...}).LengthField(100000);     // a stored length beyond the data
//   m.CutAt(200);                                 // the file ends early
//   m.Patch(m.Layout().patternPos[0] + 2, {0x00, 0x02});  // arbitrary bytes
// Layout() tells where each piece lands in Bytes().
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kmx2::testing {

// The nine columns of a cell; zero means "nothing" in every column.
struct Cell {
  uint8_t instrument = 0;
  uint8_t note = 0;
  uint8_t volume = 0;
  uint8_t instrumentEffect = 0;
  uint8_t instrumentParam = 0;
  uint8_t noteEffect = 0;
  uint8_t noteParam = 0;
  uint8_t volumeEffect = 0;
  uint8_t volumeParam = 0;

  bool Empty() const;
  bool operator==(const Cell&) const = default;
};

class PatternBuilder {
 public:
  explicit PatternBuilder(uint16_t rows) : rows_(rows) {}

  PatternBuilder& Beat(uint8_t rowsPerBeat);            // high nibble of header byte 1
  PatternBuilder& HeaderByte1(uint8_t value);           // the whole byte, low nibble too
  PatternBuilder& Global(uint16_t row, uint8_t command, uint8_t parameter = 0);
  PatternBuilder& Put(int track, uint16_t row, const Cell& cell);
  PatternBuilder& Note(int track, uint16_t row, uint8_t instrument, uint8_t note,
                       uint8_t volume = 0);
  // Damage and unusual encodings.
  PatternBuilder& StoredTracks(int count);              // default: the module's track count
  PatternBuilder& MaxRepeat(int maxRepeat);             // 0..255
  PatternBuilder& RawData(std::vector<uint8_t> trackData);  // written instead of the encoding
  PatternBuilder& DataLengthField(uint32_t length);     // default: the data's real length

  uint16_t rows() const { return rows_; }
  // Header (8 bytes) and track data, for a module of `moduleTracks` tracks.
  std::vector<uint8_t> Encode(int moduleTracks) const;

 private:
  std::vector<uint8_t> EncodeTrackData(int storedTracks) const;

  uint16_t rows_;
  uint8_t headerByte1_ = 0x40;  // 4 rows per beat
  std::map<uint16_t, std::pair<uint8_t, uint8_t>> globals_;
  std::map<std::pair<int, uint16_t>, Cell> cells_;  // (track, row)
  std::optional<int> storedTracks_;
  int maxRepeat_ = 255;
  std::optional<std::vector<uint8_t>> rawData_;
  std::optional<uint32_t> dataLengthField_;
};

// One sample: its points (8-bit values are kept in the low byte's range) and
// the record fields. Setters chain: Sample::Eight({...}).Loop(0, 4).Volume(64).
struct Sample {
  static Sample Eight(std::vector<int8_t> points);
  static Sample Sixteen(std::vector<int16_t> points);
  // Generated waves: point i is Round(amplitude * wave(i / period)).
  static Sample Sine8(int32_t length, double period, int amplitude = 127);
  static Sample Sine16(int32_t length, double period, int amplitude = 32767);
  static Sample Square8(int32_t length, double period, int amplitude = 127);
  static Sample Square16(int32_t length, double period, int amplitude = 32767);
  // Any wave: fn(i) gives point i (clipped to the sample's range).
  static Sample Generated8(int32_t length, const std::function<int(int32_t)>& fn);
  static Sample Generated16(int32_t length, const std::function<int(int32_t)>& fn);

  Sample& Name(std::string text) { name = std::move(text); return *this; }
  Sample& Loop(int32_t start, int32_t end);  // sample-point indices as stored; sets flag 01h
  Sample& Frequency(uint16_t hz) { frequency = hz; return *this; }
  Sample& Volume(uint8_t v) { volume = v; return *this; }
  // Damage: the raw flags byte, the stored length, the data length in SMPD.
  Sample& Flags(uint8_t raw) { flagsField = raw; return *this; }
  Sample& LengthField(int32_t stored) { lengthField = stored; return *this; }
  Sample& DataLengthField(int32_t stored) { dataLengthField = stored; return *this; }

  uint8_t StoredFlags() const;
  std::vector<uint8_t> DataBytes() const;  // the SMPD data, little-endian points

  std::string name = "SAMPLE";
  bool sixteenBit = false;
  std::vector<int16_t> points;
  bool looped = false;
  int32_t loopStart = 0;
  int32_t loopEnd = 0;
  uint16_t frequency = 8363;
  uint8_t volume = 255;
  std::optional<uint8_t> flagsField;
  std::optional<int32_t> lengthField;
  std::optional<int32_t> dataLengthField;
};

// Where the pieces of Bytes() lie (file positions).
struct ModuleLayout {
  std::map<std::string, size_t> chunk;  // tag -> position of the tag
  std::vector<size_t> patternPos;       // [k] for pattern k counted from 0: its header
  std::vector<size_t> sampleRecord;     // [k]: the record's name-length byte in SMPI
  std::vector<size_t> sampleData;       // [k]: the first data byte in SMPD
  size_t size = 0;                      // before CutAt
};

class ModuleBuilder {
 public:
  ModuleBuilder& Version(uint8_t version) { version_ = version; return *this; }
  ModuleBuilder& SongName(const std::string& name);  // raw bytes, up to 30; longer is cut
  ModuleBuilder& Composer(const std::string& name);  // the second text field (20 bytes)
  ModuleBuilder& Message(std::string text);   // the CMSG text
  ModuleBuilder& Tracks(int count) { tracks_ = count; return *this; }  // default 4
  // Pattern numbers from 0; default: every pattern once, in the order added.
  ModuleBuilder& Orders(std::vector<uint16_t> orders) { orders_ = std::move(orders); return *this; }

  // Patterns are numbered from 0 in the order they are added. The reference
  // stays valid while more patterns are added.
  PatternBuilder& AddPattern(uint16_t rows);
  PatternBuilder& pattern(size_t index) { return patterns_.at(index); }
  size_t patternCount() const { return patterns_.size(); }
  // Samples are numbered from 1 (as instruments name them); returns the number.
  int AddSample(Sample sample);

  // Damage.
  ModuleBuilder& Magic(std::string fourChars);
  ModuleBuilder& Chunks(std::vector<std::string> tags);  // which chunks, in which order
  ModuleBuilder& ExtraChunk(std::string before, std::string tag, std::vector<uint8_t> body);
  ModuleBuilder& SequLengthField(uint32_t length);
  ModuleBuilder& PatternCountField(uint16_t count);
  ModuleBuilder& TrackCountField(uint8_t count);
  ModuleBuilder& SampleCountField(uint8_t count);
  ModuleBuilder& CutAt(size_t size);  // the file ends after `size` bytes
  ModuleBuilder& Patch(size_t offset, std::vector<uint8_t> bytes);  // applied last

  std::vector<uint8_t> Bytes() const;
  ModuleLayout Layout() const;
  // Writes Bytes() to the host path; returns the path.
  std::filesystem::path Save(const std::filesystem::path& path) const;

 private:
  std::vector<uint8_t> Build(ModuleLayout* layout) const;

  uint8_t version_ = 8;
  std::vector<uint8_t> songName_ = std::vector<uint8_t>(30, 0);
  std::vector<uint8_t> composer_ = std::vector<uint8_t>(20, 0);
  std::string message_ = "made by the module builder";
  int tracks_ = 4;
  std::optional<std::vector<uint16_t>> orders_;
  std::deque<PatternBuilder> patterns_;
  std::vector<Sample> samples_;

  std::string magic_ = "DDMF";
  std::vector<std::string> chunkOrder_ = {"CMSG", "SEQU", "PATT", "SMPI", "SMPD"};
  std::vector<std::pair<std::string, std::pair<std::string, std::vector<uint8_t>>>> extraChunks_;
  std::optional<uint32_t> sequLengthField_;
  std::optional<uint16_t> patternCountField_;
  std::optional<uint8_t> trackCountField_;
  std::optional<uint8_t> sampleCountField_;
  std::optional<size_t> cutAt_;
  std::vector<std::pair<size_t, std::vector<uint8_t>>> patches_;
};

}  // namespace kmx2::testing
