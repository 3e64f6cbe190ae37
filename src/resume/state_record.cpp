#include "resume/state_record.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "common/byte_order.h"
#include "common/program_exit.h"
#include "output/peak_target.h"
#include "sequencer/row_timing.h"
#include "output/stem_files.h"

namespace kmx2 {
namespace {

// The state record's fields over the little-endian byte codec: flags, block
// numbers, reals and names.
class RecordWriter : public ByteWriter {
 public:
  using ByteWriter::ByteWriter;

  void Bool(bool v) { U8(v ? 1 : 0); }
  // A block number in 16 bits: 0..65534, and -1 (none) as 0xFFFF.
  void BlockNumber(int32_t v) { U16(static_cast<uint16_t>(v)); }
  void Real(Real48 v) {
    const auto encoded = v.Encode();
    Bytes(encoded.data(), encoded.size());
  }
  // A name as its length byte and exactly that many characters.
  void Name(const std::string& name) {
    const size_t n = name.size() < kMaxStoredName ? name.size() : kMaxStoredName;
    U8(static_cast<uint8_t>(n));
    Bytes(name.data(), n);
  }
};

// Reading past the end is the run-time error of a read past the end of the file.
class RecordReader : public ByteReader {
 public:
  RecordReader(const uint8_t* data, size_t size, const std::string& fileName)
      : ByteReader(data, size, "ReadStateFile", fileName.empty() ? "" : Quoted(fileName)) {}

