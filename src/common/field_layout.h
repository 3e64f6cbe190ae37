#pragma once
// A record stored byte for byte (a track state, a decay slot): a table of its
// members with the offset and width each has in the stored form. The record
// is kept in memory in the form that is fast to compute with and converted
// field by field. The compiler checks the table: every width must be the one
// of the member's type, and the fields must follow each other without gaps or
// overlaps and fill the stored size exactly.
//
//   using Layout = FieldLayout<Slot, 7, Field<&Slot::volume, 0, 1>, Field<&Slot::step, 1, 6>>;
//   Layout::Store(slot, bytes);  slot = Layout::Load(bytes);
#include <cstdint>
#include <type_traits>

#include "common/byte_order.h"
#include "common/real48.h"

namespace kmx2 {

// How each member type is stored: reals in the 6-byte encoding, integers
// little-endian in their width, a flag as one byte (any non-zero byte reads
// as true).
template <typename T>
struct StoredForm {
  static_assert(!sizeof(T*), "no stored form for this member type");
};
template <>
struct StoredForm<Real48> {
  static constexpr int kWidth = 6;
  static void Store(Real48 v, uint8_t* to) {
    const auto bytes = v.Encode();
    for (int i = 0; i < kWidth; ++i) to[i] = bytes[i];
  }
  static Real48 Load(const uint8_t* from) { return Real48::Decode(from); }
};
template <>
struct StoredForm<uint8_t> {
  static constexpr int kWidth = 1;
  static void Store(uint8_t v, uint8_t* to) { *to = v; }
  static uint8_t Load(const uint8_t* from) { return *from; }
};
template <>
struct StoredForm<int8_t> {
  static constexpr int kWidth = 1;
  static void Store(int8_t v, uint8_t* to) { *to = static_cast<uint8_t>(v); }
  static int8_t Load(const uint8_t* from) { return static_cast<int8_t>(*from); }
};
template <>
struct StoredForm<bool> {
  static constexpr int kWidth = 1;
  static void Store(bool v, uint8_t* to) { *to = v ? 1 : 0; }
  static bool Load(const uint8_t* from) { return *from != 0; }
};
template <>
struct StoredForm<int32_t> {
  static constexpr int kWidth = 4;
  static void Store(int32_t v, uint8_t* to) { StoreI32(to, v); }
  static int32_t Load(const uint8_t* from) { return LoadI32(from); }
};

template <typename MemberPointer>
struct MemberOf;
template <typename Record, typename T>
struct MemberOf<T Record::*> {
  using RecordType = Record;
  using Type = T;
};

// One stored field: the member, its offset in the stored record and its width
// there (which must be the width of the member type's stored form).
template <auto Member, int Offset, int Width>
struct Field {
  using Record = typename MemberOf<decltype(Member)>::RecordType;
  using Type = typename MemberOf<decltype(Member)>::Type;
  using Form = StoredForm<std::remove_cv_t<Type>>;
  static constexpr int kOffset = Offset;
  static constexpr int kWidth = Width;
  static_assert(Width == Form::kWidth, "the stored width does not fit the member's type");

  static void Store(const Record& r, uint8_t* out) { Form::Store(r.*Member, out + Offset); }
  static void Load(const uint8_t* in, Record& r) { r.*Member = Form::Load(in + Offset); }
};

template <typename Record, int StoredBytes, typename... Fields>
class FieldLayout {
 public:
  static constexpr int kStoredBytes = StoredBytes;

  static void Store(const Record& record, uint8_t* out) { (Fields::Store(record, out), ...); }
  // Members the table does not name keep the record's defaults.
  static Record Load(const uint8_t* in) {
    Record record{};
    (Fields::Load(in, record), ...);
    return record;
  }

 private:
  static constexpr bool FieldsTileTheRecord() {
    int next = 0;
    bool ok = true;
    ((ok = ok && Fields::kOffset == next, next += Fields::kWidth), ...);
    return ok && next == StoredBytes;
  }
  static_assert((std::is_same_v<typename Fields::Record, Record> && ...), "a field of another record");
  static_assert(FieldsTileTheRecord(), "the fields must follow each other without gaps and fill the record");
};

}  // namespace kmx2
