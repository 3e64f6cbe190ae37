#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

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
  // A line for a person: a chunk tag "ESC [2J" from a damaged module must
  // not clear the screen it is shown on.
  EXPECT_EQ(Cp437LineToUtf8("Fehler in DDMF: PATT --> \x1b[2J\x7f\x84"), "Fehler in DDMF: PATT --> \\x1B[2J\\x7F\xC3\xA4");
}

TEST(Cp437, ANameKeptInUtf8IsShownAsTyped) {
  // "łódź 日本" has letters code page 437 has not: the name keeps its UTF-8
  // bytes inside the program's code page 437 text around it.
  const std::string name = "\xC5\x82\xC3\xB3" "d\xC5\xBA \xE6\x97\xA5\xE6\x9C\xAC.wav";
  EXPECT_EQ(Cp437LineToUtf8("Datei \"" + name + "\" existiert bereits! \x9A" "berschreiben?"),
            "Datei \"" + name + "\" existiert bereits! \xC3\x9C" "berschreiben?");
  EXPECT_EQ(Cp437LineToUtf8("Sch\x84tze \x82t\x82"), "Sch\xC3\xA4tze \xC3\xA9t\xC3\xA9");  // lone bytes: letters
  EXPECT_EQ(HostLettersAt(name, 0), 4u);
  EXPECT_EQ(HostLettersAt("\x84tze", 0), 0u);
  EXPECT_EQ(HostLettersAt("\x84\xC3\xA9", 1), 0u);  // the rest of a run of letters is no name
  EXPECT_EQ(Cp437LineToUtf8("\x84\xC3\xA9"), "\xC3\xA4\xE2\x94\x9C\xE2\x8C\x90");
  EXPECT_EQ(Cp437LineToUtf8("! \xCD\xBB"), "! \xE2\x95\x90\xE2\x95\x97");  // a frame's corner "═╗"
  // A damaged module's tag that spells the 8-bit "CSI" in UTF-8 stays letters.
  EXPECT_EQ(Cp437LineToUtf8("--> \xC2\x9B" "2J"), "--> \xE2\x94\xAC\xC2\xA2" "2J");
  EXPECT_EQ(TerminalColumns("\xC5\x82\xC3\xB3"), 2);
  EXPECT_EQ(TerminalColumns("\xE6\x97\xA5\xE6\x9C\xAC"), 4);
  EXPECT_EQ(TerminalColumns("e\xCC\x81"), 1);  // e and a combining accent
}

TEST(Cp437, HostTextBecomesCodePage437WhereItCan) {
  std::string cp437 = "unchanged";
  EXPECT_TRUE(Utf8TextToCp437("gr\xC3\xBC\xC3\x9F" "e.dmf", cp437));
  EXPECT_EQ(cp437, "gr\x81\xE1" "e.dmf");
  EXPECT_TRUE(Utf8TextToCp437("/HZ=22050", cp437));
  EXPECT_EQ(cp437, "/HZ=22050");
  struct Refused {
    const char* name;
    std::string text;
  };
  for (const Refused& r : {Refused{"a letter code page 437 has not", "\xE6\x97\xA5.dmf"},
                           Refused{"a code page 437 byte is no UTF-8", "gr\x81\xE1" "e"},
                           Refused{"a sequence cut short", "gr\xC3"}, Refused{"an overlong form", "\xC0\xAF"},
                           Refused{"a surrogate", "\xED\xA0\x80"}}) {
    SCOPED_TRACE(r.name);
    cp437 = "unchanged";
    EXPECT_FALSE(Utf8TextToCp437(r.text, cp437));
    EXPECT_EQ(cp437, "unchanged");
  }
  EXPECT_TRUE(IsUtf8Text("\xE6\x97\xA5.dmf"));
  EXPECT_FALSE(IsUtf8Text("M\x81SIK.DMF"));
}

}  // namespace
}  // namespace kmx2
