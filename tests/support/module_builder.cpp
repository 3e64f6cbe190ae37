/*
 * Turns a module described in memory into the bytes of a module file. The setters only record;
 * Build writes the header and then the chunks in their chosen order, asking each PatternBuilder
 * and Sample for its own bytes. Optional field values replace just the count, length or flags
 * written to the file, not the data beside them, so a test can produce a file that contradicts
 * itself. Build changes nothing in the builder, so Bytes, Layout and Save can be called repeatedly
 * and in any order.
 */
#include "support/module_builder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace kmx2::testing {
namespace {

void Put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
// The low byte goes first, so 0x1234 is written as 34 12. Put32 relies on this and sends its low
// half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v);
  Put16(out, v >> 16);
}
// Fills a short tag with spaces and cuts a long one, since the chunk offsets count on exactly four
// bytes.
void PutTag(std::vector<uint8_t>& out, const std::string& tag) {
  for (size_t i = 0; i < 4; ++i) Put8(out, i < tag.size() ? static_cast<uint8_t>(tag[i]) : ' ');
}
void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// The field keeps its size: shorter text is followed by zeros, longer text is cut, and text that
// fills the field has no terminating zero.
void SetField(std::vector<uint8_t>& field, const std::string& text) {
  std::fill(field.begin(), field.end(), 0);
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}
int Clip(int v, int lo, int hi) { return std::clamp(v, lo, hi); }

}  // namespace

bool Cell::Empty() const { return *this == Cell{}; }

// ---- patterns ----

PatternBuilder& PatternBuilder::Beat(uint8_t rowsPerBeat) {
  // The beat takes the upper four bits and leaves the lower four alone: Beat(4) turns 0x05 into
  // 0x45. Only values up to 15 fit.
  headerByte1_ = static_cast<uint8_t>((rowsPerBeat << 4) | (headerByte1_ & 0x0F));
  return *this;
}
PatternBuilder& PatternBuilder::HeaderByte1(uint8_t value) {
  headerByte1_ = value;
  return *this;
}
PatternBuilder& PatternBuilder::Global(uint16_t row, uint8_t command, uint8_t parameter) {
  // The command shares its byte with the repeat bit 0x80 and must stay clear of it. Command 0
  // counts as no entry, so its parameter is not written.
  if (command > 63) throw std::invalid_argument("global commands are 0..63");
  globals_[row] = {command, parameter};
  return *this;
}
PatternBuilder& PatternBuilder::Put(int track, uint16_t row, const Cell& cell) {
  // Number 0 is refused because EncodeTrackData uses it for the global stream, and the track count
  // has a single byte in the file.
  if (track < 1 || track > 255) throw std::invalid_argument("tracks are 1..255");
  cells_[{track, row}] = cell;
  return *this;
}
PatternBuilder& PatternBuilder::Note(int track, uint16_t row, uint8_t instrument, uint8_t note,
                                     uint8_t volume) {
  // Replaces the whole cell, so effects put on this row earlier are lost.
  return Put(track, row, {.instrument = instrument, .note = note, .volume = volume});
}
PatternBuilder& PatternBuilder::StoredTracks(int count) {
  storedTracks_ = count;
  return *this;
}
PatternBuilder& PatternBuilder::MaxRepeat(int maxRepeat) {
  // The repeat count is one byte, hence 255 at most. With 0 every row of every stream is written
  // out.
  maxRepeat_ = Clip(maxRepeat, 0, 255);
  return *this;
}
PatternBuilder& PatternBuilder::RawData(std::vector<uint8_t> trackData) {
  rawData_ = std::move(trackData);
  return *this;
}
PatternBuilder& PatternBuilder::DataLengthField(uint32_t length) {
  dataLengthField_ = length;
  return *this;
}

