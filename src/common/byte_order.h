#pragma once
// Little-endian integers in byte arrays, the way every file of the system
// stores them (DMF chunks, WAV headers, the state file). Signed values are two's
// complement; the conversions are defined for every bit pattern.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/program_exit.h"

namespace kmx2 {

inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }

inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreI32(uint8_t* p, int32_t v) { StoreU32(p, static_cast<uint32_t>(v)); }

// Appends little-endian fields to a byte string.
class ByteWriter {
 public:
  explicit ByteWriter(size_t expected = 0) { bytes_.reserve(expected); }

  void Bytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
  }
  void U8(uint8_t v) { bytes_.push_back(v); }
  // Byte by byte: an insert of a small array trips a false overflow warning
  // of some compilers once the writer is inlined.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }

  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads little-endian fields from a byte string in order. Reading past its
// end is the run-time error of a read past the end of a file (100) at `where`,
// naming `subject` (the file the bytes came from, quoted) when there is one.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size, const char* where, std::string subject = "")
      : data_(data), size_(size), where_(where), subject_(std::move(subject)) {}

  const uint8_t* Bytes(size_t count) {
    if (count > size_ - pos_) RaiseRuntimeError(100, where_, subject_);
    const uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }
  uint8_t U8() { return *Bytes(1); }
  uint16_t U16() { return LoadU16(Bytes(2)); }
  uint32_t U32() { return LoadU32(Bytes(4)); }
  int32_t I32() { return LoadI32(Bytes(4)); }

  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  const char* where_;
  std::string subject_;
};

}  // namespace kmx2
