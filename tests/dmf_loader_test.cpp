#include <gtest/gtest.h>

#include <cstring>

#include "support/module_builder.h"

namespace kmx2 {
namespace {

using testing::Cell;
using testing::ModuleBuilder;
using testing::Sample;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
std::string Tag(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

// The builder is what every other test writes its modules with: its bytes
// must be the file layout itself, not just something our loader accepts.
TEST(ModuleBuilder, WritesTheChunksInOrderWithTheirHeads) {
  ModuleBuilder m;
  m.SongName("HELLO").Tracks(2).Orders({1, 0});
  m.AddPattern(4).Beat(8).Note(1, 0, 1, 49);
  m.AddPattern(2);
  m.AddSample(Sample::Sixteen({1, -1, 2}).Loop(0, 3).Frequency(22050).Volume(64));
  const std::vector<uint8_t> b = m.Bytes();
  const testing::ModuleLayout at = m.Layout();

  EXPECT_EQ(Tag(b, 0), "DDMF");
  EXPECT_EQ(b[4], 8);
  EXPECT_EQ(std::memcmp(&b[13], "HELLO\0", 6), 0);
  EXPECT_EQ(at.chunk.at("CMSG"), 66u);
  const size_t sequ = at.chunk.at("SEQU");
  EXPECT_EQ(sequ, 66 + 8 + Le32(b, 70));
  EXPECT_EQ(Le32(b, sequ + 4), 4u + 2 * 2);
  EXPECT_EQ(b[sequ + 12], 1);
  EXPECT_EQ(b[sequ + 14], 0);
  const size_t patt = at.chunk.at("PATT");
  EXPECT_EQ(patt, sequ + 16);
  EXPECT_EQ(b[patt + 8], 2);      // pattern count
  EXPECT_EQ(b[patt + 10], 2);     // track count
  ASSERT_EQ(at.patternPos.size(), 2u);
  EXPECT_EQ(at.patternPos[0], patt + 11);
  const size_t p0 = at.patternPos[0];
  EXPECT_EQ(b[p0], 2);            // stored tracks
  EXPECT_EQ(b[p0 + 1], 0x80);     // beat 8 in the high nibble
  EXPECT_EQ(b[p0 + 2], 4);
  // Global: empty, rows 1..3 too. Track 1: instrument and note, then 3 empty
  // rows. Track 2: empty throughout.
  const std::vector<uint8_t> data = {0x80, 3, 0xE0, 3, 1, 49, 0x80, 3};
  EXPECT_EQ(Le32(b, p0 + 4), data.size());
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + p0 + 8, b.begin() + p0 + 8 + data.size()), data);
  EXPECT_EQ(at.patternPos[1], p0 + 8 + data.size());
  const size_t smpi = at.chunk.at("SMPI");
  EXPECT_EQ(smpi, at.patternPos[1] + 8 + 6);  // two rows: three streams of 80h 01h
  EXPECT_EQ(b[smpi + 8], 1);
  const size_t rec = at.sampleRecord[0];
  EXPECT_EQ(b[rec], 6);           // "SAMPLE"
  EXPECT_EQ(Le32(b, rec + 7), 6u);  // bytes, not points
  EXPECT_EQ(Le32(b, rec + 11), 0u);
  EXPECT_EQ(Le32(b, rec + 15), 3u);
  EXPECT_EQ(b[rec + 19] | (b[rec + 20] << 8), 22050);
  EXPECT_EQ(b[rec + 21], 64);
  EXPECT_EQ(b[rec + 22], 0x03);
  const size_t smpd = at.chunk.at("SMPD");
  EXPECT_EQ(smpd, rec + 6 + 31);
  EXPECT_EQ(Le32(b, smpd + 8), 6u);
  EXPECT_EQ(at.sampleData[0], smpd + 12);
  EXPECT_EQ(b[smpd + 12], 1);
  EXPECT_EQ(b[smpd + 14], 0xFF);
  EXPECT_EQ(b[smpd + 15], 0xFF);
  EXPECT_EQ(b.size(), smpd + 12 + 6);
}

TEST(ModuleBuilder, DamageOptionsChangeOnlyWhatTheySay) {
  ModuleBuilder m;
  m.AddPattern(1);
  m.Magic("RIFF").Chunks({"SEQU", "PATT", "SMPI", "SMPD"}).CutAt(80).Patch(5, {0xAB});
  const std::vector<uint8_t> b = m.Bytes();
  EXPECT_EQ(Tag(b, 0), "RIFF");
  EXPECT_EQ(Tag(b, 66), "SEQU");
  EXPECT_EQ(b[5], 0xAB);
  EXPECT_EQ(b.size(), 80u);
  EXPECT_GT(m.Layout().size, 80u);
}

}  // namespace
}  // namespace kmx2
