#include "mixer/sample_decay.h"

#include <algorithm>
#include <array>

#include "common/field_layout.h"

namespace kmx2 {
namespace {

// The 21-byte record as the state file keeps it, field after field.
using DecaySlotLayout = FieldLayout<DecaySlot, kDecaySlotBytes,
    Field<&DecaySlot::sample, 0, 1>,
    Field<&DecaySlot::position, 1, 6>,
    Field<&DecaySlot::volume, 7, 1>,
    Field<&DecaySlot::pan, 8, 1>,
    Field<&DecaySlot::step, 9, 6>,
    Field<&DecaySlot::track, 15, 1>,
    Field<&DecaySlot::remaining, 16, 4>,
    Field<&DecaySlot::looped, 20, 1>>;

}  // namespace

void StoreDecaySlot(const DecaySlot& slot, uint8_t out[kDecaySlotBytes]) { DecaySlotLayout::Store(slot, out); }

DecaySlot LoadDecaySlot(const uint8_t in[kDecaySlotBytes]) { return DecaySlotLayout::Load(in); }

void ClearDecaySlots(DecayArea& area) {
  for (int i = 1; i <= kDecaySlots; ++i) area.Slot(i).track = 0;
}

void TakeSnapshot(DecayArea& area, const TrackState& r, int track) {
  DecaySlot& snap = area.Snapshot(track);
  snap.sample = r.sample;
  snap.position = r.position;
  snap.volume = r.volume;
  snap.pan = r.pan;
  snap.step = r.step;
  snap.looped = r.looped;
  snap.track = static_cast<uint8_t>(track);
}

bool DecayWanted(const DecaySlot& snap, bool noteEnded, bool decayOn, int32_t decayLength, const SongModel& song) {
  if (!noteEnded || !decayOn) return false;
  // A fade of length 0 cannot be weighted (its gain divides by the length).
  if (decayLength == 0) return false;
  if (snap.track == 0 || snap.sample == 0) return false;
  const bool runOut = !(snap.position < Real48(song.samples[snap.sample].length));
  if (runOut && !snap.looped) return false;
  return snap.volume > 0 && snap.step > Real48();
}

void StartDecay(DecayArea& area, int track, int32_t decayLength) {
  int i = 1;
  while (i < kDecaySlots && area.Slot(i).track != 0) ++i;
  // With no free slot among the first 199, the newest fade replaces slot 200.
  DecaySlot& slot = area.Slot(i);
  slot = area.Snapshot(track);
  slot.remaining = decayLength;
}

void EmptySnapshot(DecayArea& area, int track) {
  DecaySlot& snap = area.Snapshot(track);
  const int32_t remaining = snap.remaining;
  snap = DecaySlot{};
  snap.remaining = remaining;
}

}  // namespace kmx2
