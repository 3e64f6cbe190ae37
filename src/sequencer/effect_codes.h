#pragma once
// The numbers of the commands and effects in the columns of a pattern row.
// Any number not named here does nothing.
#include <cstdint>

namespace kmx2 {

// The global track (one command per row for the whole song).
enum class GlobalCommand : uint8_t {
  kSetTicks = 1,
  kSetBpm = 2,
  kSetBeat = 3,
  kTickDelay = 4,
  kSpeedUp = 6,
  kSpeedDown = 7,
};

// A cell's instrument-effect column.
enum class InstrumentEffect : uint8_t {
  kStopSample = 1,
  kStopLoop = 2,
  kRestartSample = 3,
  kStartDelay = 4,
  kPeriodicRestart = 5,
  kSampleOffset = 6,  // 6..9: offset p x 256 plus 0, 64K, 128K or 192K frames
  kSampleOffset64K = 7,
  kSampleOffset128K = 8,
  kSampleOffset192K = 9,
  kReverse = 10,
};

// A cell's note-effect column.
enum class NoteEffect : uint8_t {
  kFinetune = 1,
  kArpeggio = 3,
  kSlideUp = 4,
  kSlideDown = 5,
  kSlideToNote = 6,
  kSlideToAbsoluteNote = 7,
  kVibratoSine = 8,  // 8..10: the three wave shapes in VibratoWave's order
  kVibratoRamp = 9,
  kVibratoSquare = 10,
  kNotePause = 11,
  kNoteCut = 12,
};

// A cell's volume-effect column.
enum class VolumeEffect : uint8_t {
  kVolumeSlideUp = 1,
  kVolumeSlideDown = 2,
  kVolumeGate = 3,
  kVolumeVibratoSine = 4,  // 4..6: the three wave shapes in VibratoWave's order
  kVolumeVibratoRamp = 5,
  kVolumeVibratoSquare = 6,
  kSetPan = 7,
  kPanSlideLeft = 8,
  kPanSlideRight = 9,
  kPanVibrato = 10,
};

// The wave of a note or volume vibrato, as TrackState's noteVibrato and
// volumeVibrato hold it (and the state file stores it).
enum VibratoWave : uint8_t {
  kNoVibrato = 0,
  kSineWave = 1,
  kRampWave = 2,
  kSquareWave = 3,
};

// The wave of one of three consecutive vibrato effects, counted from the sine's.
template <typename Effect>
constexpr uint8_t WaveOf(uint8_t effect, Effect sine) {
  return static_cast<uint8_t>(kSineWave + (effect - static_cast<uint8_t>(sine)));
}

}  // namespace kmx2
