/*
 * Checks the load and store helpers against fixed byte patterns, then the sequential writer and
 * reader against the same layout. Each pattern in the table is tried in both directions
 * separately, so an error made alike in storing and loading cannot cancel itself out. The writer
 * gathers fields without padding and hands over its bytes through Take; the reader walks them from
 * the front and throws ProgramExit when a field no longer fits.
 */
#include "common/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "common/program_exit.h"

namespace kmx2 {
namespace {

TEST(ByteOrder, LittleEndianBothWays) {
  struct Case {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
      {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
      {0x0000AC44u, {0x44, 0xAC, 0x00, 0x00}},  // 44100
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x80000000u, {0x00, 0x00, 0x00, 0x80}},
      {0x00008001u, {0x01, 0x80, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 4> out{};
    StoreU32(out.data(), c.value);
    EXPECT_EQ(out, c.bytes) << std::hex << c.value;
    EXPECT_EQ(LoadU32(c.bytes.data()), c.value);
    EXPECT_EQ(LoadI32(c.bytes.data()), static_cast<int32_t>(c.value));
    // The 16-bit loads look at the first two bytes alone, which in this order are the low half:
    // 0x12345678 gives 0x5678, and 0x00008001 gives -32767 when signed.
    EXPECT_EQ(LoadU16(c.bytes.data()), static_cast<uint16_t>(c.value));
    EXPECT_EQ(LoadI16(c.bytes.data()), static_cast<int16_t>(static_cast<uint16_t>(c.value)));

    std::array<uint8_t, 4> signedOut{};
    StoreI32(signedOut.data(), static_cast<int32_t>(c.value));
    EXPECT_EQ(signedOut, c.bytes);
    // The 0xEE filling makes a store that runs past its two bytes visible.
    std::array<uint8_t, 4> shortOut{0xEE, 0xEE, 0xEE, 0xEE};
    StoreU16(shortOut.data(), static_cast<uint16_t>(c.value));
    EXPECT_EQ(shortOut[0], c.bytes[0]);
    EXPECT_EQ(shortOut[1], c.bytes[1]);
    EXPECT_EQ(shortOut[2], 0xEE);  // a 16-bit store writes two bytes only
  }
  EXPECT_EQ(LoadI16(std::array<uint8_t, 2>{0x00, 0x80}.data()), -32768);
  EXPECT_EQ(LoadI32(std::array<uint8_t, 4>{0xFE, 0xFF, 0xFF, 0xFF}.data()), -2);
}

// Fields written in order come back in order; the bytes are the file's.
TEST(ByteOrder, WriterAndReaderAgreeFieldByField) {
  ByteWriter w;
  w.U8(0x7F);
  w.U16(0xAC44);
  w.U32(0x12345678u);
  w.I32(-2);
  const std::vector<uint8_t> bytes = w.Take();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x7F, 0x44, 0xAC, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));

  ByteReader r(bytes.data(), bytes.size(), "ReadTest");
  EXPECT_EQ(r.U8(), 0x7F);
  EXPECT_EQ(r.U16(), 0xAC44);
  EXPECT_EQ(r.U32(), 0x12345678u);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.remaining(), 0u);
}

// A read past the end is run-time error 100 where the reader was told, and
// reads nothing.
TEST(ByteOrder, ReadingPastTheEndIsAReadError) {
  const uint8_t bytes[3] = {1, 2, 3};
  ByteReader r(bytes, sizeof bytes, "ReadTest");
  EXPECT_EQ(r.U16(), 0x0201);
  try {
    r.U16();
    FAIL() << "no error";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 100);
    EXPECT_NE(e.report.find("ReadTest"), std::string::npos) << e.report;
  }
  // The failed read left the position at 2, so the last byte, 3, can still be fetched.
  EXPECT_EQ(r.position(), 2u);
  EXPECT_EQ(r.U8(), 3);
}

}  // namespace
}  // namespace kmx2
