#include "sequencer/track_state.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace kmx2 {
namespace {

enum class Field : uint8_t { Real, U8, I8, Bool, I32 };

struct FieldLayout {
  std::size_t member;  // offset of the field in TrackState
  int offset;          // offset in the stored record
  int width;           // bytes in the stored record
  Field type;
};

// The C++ type that holds each kind of stored field.
template <Field F> struct FieldCppType;
template <> struct FieldCppType<Field::Real> { using type = Real48; };
template <> struct FieldCppType<Field::U8> { using type = uint8_t; };
template <> struct FieldCppType<Field::I8> { using type = int8_t; };
template <> struct FieldCppType<Field::Bool> { using type = bool; };
template <> struct FieldCppType<Field::I32> { using type = int32_t; };

// Refuses to compile a table entry whose kind does not match the member's type.
template <typename Member, Field F>
consteval Field Checked() {
  static_assert(std::is_same_v<Member, typename FieldCppType<F>::type>,
                "field kind does not match the member's type");
  return F;
}

#define KMX2_FIELD(name, offset, width, type) \
  FieldLayout { offsetof(TrackState, name), offset, width, Checked<decltype(TrackState::name), Field::type>() }

constexpr FieldLayout kTrackStateLayout[] = {
    KMX2_FIELD(position, 0, 6, Real),
    KMX2_FIELD(volumeStart, 6, 1, U8),
    KMX2_FIELD(volume, 7, 1, U8),
    KMX2_FIELD(sample, 8, 1, U8),
    KMX2_FIELD(stepStart, 9, 6, Real),
    KMX2_FIELD(step, 15, 6, Real),
    KMX2_FIELD(noteStart, 21, 6, Real),
    KMX2_FIELD(note, 27, 6, Real),
    KMX2_FIELD(panStart, 33, 1, U8),
    KMX2_FIELD(pan, 34, 1, U8),
    KMX2_FIELD(looped, 35, 1, Bool),
    KMX2_FIELD(startDelay, 36, 4, I32),
    KMX2_FIELD(direction, 40, 1, I8),
    KMX2_FIELD(lastSample, 41, 1, U8),
    KMX2_FIELD(volumeRamp, 42, 1, Bool),
    KMX2_FIELD(panRamp, 43, 1, Bool),
    KMX2_FIELD(glide, 44, 1, Bool),
    KMX2_FIELD(volumeVibrato, 45, 1, U8),
    KMX2_FIELD(panVibrato, 46, 1, Bool),
    KMX2_FIELD(noteVibrato, 47, 1, U8),
    KMX2_FIELD(notePhase, 48, 6, Real),
    KMX2_FIELD(notePhaseStep, 54, 6, Real),
    KMX2_FIELD(noteDepth, 60, 6, Real),
    KMX2_FIELD(arpeggio, 66, 1, Bool),
    KMX2_FIELD(arpeggioCount, 67, 4, I32),
    KMX2_FIELD(arpeggioPhase, 71, 1, U8),
    KMX2_FIELD(arpeggioStep1, 72, 6, Real),
    KMX2_FIELD(arpeggioStep2, 78, 6, Real),
    KMX2_FIELD(noteCentre, 84, 6, Real),
    KMX2_FIELD(panCentre, 90, 1, U8),
    KMX2_FIELD(volumeBase, 91, 1, U8),
    KMX2_FIELD(pauseLength, 92, 4, I32),
    KMX2_FIELD(playLength, 96, 4, I32),
    KMX2_FIELD(pauseCount, 100, 4, I32),
    KMX2_FIELD(playCount, 104, 4, I32),
    KMX2_FIELD(advancing, 108, 1, Bool),
    KMX2_FIELD(pausing, 109, 1, Bool),
    KMX2_FIELD(cutting, 110, 1, Bool),
    KMX2_FIELD(cutCount, 111, 4, I32),
    KMX2_FIELD(muteCount, 115, 4, I32),
    KMX2_FIELD(soundCount, 119, 4, I32),
    KMX2_FIELD(muteLength, 123, 4, I32),
    KMX2_FIELD(soundLength, 127, 4, I32),
    KMX2_FIELD(gating, 131, 1, Bool),
    KMX2_FIELD(audible, 132, 1, Bool),
    KMX2_FIELD(panDepth, 133, 6, Real),
    KMX2_FIELD(panPhase, 139, 6, Real),
    KMX2_FIELD(panPhaseStep, 145, 6, Real),
    KMX2_FIELD(volumePhase, 151, 6, Real),
    KMX2_FIELD(volumeDepth, 157, 6, Real),
    KMX2_FIELD(volumePhaseStep, 163, 6, Real),
    KMX2_FIELD(retrigger, 169, 1, Bool),
    KMX2_FIELD(retriggerCount, 170, 4, I32),
    KMX2_FIELD(retriggerLength, 174, 4, I32),
};

#undef KMX2_FIELD

constexpr int StoredWidth(Field type) {
  switch (type) {
    case Field::Real: return 6;
    case Field::I32: return 4;
    default: return 1;
  }
}

// The table must tile the record: no gaps, no overlaps, widths that fit the
// types, 178 bytes in all.
constexpr int StoredSize(const FieldLayout* table, std::size_t count) {
  int next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].offset != next || table[i].width != StoredWidth(table[i].type)) return -1;
    next += table[i].width;
  }
  return next;
}

static_assert(StoredSize(kTrackStateLayout, std::size(kTrackStateLayout)) == kTrackStateBytes,
              "the track state's field table must cover the 178-byte record without gaps");

}  // namespace

void StoreTrackState(const TrackState& state, uint8_t out[kTrackStateBytes]) {
  const auto* base = reinterpret_cast<const unsigned char*>(&state);
  for (const FieldLayout& f : kTrackStateLayout) {
    uint8_t* to = out + f.offset;
    const unsigned char* from = base + f.member;
    switch (f.type) {
      case Field::Real: {
        Real48 r;
        std::memcpy(&r, from, sizeof r);
        const auto bytes = r.Encode();
        std::memcpy(to, bytes.data(), 6);
        break;
      }
      case Field::U8:
      case Field::I8:
        *to = *from;
        break;
      case Field::Bool: {
        bool b;
        std::memcpy(&b, from, sizeof b);
        *to = b ? 1 : 0;
        break;
      }
      case Field::I32: {
        int32_t v;
        std::memcpy(&v, from, sizeof v);
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(u >> (8 * i));
        break;
      }
    }
  }
}

TrackState LoadTrackState(const uint8_t in[kTrackStateBytes]) {
  TrackState state;
  auto* base = reinterpret_cast<unsigned char*>(&state);
  for (const FieldLayout& f : kTrackStateLayout) {
    const uint8_t* from = in + f.offset;
    unsigned char* to = base + f.member;
    switch (f.type) {
      case Field::Real: {
        const Real48 r = Real48::Decode(from);
        std::memcpy(to, &r, sizeof r);
        break;
      }
      case Field::U8:
      case Field::I8:
        *to = *from;
        break;
      case Field::Bool: {
        const bool b = *from != 0;
        std::memcpy(to, &b, sizeof b);
        break;
      }
      case Field::I32: {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(from[i]) << (8 * i);
        const auto v = static_cast<int32_t>(u);
        std::memcpy(to, &v, sizeof v);
        break;
      }
    }
  }
  return state;
}

}  // namespace kmx2