std::vector<uint8_t> PatternBuilder::EncodeTrackData(int storedTracks) const {
  // Stream 0 is the global track, streams 1..storedTracks the tracks.
  auto hasEntry = [&](int stream, int row) {
    if (stream == 0) {
      auto it = globals_.find(static_cast<uint16_t>(row));
      return it != globals_.end() && it->second.first != 0;
    }
    auto it = cells_.find({stream, static_cast<uint16_t>(row)});
    return it != cells_.end() && !it->second.Empty();
  };
  // The empty rows after `row` that a repeat byte can cover.
  auto emptyRun = [&](int stream, int row) {
    // The run stops at the next entry, at the pattern's last row or at the repeat limit, whichever
    // comes first.
    int run = 0;
    while (run < maxRepeat_ && row + 1 + run < rows_ && !hasEntry(stream, row + 1 + run)) ++run;
    return run;
  };

  std::vector<uint8_t> out;
  // For each stream, the rows still covered by its last entry. An entry on row 0 with the next on
  // row 4 has a repeat of 3 and sets the counter to 4; the decrement after each row brings it to 0
  // at the end of row 3, so row 4 is written.
  std::vector<int> counter(storedTracks + 1, 0);
  for (int row = 0; row < rows_; ++row) {
    for (int stream = 0; stream <= storedTracks; ++stream) {
      // Streams are interleaved row by row, and one that is still covered adds no byte at all. A
      // stream of 64 empty rows takes two bytes in total, 0x80 and 63.
      if (counter[stream] > 0) continue;
      const int repeat = emptyRun(stream, row);
      const uint8_t repeatBit = repeat > 0 ? 0x80 : 0x00;
      if (stream == 0) {
        auto it = globals_.find(static_cast<uint16_t>(row));
        const uint8_t command = it != globals_.end() ? it->second.first : 0;
        Put8(out, command | repeatBit);
        if (repeat > 0) Put8(out, repeat);
        if (command != 0) Put8(out, it->second.second);
      } else {
        Cell c;
        if (auto it = cells_.find({stream, static_cast<uint16_t>(row)}); it != cells_.end())
          c = it->second;
        // The flags announce which bytes follow, and those must come in the order of the bits from
        // high to low, after the repeat count. Note 37 with volume 64 and three empty rows after
        // it becomes B0 03 25 40.
        uint8_t flags = repeatBit;
        if (c.instrument) flags |= 0x40;
        if (c.note) flags |= 0x20;
        if (c.volume) flags |= 0x10;
        // An effect and its parameter travel as a pair: if either is non-zero, both are written,
        // so a parameter with effect 0 is kept.
        if (c.instrumentEffect || c.instrumentParam) flags |= 0x08;
        if (c.noteEffect || c.noteParam) flags |= 0x04;
        if (c.volumeEffect || c.volumeParam) flags |= 0x02;
        Put8(out, flags);
        if (repeat > 0) Put8(out, repeat);
        if (flags & 0x40) Put8(out, c.instrument);
        if (flags & 0x20) Put8(out, c.note);
        if (flags & 0x10) Put8(out, c.volume);
        if (flags & 0x08) { Put8(out, c.instrumentEffect); Put8(out, c.instrumentParam); }
        if (flags & 0x04) { Put8(out, c.noteEffect); Put8(out, c.noteParam); }
        if (flags & 0x02) { Put8(out, c.volumeEffect); Put8(out, c.volumeParam); }
      }
      counter[stream] = repeat + 1;
    }
    for (int& c : counter) if (c > 0) --c;
  }
  return out;
}

std::vector<uint8_t> PatternBuilder::Encode(int moduleTracks) const {
  // Cells on tracks above the stored count are left out of the data. A negative count encodes the
  // global stream alone, while the header byte takes its low eight bits.
  const int stored = storedTracks_.value_or(moduleTracks);
  const std::vector<uint8_t> data = rawData_ ? *rawData_ : EncodeTrackData(std::max(stored, 0));
  std::vector<uint8_t> out;
  Put8(out, static_cast<uint32_t>(stored));
  Put8(out, headerByte1_);
  Put16(out, rows_);
  // The stated length follows the data actually used, raw or encoded, unless it was set by hand.
  Put32(out, dataLengthField_.value_or(static_cast<uint32_t>(data.size())));
  PutBytes(out, data);
  return out;
}

// ---- samples ----

Sample Sample::Eight(std::vector<int8_t> points) {
  Sample s;
  s.points.assign(points.begin(), points.end());
  return s;
}
Sample Sample::Sixteen(std::vector<int16_t> points) {
  Sample s;
  s.sixteenBit = true;
  s.points = std::move(points);
  return s;
}
Sample Sample::Generated8(int32_t length, const std::function<int(int32_t)>& fn) {
  Sample s;
  for (int32_t i = 0; i < length; ++i) s.points.push_back(static_cast<int16_t>(Clip(fn(i), -128, 127)));
  return s;
}
Sample Sample::Generated16(int32_t length, const std::function<int(int32_t)>& fn) {
  Sample s;
  s.sixteenBit = true;
  for (int32_t i = 0; i < length; ++i)
    s.points.push_back(static_cast<int16_t>(Clip(fn(i), -32768, 32767)));
  return s;
}
namespace {
int SinePoint(int32_t i, double period, int amplitude) {
  // Rounds to the nearest step, with the period counted in points: period 64 and amplitude 100
  // give 0 at point 0 and 100 at point 16.
  return static_cast<int>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * i / period)));
}
int SquarePoint(int32_t i, double period, int amplitude) {
  // The first half of each period is positive: with period 8, points 0 to 3 are +amplitude and 4
  // to 7 -amplitude.
  return std::fmod(i, period) < period / 2 ? amplitude : -amplitude;
}
}  // namespace
Sample Sample::Sine8(int32_t length, double period, int amplitude) {
  return Generated8(length, [=](int32_t i) { return SinePoint(i, period, amplitude); });
}
Sample Sample::Sine16(int32_t length, double period, int amplitude) {
  return Generated16(length, [=](int32_t i) { return SinePoint(i, period, amplitude); });
}
Sample Sample::Square8(int32_t length, double period, int amplitude) {
  return Generated8(length, [=](int32_t i) { return SquarePoint(i, period, amplitude); });
}
Sample Sample::Square16(int32_t length, double period, int amplitude) {
  return Generated16(length, [=](int32_t i) { return SquarePoint(i, period, amplitude); });
}

