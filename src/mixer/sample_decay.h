#pragma once
// Notes that keep sounding while they fade: per-track snapshots and 200 slots.
#include <array>
#include <cstdint>

#include "common/real48.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

struct DecaySlot {
  uint8_t sample = 0;
  Real48 position;
  uint8_t volume = 0;
  uint8_t pan = 0;
  Real48 step;
  uint8_t track = 0;  // 0: empty snapshot / free slot
  int32_t remaining = 0;
  bool looped = false;
};

constexpr int kDecaySlotBytes = 21;
constexpr int kDecayRecords = 233;
constexpr int kDecaySlots = 200;

// Stored raw in the state file: snapshots of tracks 32..1, one unused record,
// then slots 1..200.
struct DecayArea {
  std::array<DecaySlot, kDecayRecords> records{};
  DecaySlot& Snapshot(int track) { return records[32 - track]; }
  const DecaySlot& Snapshot(int track) const { return records[32 - track]; }
  DecaySlot& Slot(int i) { return records[32 + i]; }
  const DecaySlot& Slot(int i) const { return records[32 + i]; }
};

void StoreDecaySlot(const DecaySlot&, uint8_t out[kDecaySlotBytes]);
DecaySlot LoadDecaySlot(const uint8_t in[kDecaySlotBytes]);

void ClearDecaySlots(DecayArea&);
// The track's end values into its snapshot, for a later fade.
void TakeSnapshot(DecayArea&, const TrackState&, int track);
// The decay tests of a track whose note ended (noteEnded), given the track's
// decay switch and the fade's length; true when StartDecay may run.
bool DecayWanted(const DecaySlot& snapshot, bool noteEnded, bool decayOn, int32_t decayLength, const SongModel&);
// The track's snapshot into the first free slot (else slot 200), fading for
// decayLength frames.
void StartDecay(DecayArea&, int track, int32_t decayLength);
void EmptySnapshot(DecayArea&, int track);  // all fields but `remaining` := 0

}  // namespace kmx2
