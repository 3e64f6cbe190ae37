#pragma once
// The state record that an interrupted run appends behind its samples, in its
// two forms: phase 0 (interrupted while rendering rows) and phase 1
// (interrupted during the compensation pass). Encoding and decoding only; the
// files themselves are handled by state_file (writing) and resume (reading).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/real48.h"
#include "output/output_format.h"
#include "mixer/sample_decay.h"
#include "sequencer/track_state.h"

namespace kmx2 {

inline constexpr char kStateFileTag[4] = {'K', 'M', 'X', 'D'};  // over "RIFF"
inline constexpr char kStateRecordTag[7] = {'K', 'M', 'X', 'D', 'A', 'T', 'A'};
constexpr uint16_t kStateVersion = 516;
// A record of a render with /PEAK, /MUTE or /SOLO: the same fields, then the
// level options (see EncodeStateRecord). Without them the record stays 516, byte for byte.
constexpr uint16_t kStateVersionWithLevels = 524;
// A song of an album (/ALBUM): a 524 record, then the count of songs whose
// scale it took (16 bits; 0 while the album's scale is still to come).
constexpr uint16_t kStateVersionOfAlbum = 525;
// A render with /STEMS: a 524 record, the album's two fields (a flag byte and
// the count of 525), then the stems (see EncodeStateRecord). Without
// /STEMS a record keeps its older version, byte for byte.
constexpr uint16_t kStateVersionWithStems = 526;
constexpr uint8_t kRenderPhase = 0;
constexpr uint8_t kCompensationPhase = 1;

// Record sizes without the two names' characters and the block tables
// (8 bytes per saved block).
constexpr size_t kRenderRecordFixedBytes = 10904;
constexpr size_t kCompensationRecordFixedBytes = 58;
constexpr size_t kMaxStoredName = 255;  // one length byte
// A render into another format than WAV adds a section behind the record: its
// tag, the format, the quality and the title. A WAV render's record has none
// and stays as it always was.
inline constexpr char kOutputSectionTag[7] = {'K', 'M', 'X', 'O', 'U', 'T', '1'};
constexpr size_t kMaxOutputSectionBytes = sizeof kOutputSectionTag + 2 + 1 + kMaxStoredName;
constexpr size_t kLevelsBytes = 34;     // behind a record of kStateVersionWithLevels
constexpr size_t kAlbumBytes = 2;       // behind those of kStateVersionOfAlbum
constexpr size_t kMostStems = 32;
// Of kStateVersionWithStems: the album's flag and count, /NOMIX, the count of
// stems, each with its track, whether it sounded and its two names.
constexpr size_t kMaxStemsBytes = 1 + kAlbumBytes + 2 + kMostStems * (2 + 2 * (1 + kMaxStoredName));
// The longest record a sound file can hold: 65535 blocks, two 255-byte names,
// the levels, the output section.
constexpr size_t kMaxStateRecordBytes =
    kRenderRecordFixedBytes + 2 * kMaxStoredName + 8 * 65535 + kLevelsBytes + kMaxStemsBytes + kMaxOutputSectionBytes;

// A stem file of an interrupted render.
struct SavedStem {
  uint8_t track = 0;
  bool sounded = false;
  std::string name;      // the finished file
  std::string workName;  // the WAV file written (the same for a WAV render)
};

// Everything a state record holds. The fields of the other phase stay at
// their defaults.
struct SavedState {
  uint8_t phase = kRenderPhase;
  std::string moduleName;
  std::string targetName;
  int32_t largestBlock = 0;
  int32_t estimatedBlocks = 0;
  Real48 totalSeconds;
  Real48 secondsDone;
  Real48 elapsedSeconds;  // whole seconds
  int32_t dataBytes = 0;
  std::vector<uint16_t> lengths;  // blockCount (phase 0) or lastCompensated + 1 entries
  std::vector<Real48> factors;
  bool stereo = true;
  int32_t sampleRate = 0;
  bool eightBit = false;
  // The level options, both phases; stored only when one is given.
  int32_t peakTenths = 0;
  std::array<bool, 32> silenced{};
  bool album = false;       // /ALBUM
  int32_t albumSongs = 0;   // the songs whose scale it took; 0: still to come
  // /STEMS: the stems' files, and /NOMIX.
  bool stemsGiven = false;
  bool noMix = false;
  std::vector<SavedStem> stems;

  // The output section (WAV, and nothing stored, unless another format).
  OutputFormat format = OutputFormat::kWav;
  int32_t quality = kDefaultQuality;
  std::string title;

  // Phase 0 only.
  int32_t runningPeak = 0;
  uint16_t orderPosition = 0;
  uint16_t currentRow = 0;
  int32_t blockLength = 0;
  DecayArea decay;
  TrackStates tracks{};
  std::array<bool, 32> interpolationOn{};
  std::array<bool, 32> decayOn{};
  int32_t decayTime = 0;
  int32_t rateDiv80 = 0;
  bool tickMode = true;
  uint8_t ticks = 0;
  uint8_t bpm = 0;

  // Phase 1 only.
  Real48 minFactor;
  int32_t lastCompensated = -1;
  int32_t compensateIndex = 0;
};

// The record's bytes, tag first, in the order the file keeps them.
std::vector<uint8_t> EncodeStateRecord(const SavedState&);

enum class RecordVerdict {
  kSound,
  kNoRecordTag,    // no "KMXDATA"
  kWrongVersion,   // a version other than 516 and 524 to 526
  kDamaged,        // a value no writer can have stored, or one that would
                   // size a buffer, index a table or move a file position wrongly
};

// Decodes the record at the start of `bytes` (the file from the record's
// offset on). A record that runs past the end of the bytes is the run-time
// error of a read past the end of a file (100), naming `fileName` when given.
RecordVerdict DecodeStateRecord(const uint8_t* bytes, size_t size, SavedState& out, const std::string& fileName = "");

// The frame size of the output format the record holds.
int SavedBytesPerFrame(const SavedState&);

}  // namespace kmx2