  bool Bool() { return U8() != 0; }
  // Read back as the writer stored it: 0xFFFF is -1, everything else counts
  // up to 65534 (a song holds at most 65535 blocks).
  int32_t BlockNumber() {
    const uint16_t v = U16();
    return v == 0xFFFF ? -1 : v;
  }
  Real48 Real() { return Real48::Decode(Bytes(6)); }
  // False for a name that holds a zero byte, which no file name can.
  bool Name(std::string& out) {
    const uint8_t n = U8();
    const uint8_t* p = Bytes(n);
    if (std::memchr(p, 0, n) != nullptr) return false;
    out.assign(reinterpret_cast<const char*>(p), n);
    return true;
  }
};

void WriteBlockTables(RecordWriter& w, const SavedState& s) {
  for (uint16_t length : s.lengths) w.U16(length);
  for (Real48 factor : s.factors) w.Real(factor);
}

void WriteDecayArea(RecordWriter& w, const DecayArea& area) {
  uint8_t image[kDecaySlotBytes];
  for (const DecaySlot& record : area.records) {
    StoreDecaySlot(record, image);
    w.Bytes(image, sizeof image);
  }
}

void WriteTrackStates(RecordWriter& w, const TrackStates& tracks) {
  uint8_t image[kTrackStateBytes];
  for (const TrackState& track : tracks) {
    StoreTrackState(track, image);
    w.Bytes(image, sizeof image);
  }
}

void WriteSwitches(RecordWriter& w, const std::array<bool, 32>& switches) {
  for (bool on : switches) w.Bool(on);
}

// Sizes the tables from a saved count, then reads both runs.
bool ReadBlockTables(RecordReader& r, int32_t count, int32_t estimatedBlocks, SavedState& s) {
  if (count < 0 || count > estimatedBlocks) return false;
  s.lengths.resize(static_cast<size_t>(count));
  s.factors.resize(static_cast<size_t>(count));
  for (uint16_t& length : s.lengths) length = r.U16();
  for (Real48& factor : s.factors) factor = r.Real();
  return true;
}

void ReadSwitches(RecordReader& r, std::array<bool, 32>& switches) {
  for (bool& on : switches) on = r.Bool();
}

bool HasLevels(const SavedState& s) {
  for (bool silenced : s.silenced) {
    if (silenced) return true;
  }
  return s.peakTenths != 0 || s.album;
}

// Behind either phase's fields in a 524 record: the peak level in tenths of
// a dB (16 bits, 0 down to -200) and the 32 switches of the silenced tracks.
void WriteLevels(RecordWriter& w, const SavedState& s) {
  w.U16(static_cast<uint16_t>(static_cast<int16_t>(s.peakTenths)));
  WriteSwitches(w, s.silenced);
}

bool ReadLevels(RecordReader& r, SavedState& s) {
  s.peakTenths = static_cast<int16_t>(r.U16());
  ReadSwitches(r, s.silenced);
  return s.peakTenths <= kLoudestPeakTenths && s.peakTenths >= kQuietestPeakTenths;
}

// The blocks the record describes must lie inside the samples written, and
// each must fit the block buffer that resume sizes from largestBlock.
bool BlocksFitData(const SavedState& s, bool exact) {
  int64_t frames = 0;
  for (uint16_t length : s.lengths) {
    if (length > s.largestBlock) return false;
    frames += length;
  }
  const int64_t bytes = frames * SavedBytesPerFrame(s);
  return exact ? bytes == s.dataBytes : bytes <= s.dataBytes;
}

// Every block factor is 32767 / runningPeak for a peak of at least 1: above 0
// (the compensation pass divides by it) and at most 32767.
bool FactorsSound(const SavedState& s) {
  return std::all_of(s.factors.begin(), s.factors.end(),
                     [](Real48 f) { return f > Real48(0) && f <= Real48(32767); });
}

// No render holds a real beyond these in a track or a fade. A position is
// brought back into the 32-bit range by the fetch, but only when it reads
// there: what a block's last frames (a muted gate phase, a fade's frames)
// add behind that stays in the record, a few blocks' frames (2^21 each) at a
// step below 2^16 at the most. Everything else (steps, notes, depths) moves
// by small amounts over at most 2^32 frames. Larger ones come from damage
// only and would overflow at the first frame.
constexpr double kMostPosition = 0x1p40;
constexpr double kMostReal = 0x1p64;
// A vibrato phase moves by at most two cycles per block, and a song has at
// most 65535 blocks; the waves take its whole cycles to 32 bits (Trunc), so
// a phase near 2^31 would overflow there.
constexpr double kMostPhase = 0x1p30;

bool Below(Real48 x, double most) { return std::fabs(x.value()) < most; }

bool TrackRealsSound(const TrackState& t) {
  static constexpr Real48 TrackState::*kReals[] = {
      &TrackState::stepStart,     &TrackState::step,          &TrackState::noteStart,   &TrackState::note,
      &TrackState::notePhaseStep, &TrackState::noteDepth,     &TrackState::arpeggioStep1, &TrackState::arpeggioStep2,
      &TrackState::noteCentre,    &TrackState::panDepth,      &TrackState::panPhaseStep,  &TrackState::volumeDepth,
      &TrackState::volumePhaseStep};
  static constexpr Real48 TrackState::*kPhases[] = {&TrackState::notePhase, &TrackState::panPhase,
                                                     &TrackState::volumePhase};
  const auto allBelow = [&t](const auto& fields, double most) {
    return std::all_of(std::begin(fields), std::end(fields), [&](Real48 TrackState::*m) { return Below(t.*m, most); });
  };
  return Below(t.position, kMostPosition) && allBelow(kReals, kMostReal) && allBelow(kPhases, kMostPhase);
}

// A fade in progress (track > 0) counts its frames down from decayLength to
// 0; outside that range its gain (remaining / decayLength of the volume)
// grows beyond the volume and overflows the mix. A free slot's leftovers are
// never read: the next fade overwrites the whole slot.
bool FadesSound(const SavedState& s) {
  for (const DecaySlot& d : s.decay.records) {
    if (!Below(d.position, kMostPosition) || !Below(d.step, kMostReal)) return false;
  }
  const int32_t decayLength = s.sampleRate / s.decayTime;
  for (int i = 1; i <= kDecaySlots; ++i) {
    const DecaySlot& d = s.decay.Slot(i);
    if (d.track != 0 && (d.remaining < 0 || d.remaining > decayLength)) return false;
  }
  return true;
}

bool PlaybackRealsSound(const SavedState& s) {
  return std::all_of(s.tracks.begin(), s.tracks.end(), TrackRealsSound) && FadesSound(s);
}

// The elapsed seconds come back as a 32-bit count of timer ticks.
bool ElapsedSecondsSound(Real48 seconds) {
  constexpr double kMostSeconds = 2147483647.0 / 18.206481482 - 1.0;
  return seconds >= Real48(0) && seconds.value() <= kMostSeconds;
}

// The seconds written never run beyond the estimate's (rows the render makes
// shorter, never longer); twice as much and a second is room for rounding.
bool SecondsDoneSound(const SavedState& s) {
  return s.secondsDone >= Real48(0) && s.secondsDone.value() <= 2.0 * s.totalSeconds.value() + 1.0;
}

// Every row's status lines show the time still to go, elapsed / secondsDone
// x (totalSeconds - secondsDone) seconds, taken to 32 bits: the first row
// of the resumed render shows it for the saved values. A render that made
// these values showed nearly the same figure at its last row.
bool RemainingTimeFits(const SavedState& s) {
  if (!(s.secondsDone > Real48(0))) return true;  // not shown before the first block
  const double perSecond = s.elapsedSeconds.value() / s.secondsDone.value();
  const double remaining = perSecond * (s.totalSeconds.value() - s.secondsDone.value());
  return perSecond < kMostReal && std::fabs(remaining) < 0x1p31;
}

bool CommonValuesSound(const SavedState& s) {
  return s.largestBlock >= 1 && s.largestBlock <= kMaxBlockLength && s.estimatedBlocks >= 0 &&
         s.estimatedBlocks <= kMaxBlocks && s.dataBytes >= 0 && s.sampleRate >= kSmallestSampleRate &&
         s.sampleRate <= kLargestSampleRate && FactorsSound(s) &&
         ElapsedSecondsSound(s.elapsedSeconds);
}

}  // namespace

int SavedBytesPerFrame(const SavedState& s) { return (s.stereo ? 2 : 1) * (s.eightBit ? 1 : 2); }

namespace {

// Behind the levels of a 526 record: the album's flag and count, /NOMIX,
// and each stem: its track, whether it sounded, its name and its working
// file's name.
void WriteStems(RecordWriter& w, const SavedState& s) {
  w.Bool(s.album);
  w.U16(static_cast<uint16_t>(s.albumSongs));
  w.Bool(s.noMix);
  w.U8(static_cast<uint8_t>(s.stems.size()));
  for (const SavedStem& stem : s.stems) {
    w.U8(stem.track);
    w.Bool(stem.sounded);
    w.Name(stem.name);
    w.Name(stem.workName);
  }
}

// The tracks in order, each once; names that a writer can have stored.
bool ReadStems(RecordReader& r, SavedState& s) {
  s.stemsGiven = true;
  s.album = r.Bool();
  s.albumSongs = r.U16();
  s.noMix = r.Bool();
  const uint8_t count = r.U8();
  if (count > kMostStems) return false;
  int previous = 0;
  for (uint8_t i = 0; i < count; ++i) {
    SavedStem stem;
    stem.track = r.U8();
    stem.sounded = r.Bool();
    if (stem.track <= previous || stem.track > kMostStems) return false;
    previous = stem.track;
    if (!r.Name(stem.name) || !r.Name(stem.workName) || stem.name.empty() || stem.workName.empty()) return false;
    s.stems.push_back(std::move(stem));
  }
  return true;
}

void WriteOutputSection(RecordWriter& w, const SavedState& s) {
  if (s.format == OutputFormat::kWav) return;
  w.Bytes(kOutputSectionTag, sizeof kOutputSectionTag);
  w.U8(static_cast<uint8_t>(s.format));
  w.U8(static_cast<uint8_t>(s.quality));
  w.Name(s.title);
}

// Behind the record there may be nothing, the section, or the bytes an
// earlier, longer record left: only the tag tells the section.
bool ReadOutputSection(RecordReader& r, SavedState& s) {
  if (r.remaining() < sizeof kOutputSectionTag + 3) return true;
  if (std::memcmp(r.Bytes(sizeof kOutputSectionTag), kOutputSectionTag, sizeof kOutputSectionTag) != 0) return true;
  const uint8_t format = r.U8();
  const uint8_t quality = r.U8();
  if (format < static_cast<uint8_t>(OutputFormat::kFlac) || format > static_cast<uint8_t>(OutputFormat::kMp3) ||
      quality > kHighestQuality) {
    return false;
  }
  s.format = static_cast<OutputFormat>(format);
  s.quality = quality;
  return r.Name(s.title);
}

}  // namespace

std::vector<uint8_t> EncodeStateRecord(const SavedState& s) {
  const size_t fixed = s.phase == kRenderPhase ? kRenderRecordFixedBytes : kCompensationRecordFixedBytes;
  const bool levels = HasLevels(s) || s.stemsGiven;
  RecordWriter w(fixed + s.moduleName.size() + s.targetName.size() + 8 * s.lengths.size() +
                 (levels ? kLevelsBytes : 0) + (s.stemsGiven ? kMaxStemsBytes : s.album ? kAlbumBytes : 0) +
                 (s.format == OutputFormat::kWav ? 0 : kMaxOutputSectionBytes));
  w.Bytes(kStateRecordTag, sizeof kStateRecordTag);
  w.U16(s.stemsGiven ? kStateVersionWithStems
        : s.album    ? kStateVersionOfAlbum
        : levels     ? kStateVersionWithLevels
                     : kStateVersion);
  w.U8(s.phase);
  w.Name(s.moduleName);
  w.Name(s.targetName);
  w.I32(s.largestBlock);
  w.I32(s.estimatedBlocks);
  w.Real(s.totalSeconds);
  if (s.phase == kRenderPhase) {
    w.I32(s.runningPeak);
    w.U16(s.orderPosition);
    w.U16(s.currentRow);
    w.I32(s.blockLength);
    WriteDecayArea(w, s.decay);
    WriteTrackStates(w, s.tracks);
    w.Real(s.secondsDone);
    w.Real(s.elapsedSeconds);
    w.U16(static_cast<uint16_t>(s.lengths.size()));
    w.I32(s.dataBytes);
    WriteBlockTables(w, s);
    w.Bool(s.stereo);
    w.I32(s.sampleRate);
    w.Bool(s.eightBit);
    WriteSwitches(w, s.interpolationOn);
    WriteSwitches(w, s.decayOn);
    w.I32(s.decayTime);
    w.I32(s.rateDiv80);
    w.Bool(s.tickMode);
    w.U8(s.ticks);
    w.U8(s.bpm);
  } else {
    w.Real(s.secondsDone);
    w.Real(s.elapsedSeconds);
    w.I32(s.dataBytes);
    w.Real(s.minFactor);
    w.BlockNumber(s.lastCompensated);
    w.BlockNumber(s.compensateIndex);
    WriteBlockTables(w, s);
    w.Bool(s.stereo);
    w.I32(s.sampleRate);
    w.Bool(s.eightBit);
  }
  if (levels) WriteLevels(w, s);
  if (s.stemsGiven) {
    WriteStems(w, s);
  } else if (s.album) {
    w.U16(static_cast<uint16_t>(s.albumSongs));
  }
  WriteOutputSection(w, s);
  return w.Take();
}

RecordVerdict DecodeStateRecord(const uint8_t* bytes, size_t size, SavedState& s, const std::string& fileName) {
  RecordReader r(bytes, size, fileName);
  if (std::memcmp(r.Bytes(sizeof kStateRecordTag), kStateRecordTag, sizeof kStateRecordTag) != 0) {
    return RecordVerdict::kNoRecordTag;
  }
  const uint16_t version = r.U16();
  if (version != kStateVersion && version != kStateVersionWithLevels && version != kStateVersionOfAlbum &&
      version != kStateVersionWithStems) {
    return RecordVerdict::kWrongVersion;
  }
  s = SavedState{};
  // Any phase but 0 is the compensation pass's.
  s.phase = r.U8() == kRenderPhase ? kRenderPhase : kCompensationPhase;
  if (!r.Name(s.moduleName) || !r.Name(s.targetName)) return RecordVerdict::kDamaged;
  s.largestBlock = r.I32();
  s.estimatedBlocks = r.I32();
  s.totalSeconds = r.Real();
  // The estimate's results size the tables read below: check them first.
  if (s.largestBlock < 1 || s.largestBlock > kMaxBlockLength || s.estimatedBlocks < 0 ||
      s.estimatedBlocks > kMaxBlocks) {
    return RecordVerdict::kDamaged;
  }
  if (s.phase == kRenderPhase) {
    s.runningPeak = r.I32();
    s.orderPosition = r.U16();
    s.currentRow = r.U16();
    s.blockLength = r.I32();
    for (DecaySlot& record : s.decay.records) record = LoadDecaySlot(r.Bytes(kDecaySlotBytes));
    for (TrackState& track : s.tracks) track = LoadTrackState(r.Bytes(kTrackStateBytes));
    s.secondsDone = r.Real();
    s.elapsedSeconds = r.Real();
    const uint16_t blockCount = r.U16();
    s.dataBytes = r.I32();
    if (!ReadBlockTables(r, blockCount, s.estimatedBlocks, s)) return RecordVerdict::kDamaged;
    s.stereo = r.Bool();
    s.sampleRate = r.I32();
    s.eightBit = r.Bool();
    ReadSwitches(r, s.interpolationOn);
    ReadSwitches(r, s.decayOn);
    s.decayTime = r.I32();
    s.rateDiv80 = r.I32();
    s.tickMode = r.Bool();
    s.ticks = r.U8();
    s.bpm = r.U8();
    // orderPosition counts from 1; its upper bound needs the module.
    // runningPeak divides the next block's factor: the writer never stores less than 1.
    // The row length divides by ticks and by bpm, which the global commands
    // never set below 1; below the smallest rate rows have no frames.
    if (!CommonValuesSound(s) || !BlocksFitData(s, true) || s.orderPosition < 1 || s.decayTime <= 0 ||
        s.runningPeak < 1 || s.ticks < 1 || s.bpm < 1 || s.blockLength < 0 || s.blockLength > s.largestBlock ||
        !SecondsDoneSound(s) || !RemainingTimeFits(s) || !PlaybackRealsSound(s)) {
      return RecordVerdict::kDamaged;
    }
  } else {
    s.secondsDone = r.Real();
    s.elapsedSeconds = r.Real();
    s.dataBytes = r.I32();
    s.minFactor = r.Real();
    s.lastCompensated = r.BlockNumber();
    s.compensateIndex = r.BlockNumber();
    if (s.lastCompensated < -1 || s.compensateIndex < 0) return RecordVerdict::kDamaged;
    if (!ReadBlockTables(r, s.lastCompensated + 1, s.estimatedBlocks, s)) return RecordVerdict::kDamaged;
    s.stereo = r.Bool();
    s.sampleRate = r.I32();
    s.eightBit = r.Bool();
    // Only the blocks up to lastCompensated are saved; the later ones follow
    // them in the file.
    if (!CommonValuesSound(s) || !BlocksFitData(s, false)) return RecordVerdict::kDamaged;
    // The pass multiplies each sample by minFactor / its block's factor: the
    // smallest factor of the song never exceeds one of the blocks it rescales.
    for (Real48 f : s.factors) {
      if (!(s.minFactor > Real48(0) && s.minFactor <= f)) return RecordVerdict::kDamaged;
    }
  }
  if (version != kStateVersion && !ReadLevels(r, s)) return RecordVerdict::kDamaged;
  if (version == kStateVersionOfAlbum) {
    s.album = true;
    s.albumSongs = r.U16();
  }
  if (version == kStateVersionWithStems && !ReadStems(r, s)) return RecordVerdict::kDamaged;
  // A settled scale is the pass's: a render-phase record has none yet.
  if (s.phase == kRenderPhase && s.albumSongs != 0) return RecordVerdict::kDamaged;
  if (!s.album && s.albumSongs != 0) return RecordVerdict::kDamaged;
  if (!ReadOutputSection(r, s)) return RecordVerdict::kDamaged;
  return RecordVerdict::kSound;
}

}  // namespace kmx2
