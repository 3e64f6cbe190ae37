#pragma once
// The volume vibrato and the pan vibrato, each in one home: its per-frame
// rule (the plain frames), its levels worked out a chunk ahead (the fast
// spans), its skip over frames that add nothing, its rewind to the frames a
// span really played, and the limits inside which it may be worked out
// ahead. Both are one oscillator: a phase moved by its step every frame,
// whose wave swings a level around a base, clamped; the frame's level (its
// integer part) is kept in the track.
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"
#include "common/real48_table.h"
#include "sequencer/track_state.h"

namespace kmx2 {
// Compiled once per instruction tier (see mixer_kernels.h); the code
// outside the mixer's fast path calls the portable forms.
KMX2_TIER_BEGIN

enum class LevelKind : uint8_t { kVolume, kPan };

// The oscillator's level for wave value w: base + (w - 1) x depth clamped
// to 0 .. 254 for the volume (the vibrato tops out at 254, like every volume
// an effect sets), base + w x depth clamped to 0 .. 255 for the pan. The
// 6-byte operators; the level passes' unsure lanes take it too.
inline Real48 SwungLevel(Real48 base, Real48 depth, bool shifted, double top, Real48 w) {
  Real48 g = base + (shifted ? w - Real48(1) : w) * depth;
  if (g < Real48()) g = Real48();
  if (g > Real48::FromExact(top)) g = Real48::FromExact(top);
  return g;
}

// A view of a track's vibrato of one kind; it alone reads and moves the
// vibrato's fields (phase, step, depth, base, shape) and the level it keeps.
template <LevelKind kKind>
class LevelVibrato {
 public:
  // The volume vibrato's wave is a quarter period ahead (it starts at its
  // top, the volume unchanged); the pan vibrato's is the sine.
  static constexpr bool kVolume = kKind == LevelKind::kVolume;
  // Tables Ahead fills: the volume's gains, or the pans and their complements.
  static constexpr int kTables = kVolume ? 1 : 2;

  explicit LevelVibrato(TrackState& r) : r_(r) {}

  static bool On(const TrackState& r) {
    if constexpr (kVolume) return r.volumeVibrato > 0;
    return r.panVibrato;
  }
  // Far from every limit of the 6-byte arithmetic (as every effect sets it
  // up): a run of its frames worked out ahead meets no run-time error the
  // frames themselves would not meet. Outside (only a damaged state file
  // takes it there) it goes frame by frame.
  bool WithinLimits() const;

  // One frame: this frame's level (gain or pan); the phase moves on.
  Real48 Frame();
  // `count` frames that add nothing (a start delay, a muted phase of the
  // gate), as that many frames move it.
  void Skip(int32_t count);
  // The levels of the next `count` frames: levels[k] what Frame gives in the
  // k-th (for the pan, complements[k] = 255 - levels[k]), phases[k] the phase
  // before it, phases[count] the phase after the last; the track as after
  // the last of them. Needs WithinLimits.
  void Ahead(Real48* levels, Real48* complements, Real48* phases, int32_t count);
  // After Ahead from a track whose level was `before`: the track as after
  // the first `frames` of those frames.
  void Keep(const Real48* levels, const Real48* phases, int32_t frames, uint8_t before);
  // The level the track keeps (its volume or pan).
  uint8_t& Level() {
    if constexpr (kVolume) return r_.volume;
    return r_.pan;
  }

 private:
  Real48& Phase() {
    if constexpr (kVolume) return r_.volumePhase;
    return r_.panPhase;
  }
  TrackState& r_;
};

using VolumeVibrato = LevelVibrato<LevelKind::kVolume>;
using PanVibrato = LevelVibrato<LevelKind::kPan>;

// A vibrato's levels for a span, worked out `kChunk` frames at a time:
// Ahead(first, count) fills the table for frames first .. first + count - 1
// (the pans' complements kChunk entries after them) and moves the vibrato
// as after all of them; Keep(frames) leaves it as after the first `frames`
// of them instead.
template <class Vibrato, int32_t kChunk>
class VibratoLevels {
 public:
  explicit VibratoLevels(TrackState& r) : vibrato_(r) {}
  const Real48* Ahead(int32_t, int32_t count) {
    before_ = vibrato_.Level();
    vibrato_.Ahead(levels_.data(), Vibrato::kTables == 2 ? levels_.data() + kChunk : nullptr, phases_.data(), count);
    return levels_.data();
  }
  void Keep(int32_t frames) { vibrato_.Keep(levels_.data(), phases_.data(), frames, before_); }

 private:
  Vibrato vibrato_;
  uint8_t before_ = 0;
  Real48Table<Vibrato::kTables * kChunk> levels_;
  Real48Table<kChunk + 1> phases_;
};

KMX2_TIER_END
}  // namespace kmx2
