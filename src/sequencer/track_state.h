#pragma once
// The playback state of one track. Kept in the form that is fast to compute
// with; StoreTrackState/LoadTrackState convert to the 178-byte stored layout.
#include <array>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

struct TrackState {
  Real48 position;
  uint8_t volumeStart = 0;
  uint8_t volume = 0;
  uint8_t sample = 0;
  Real48 stepStart;
  Real48 step;
  Real48 noteStart;
  Real48 note;
  uint8_t panStart = 0;
  uint8_t pan = 0;
  bool looped = false;
  int32_t startDelay = 0;
  int8_t direction = 0;
  uint8_t lastSample = 0;
  bool volumeRamp = false;
  bool panRamp = false;
  bool glide = false;
  uint8_t volumeVibrato = 0;
  bool panVibrato = false;
  uint8_t noteVibrato = 0;
  Real48 notePhase;
  Real48 notePhaseStep;
  Real48 noteDepth;
  bool arpeggio = false;
  int32_t arpeggioCount = 0;
  uint8_t arpeggioPhase = 0;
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
};

constexpr int kTrackStateBytes = 178;
constexpr int kTrackRecords = 33;  // record 0 is the decay mixer's save area

using TrackStates = std::array<TrackState, kTrackRecords>;

void StoreTrackState(const TrackState&, uint8_t out[kTrackStateBytes]);
// Booleans read as stored byte != 0.
TrackState LoadTrackState(const uint8_t in[kTrackStateBytes]);

}  // namespace kmx2
