#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace kmx2 {
namespace {

TEST(Cp437, GlyphsAndLettersBothWays) {
  EXPECT_EQ(Cp437Glyph(0), U' ');
  EXPECT_EQ(Cp437Glyph('A'), U'A');
  EXPECT_EQ(Cp437Glyph(201), U'\u2554');  // the frame's corners and lines
  EXPECT_EQ(Cp437Glyph(205), U'\u2550');
  EXPECT_EQ(Cp437Glyph(186), U'\u2551');
  EXPECT_EQ(Cp437Glyph(0x84), U'\u00E4');
  EXPECT_EQ(Cp437Glyph(0xE1), U'\u00DF');
  EXPECT_EQ(Cp437Glyph(1), U'\u263A');
  for (int c = 0x80; c < 0x100; ++c) EXPECT_EQ(Cp437FromCodePoint(Cp437Glyph(static_cast<uint8_t>(c))), c) << c;
  EXPECT_EQ(Cp437FromCodePoint(U'\u20AC'), -1);  // no euro sign
  EXPECT_EQ(Cp437TextToUtf8("\x9A" "berschreiben? Men\x81"), "\xC3\x9C" "berschreiben? Men\xC3\xBC");
  EXPECT_EQ(Cp437TextToUtf8("a\tb"), "a\tb");
}

}  // namespace
}  // namespace kmx2
