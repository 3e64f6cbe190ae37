/*
 * Feeds raw input bytes to the decoder and checks the key codes that come out: plain characters,
 * code page 437 letters, and extended keys with the scan code in the high byte. One test decodes
 * whole strings as if input had ended; the other sets the clock by hand to show how long an
 * incomplete sequence is held back.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kmx2 {
namespace {

// Every code the bytes give once input has ended (nothing waits any more).
std::vector<int> Decode(const std::string& bytes) {
  KeyDecoder d;
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0.0);
  std::vector<int> codes;
  // Zero means that no key is ready, so it ends the loop. Passing true for ended input makes a
  // trailing Esc come out without any wait.
  for (int c; (c = d.Next(0.0, true)) != 0;) codes.push_back(c);
  return codes;
}

TEST(KeyDecoder, BytesToKeyCodes) {
  struct Case { const char* name; std::string bytes; std::vector<int> codes; };
  // The euro sign's literal is split because \xac would otherwise take the a as another hex digit.
  // The last row gives its length since it holds NUL bytes: 0 then 0x4b becomes 0x4B00.
  const Case cases[] = {
      {"letters", "aZ", {'a', 'Z'}},
      {"arrows", "\x1b[D\x1b[C\x1b[A\x1b[B", {0x4B00, 0x4D00, 0x4800, 0x5000}},
      {"application mode arrows", "\x1bOD\x1bOC", {0x4B00, 0x4D00}},
      {"Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"Del, Insert, pages", "\x1b[3~\x1b[2~\x1b[5~\x1b[6~", {0x5300, 0x5200, 0x4900, 0x5100}},
      {"modifiers do not matter", "\x1b[1;5D\x1b[3;2~", {0x4B00, 0x5300}},
      {"function keys", "\x1bOP\x1b[15~\x1b[21~", {0x3B00, 0x3F00, 0x4400}},
      {"unknown sequences are dropped", "\x1b[99~\x1b[200~x", {'x'}},
      {"Enter", "\r", {13}},
      {"a line feed is Enter", "n\n", {'n', 13}},
      {"CR LF is one Enter", "\r\n\r\n", {13, 13}},
      {"Backspace as 127 and as 8", "\x7f\b", {8, 8}},
      {"Esc before a plain key", "\x1bj", {27, 'j'}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"a lone Esc at the end of input", "\x1b", {27}},
      {"UTF-8 umlauts", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9c\xc3\x9f", {0x84, 0x94, 0x81, 0x9A, 0xE1}},
      {"UTF-8 without a code page 437 letter", "\xe2\x82\xac" "a", {'a'}},
      {"bytes that are no UTF-8 are code page 437", "\x84\x94", {0x84, 0x94}},
      {"the PC's own extended keys", std::string("\0\x4b\0\x53", 4), {0x4B00, 0x5300}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

TEST(KeyDecoder, ALoneEscWaitsForTheRestOfASequence) {
  KeyDecoder d;
  const uint8_t esc = 27;
  d.Feed(&esc, 1, 10.0);
  EXPECT_EQ(d.Next(10.01, false), 0);  // could still be an arrow
  EXPECT_TRUE(d.Undecided());
  EXPECT_NEAR(d.DecideBy(), 10.0 + KeyDecoder::kSequenceWaitSeconds, 1e-9);
  // At exactly the deadline the wait is already over, and the Esc stands alone.
  EXPECT_EQ(d.Next(10.0 + KeyDecoder::kSequenceWaitSeconds, false), 27);

  // The rest of a sequence that comes in time completes it.
  d.Feed(&esc, 1, 20.0);
  EXPECT_EQ(d.Next(20.01, false), 0);
  const uint8_t rest[] = {'[', 'D'};
  d.Feed(rest, 2, 20.02);
  EXPECT_EQ(d.Next(20.02, false), 0x4B00);

  // A UTF-8 letter split between two reads.
  const uint8_t lead = 0xC3, trail = 0xA4;
  d.Feed(&lead, 1, 30.0);
  // 0xC3 alone is held back; with 0xA4 it makes the a umlaut, 0x84 in code page 437.
  EXPECT_EQ(d.Next(30.0, false), 0);
  d.Feed(&trail, 1, 30.001);
  EXPECT_EQ(d.Next(30.001, false), 0x84);
  EXPECT_FALSE(d.Undecided());
}

}  // namespace
}  // namespace kmx2
