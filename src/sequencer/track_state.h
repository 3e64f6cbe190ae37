#pragma once
// The playback state of one track. Kept in the form that is fast to compute
// with; StoreTrackState/LoadTrackState convert to the 178-byte stored layout
// through one field table (track_state.cpp).
#include <array>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

// Start fields hold the value at the start of the row (block), their partners
// the value at its end; the mixing loops move from one to the other.
struct TrackState {
  Real48 position;           // sample frames, not kept inside the sample
  uint8_t volumeStart = 0;   // 0..254
  uint8_t volume = 0;
  uint8_t sample = 0;        // 0 = nothing plays
  Real48 stepStart;          // sample frames per output frame
  Real48 step;
  Real48 noteStart;          // 0.0..108.0
  Real48 note;
  uint8_t panStart = 0;      // 0 = left only, 255 = right only
  uint8_t pan = 0;
  bool looped = false;
  int32_t startDelay = 0;
  int8_t direction = 0;      // +1 forward, -1 backward
  uint8_t lastSample = 0;
  bool volumeRamp = false;   // the three dispatch flags of the mixer
  bool panRamp = false;
  bool glide = false;
  uint8_t volumeVibrato = 0; // 0 none, 1 sine, 2 ramp, 3 square
  bool panVibrato = false;
  uint8_t noteVibrato = 0;   // 0 none, 1 sine, 2 ramp, 3 square
  Real48 notePhase;          // in cycles
  Real48 notePhaseStep;
  Real48 noteDepth;          // in notes
  bool arpeggio = false;
  int32_t arpeggioCount = 0;
  uint8_t arpeggioPhase = 0; // 0..3
  Real48 arpeggioStep1;
  Real48 arpeggioStep2;
  Real48 noteCentre;
  uint8_t panCentre = 0;
  uint8_t volumeBase = 0;
  int32_t pauseLength = 0;
  int32_t playLength = 0;
  int32_t pauseCount = 0;
  int32_t playCount = 0;
  bool advancing = false;
  bool pausing = false;
  bool cutting = false;
  int32_t cutCount = 0;
  int32_t muteCount = 0;
  int32_t soundCount = 0;
  int32_t muteLength = 0;
  int32_t soundLength = 0;
  bool gating = false;
  bool audible = false;
  Real48 panDepth;
  Real48 panPhase;
  Real48 panPhaseStep;
  Real48 volumePhase;
  Real48 volumeDepth;
  Real48 volumePhaseStep;
  bool retrigger = false;
  int32_t retriggerCount = 0;
  int32_t retriggerLength = 0;

  friend bool operator==(const TrackState&, const TrackState&) = default;
};

constexpr int kTrackStateBytes = 178;
constexpr int kTrackRecords = 33;  // record 0 is the decay mixer's save area

using TrackStates = std::array<TrackState, kTrackRecords>;

// Stored layout: little-endian integers, booleans as one byte 0/1, reals as
// the 6-byte encoding.
void StoreTrackState(const TrackState&, uint8_t out[kTrackStateBytes]);
// Booleans read as stored byte != 0.
TrackState LoadTrackState(const uint8_t in[kTrackStateBytes]);

}  // namespace kmx2
