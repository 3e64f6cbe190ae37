#include "mixer/sample_decay.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "control/run.h"
#include "mixer/block_mixer.h"

namespace kmx2 {
namespace {

enum class FieldKind { kU8, kBool, kReal48, kI32 };

struct FieldLayout {
  size_t memberOffset;
  int storedOffset;
  FieldKind kind;
};

constexpr int StoredWidth(FieldKind kind) {
  switch (kind) {
    case FieldKind::kU8:
    case FieldKind::kBool: return 1;
    case FieldKind::kReal48: return 6;
    case FieldKind::kI32: return 4;
  }
  return 0;
}

// The 21-byte record as the state file keeps it, field after field.
constexpr FieldLayout kDecaySlotLayout[] = {
    {offsetof(DecaySlot, sample), 0, FieldKind::kU8},
    {offsetof(DecaySlot, position), 1, FieldKind::kReal48},
    {offsetof(DecaySlot, volume), 7, FieldKind::kU8},
    {offsetof(DecaySlot, pan), 8, FieldKind::kU8},
    {offsetof(DecaySlot, step), 9, FieldKind::kReal48},
    {offsetof(DecaySlot, track), 15, FieldKind::kU8},
    {offsetof(DecaySlot, remaining), 16, FieldKind::kI32},
    {offsetof(DecaySlot, looped), 20, FieldKind::kBool},
};

constexpr bool LayoutIsGapless() {
  int next = 0;
  for (const FieldLayout& f : kDecaySlotLayout) {
    if (f.storedOffset != next) return false;
    next += StoredWidth(f.kind);
  }
  return next == kDecaySlotBytes;
}
static_assert(LayoutIsGapless(), "a decay slot is stored as 21 bytes without gaps");

}  // namespace

void StoreDecaySlot(const DecaySlot& slot, uint8_t out[kDecaySlotBytes]) {
  const auto* base = reinterpret_cast<const unsigned char*>(&slot);
  for (const FieldLayout& f : kDecaySlotLayout) {
    uint8_t* to = out + f.storedOffset;
    const unsigned char* from = base + f.memberOffset;
    switch (f.kind) {
      case FieldKind::kU8: *to = *from; break;
      case FieldKind::kBool: {
        bool b;
        std::memcpy(&b, from, 1);
        *to = b ? 1 : 0;
        break;
      }
      case FieldKind::kReal48: {
        Real48 r;
        std::memcpy(&r, from, sizeof r);
        const auto bytes = r.Encode();
        std::memcpy(to, bytes.data(), 6);
        break;
      }
      case FieldKind::kI32: {
        int32_t v;
        std::memcpy(&v, from, 4);
        const auto u = static_cast<uint32_t>(v);
        for (int k = 0; k < 4; ++k) to[k] = static_cast<uint8_t>(u >> (8 * k));
        break;
      }
    }
  }
}

DecaySlot LoadDecaySlot(const uint8_t in[kDecaySlotBytes]) {
  DecaySlot slot;
  auto* base = reinterpret_cast<unsigned char*>(&slot);
  for (const FieldLayout& f : kDecaySlotLayout) {
    const uint8_t* from = in + f.storedOffset;
    unsigned char* to = base + f.memberOffset;
    switch (f.kind) {
      case FieldKind::kU8: *to = *from; break;
      case FieldKind::kBool: {
        const bool b = *from != 0;
        std::memcpy(to, &b, 1);
        break;
      }
      case FieldKind::kReal48: {
        const Real48 r = Real48::Decode(from);
        std::memcpy(to, &r, sizeof r);
        break;
      }
      case FieldKind::kI32: {
        uint32_t u = 0;
        for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(from[k]) << (8 * k);
        const auto v = static_cast<int32_t>(u);
        std::memcpy(to, &v, 4);
        break;
      }
    }
  }
  return slot;
}

void ClearDecaySlots(DecayArea& area) {
  for (int i = 1; i <= kDecaySlots; ++i) area.Slot(i).track = 0;
}

void TakeSnapshot(Run& run, int track) {
  const TrackState& r = run.tracks[track];
  DecaySlot& snap = run.decay.Snapshot(track);
  snap.sample = r.sample;
  snap.position = r.position;
  snap.volume = r.volume;
  snap.pan = r.pan;
  snap.step = r.step;
  snap.looped = r.looped;
  snap.track = static_cast<uint8_t>(track);
}

bool DecayWanted(const Run& run, int track) {
  const DecaySlot& snap = run.decay.Snapshot(track);
  if (!run.loop.noteEnded[track] || !run.settings.decayOn[track - 1]) return false;
  // A fade of length 0 cannot be weighted (its gain divides by the length).
  if (run.settings.decayLength == 0) return false;
  if (snap.track == 0 || snap.sample == 0) return false;
  const bool runOut = !(snap.position < Real48(run.song.samples[snap.sample].length));
  if (runOut && !snap.looped) return false;
  return snap.volume > 0 && snap.step > Real48();
}

void StartDecay(Run& run, int track) {
  int i = 1;
  while (i < kDecaySlots && run.decay.Slot(i).track != 0) ++i;
  // With no free slot among the first 199, the newest fade replaces slot 200.
  DecaySlot& slot = run.decay.Slot(i);
  slot = run.decay.Snapshot(track);
  slot.remaining = run.settings.decayLength;
}

void EmptySnapshot(DecayArea& area, int track) {
  DecaySlot& snap = area.Snapshot(track);
  const int32_t remaining = snap.remaining;
  snap = DecaySlot{};
  snap.remaining = remaining;
}

void MixDecay(Run& run) { MixBlock(run, BlockKind::kRow, 0, {}); }

}  // namespace kmx2