Sample& Sample::Loop(int32_t start, int32_t end) {
  looped = true;
  // Both bounds go into the record as given, without scaling by the sample width, whereas the
  // record's length is in bytes.
  loopStart = start;
  loopEnd = end;
  return *this;
}

uint8_t Sample::StoredFlags() const {
  // Replaces the stored flags only; DataBytes still goes by sixteenBit, so the two can be made to
  // disagree.
  if (flagsField) return *flagsField;
  return static_cast<uint8_t>((looped ? 0x01 : 0) | (sixteenBit ? 0x02 : 0));
}

std::vector<uint8_t> Sample::DataBytes() const {
  std::vector<uint8_t> out;
  for (int16_t p : points) {
    if (sixteenBit) Put16(out, static_cast<uint16_t>(p));
    else Put8(out, static_cast<uint8_t>(p));
  }
  return out;
}

// ---- the module ----

ModuleBuilder& ModuleBuilder::SongName(const std::string& name) {
  SetField(songName_, name);
  return *this;
}
ModuleBuilder& ModuleBuilder::Composer(const std::string& name) {
  SetField(composer_, name);
  return *this;
}
ModuleBuilder& ModuleBuilder::Message(std::string text) {
  message_ = std::move(text);
  return *this;
}
PatternBuilder& ModuleBuilder::AddPattern(uint16_t rows) { return patterns_.emplace_back(rows); }
int ModuleBuilder::AddSample(Sample sample) {
  samples_.push_back(std::move(sample));
  // Sample numbers count from 1, as a cell writes an instrument of 0 as none.
  return static_cast<int>(samples_.size());
}
ModuleBuilder& ModuleBuilder::Magic(std::string fourChars) {
  magic_ = std::move(fourChars);
  return *this;
}
ModuleBuilder& ModuleBuilder::Chunks(std::vector<std::string> tags) {
  // Replaces the whole order. A tag left out drops that chunk, and one that chunkBody does not
  // know gives an empty chunk.
  chunkOrder_ = std::move(tags);
  return *this;
}
ModuleBuilder& ModuleBuilder::ExtraChunk(std::string before, std::string tag,
                                         std::vector<uint8_t> body) {
  extraChunks_.push_back({std::move(before), {std::move(tag), std::move(body)}});
  return *this;
}
ModuleBuilder& ModuleBuilder::SequLengthField(uint32_t length) {
  sequLengthField_ = length;
  return *this;
}
ModuleBuilder& ModuleBuilder::PatternCountField(uint16_t count) {
  patternCountField_ = count;
  return *this;
}
ModuleBuilder& ModuleBuilder::TrackCountField(uint8_t count) {
  trackCountField_ = count;
  return *this;
}
ModuleBuilder& ModuleBuilder::SampleCountField(uint8_t count) {
  sampleCountField_ = count;
  return *this;
}
ModuleBuilder& ModuleBuilder::CutAt(size_t size) {
  cutAt_ = size;
  return *this;
}
ModuleBuilder& ModuleBuilder::Patch(size_t offset, std::vector<uint8_t> bytes) {
  // Offsets count from the start of the file. Patches are applied in the order they were added, so
  // a later one wins where they overlap.
  patches_.push_back({offset, std::move(bytes)});
  return *this;
}

std::vector<uint8_t> ModuleBuilder::Build(ModuleLayout* layout) const {
  ModuleLayout where;
  std::vector<uint8_t> out;

  // Header: tag, version, 8 unread bytes, song name, second text, 3 unread bytes.
  PutTag(out, magic_);
  Put8(out, version_);
  out.resize(out.size() + 8, 0);
  PutBytes(out, songName_);
  PutBytes(out, composer_);
  out.resize(out.size() + 3, 0);

  // The body is built in a vector of its own, so each position recorded in `where` has to add
  // bodyStart to become a file offset. It also appends to those lists, so it must run just once
  // per chunk.
  auto chunkBody = [&](const std::string& tag, size_t bodyStart) {
    // bodyStart: where the chunk's body (after tag and length) begins in `out`.
    std::vector<uint8_t> body;
    if (tag == "CMSG") {
      body.insert(body.end(), message_.begin(), message_.end());
    } else if (tag == "SEQU") {
      Put16(body, 0);  // loop start and end of the order list, not read
      Put16(body, 0);
      for (uint16_t o : orders_.value_or(std::vector<uint16_t>{})) Put16(body, o);
      // Without an order list each pattern plays once in the order added, so three patterns give
      // 0, 1, 2. A list that was set but is empty writes no entries.
      if (!orders_) for (size_t k = 0; k < patterns_.size(); ++k) Put16(body, static_cast<uint32_t>(k));
    } else if (tag == "PATT") {
      Put16(body, patternCountField_.value_or(static_cast<uint16_t>(patterns_.size())));
      Put8(body, trackCountField_.value_or(static_cast<uint8_t>(tracks_)));
      for (const PatternBuilder& p : patterns_) {
        where.patternPos.push_back(bodyStart + body.size());
        PutBytes(body, p.Encode(tracks_));
      }
    } else if (tag == "SMPI") {
      Put8(body, sampleCountField_.value_or(static_cast<uint8_t>(samples_.size())));
      for (const Sample& s : samples_) {
        where.sampleRecord.push_back(bodyStart + body.size());
        // The name's length is stored in one byte, so the text is cut to match it.
        const std::string name = s.name.substr(0, 255);
        Put8(body, static_cast<uint32_t>(name.size()));
        body.insert(body.end(), name.begin(), name.end());
        // Counted in bytes, not points: ten 16-bit points give 20.
        const int32_t bytes = static_cast<int32_t>(s.DataBytes().size());
        Put32(body, static_cast<uint32_t>(s.lengthField.value_or(bytes)));
        Put32(body, static_cast<uint32_t>(s.loopStart));
        Put32(body, static_cast<uint32_t>(s.loopEnd));
        Put16(body, s.frequency);
        Put8(body, s.volume);
        Put8(body, s.StoredFlags());
        body.resize(body.size() + 14, 0);
      }
    } else if (tag == "SMPD") {
      for (const Sample& s : samples_) {
        const std::vector<uint8_t> data = s.DataBytes();
        Put32(body, static_cast<uint32_t>(s.dataLengthField.value_or(static_cast<int32_t>(data.size()))));
        where.sampleData.push_back(bodyStart + body.size());
        PutBytes(body, data);
      }
    }
    return body;
  };

  auto putChunk = [&](const std::string& tag, const std::vector<uint8_t>* fixedBody) {
    where.chunk[tag] = out.size();
    PutTag(out, tag);
    // The tag is already written and four length bytes are still to come: a chunk starting at 100
    // has its body at 108.
    const size_t bodyStart = out.size() + 4;
    std::vector<uint8_t> body = fixedBody ? *fixedBody : chunkBody(tag, bodyStart);
    uint32_t length = static_cast<uint32_t>(body.size());
    // Only the stated length changes; the body follows in full.
    if (tag == "SEQU" && sequLengthField_) length = *sequLengthField_;
    Put32(out, length);
    PutBytes(out, body);
  };

  for (const std::string& tag : chunkOrder_) {
    // Extra chunks go directly before the chunk they name, in the order added. Those naming a tag
    // absent from the order are put at the end by the loop after this one.
    for (const auto& [before, extra] : extraChunks_)
      if (before == tag) putChunk(extra.first, &extra.second);
    putChunk(tag, nullptr);
  }
  for (const auto& [before, extra] : extraChunks_)
    if (std::find(chunkOrder_.begin(), chunkOrder_.end(), before) == chunkOrder_.end())
      putChunk(extra.first, &extra.second);

  where.size = out.size();
  for (const auto& [offset, bytes] : patches_) {
    // A patch may reach past the end; the gap is filled with zeros. The layout's size was taken
    // earlier and does not include this growth.
    if (out.size() < offset + bytes.size()) out.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // The cut comes last, so it also removes patched bytes beyond it, and it never lengthens the
  // file. The layout keeps the offsets of the uncut file.
  if (cutAt_ && *cutAt_ < out.size()) out.resize(*cutAt_);
  if (layout) *layout = std::move(where);
  return out;
}

std::vector<uint8_t> ModuleBuilder::Bytes() const { return Build(nullptr); }

ModuleLayout ModuleBuilder::Layout() const {
  ModuleLayout layout;
  // Runs a full build just for the offsets, so a layout fetched before further changes to the
  // builder no longer fits.
  Build(&layout);
  return layout;
}

std::filesystem::path ModuleBuilder::Save(const std::filesystem::path& path) const {
  const std::vector<uint8_t> bytes = Bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that could not be opened also ends here, because writing to it marks the stream as
  // failed.
  if (!file) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace kmx2::testing
