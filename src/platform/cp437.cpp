/*
 * Converts between one-byte screen text and UTF-8 through a single table of 256 code points, read
 * by index one way and searched the other way. The UTF-8 reading all rests on one strict decoder,
 * which steps an index through the string and leaves it in place on bad bytes, so each caller
 * decides what a bad byte means. Lines meant for a person may mix one-byte letters with runs of
 * real UTF-8, so every run of high bytes is judged as a whole before it is copied or translated.
 * The functions keep no state between calls.
 */
#include "platform/cp437.h"

#include <array>
#include <utility>

namespace kmx2 {
namespace {

// Indexed by the character byte. Entries from 0x80 on all lie between U+0080 and U+FFFF, so each
// becomes two or three bytes of UTF-8. The reverse search relies on no code point standing twice
// in that upper half.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

char32_t Cp437Glyph(uint8_t character) { return kGlyphs[character]; }

// The lead byte carries the length and the top bits, each later byte six more bits. U+2550 takes
// the three-byte branch: 0xE0 | 2, 0x80 | 0x15, 0x80 | 0x10, so E2 95 90. Surrogates and values
// above U+10FFFF are not checked for; the caller must not pass them.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437TextToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size() + 8);
  // The bytes are taken as unsigned: where plain char is signed, a letter such as 0x81 would be
  // negative, pass the ASCII test and go out unconverted.
  for (unsigned char c : cp437) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, kGlyphs[c]);
    }
  }
  return out;
}

std::string Cp437LineToUtf8(const std::string& cp437) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(cp437.size());
  for (size_t i = 0; i < cp437.size();) {
    const unsigned char c = static_cast<unsigned char>(cp437[i]);
    // Asked before the byte is translated, since a valid run must go out unchanged; byte by byte
    // its letters would turn into two or more wrong ones. For an ASCII byte the answer is 0 and
    // the tests below decide.
    if (const size_t letters = HostLettersAt(cp437, i)) {
      shown.append(cp437, i, letters);
      i += letters;
      continue;
    }
    // The escape byte 0x1B comes out as the four characters \x1B, a tab as \x09. The line end
    // passes through.
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    } else if (c < 0x80) {
      shown += static_cast<char>(c);
    } else {
      AppendUtf8(shown, kGlyphs[c]);
    }
    ++i;
  }
  return shown;
}

namespace {

// The code point that starts at text[i], moving i behind it; -1 when the bytes
// there are no valid UTF-8 (a stray continuation byte, a cut or overlong form,
// a surrogate, a value above U+10FFFF).
long NextCodePoint(const std::string& text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  int continuation;
  char32_t cp;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    cp = lead & 0x07;
  } else {
    // Refused as a lead: 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could begin nothing but
    // overlong forms, and 0xF5 and above would exceed U+10FFFF.
    return -1;
  }
  // Checked before the loop reads ahead. With 3 bytes of text, a two-byte form at index 2 gives 2
  // + 1 >= 3 and is refused.
  if (i + static_cast<size_t>(continuation) >= text.size()) return -1;  // cut short
  for (int k = 1; k <= continuation; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Indexed by the number of continuation bytes. E0 80 80 decodes to 0, which is below 0x800, so
  // this overlong form is refused.
  const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < smallest[continuation] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  // The index moves only after every test has passed, so a caller that gets -1 still stands on the
  // bad byte.
  i += static_cast<size_t>(continuation) + 1;
  return static_cast<long>(cp);
}

}  // namespace

bool Utf8TextToCp437(const std::string& utf8, std::string& cp437) {
  // Built apart from the result, so that a refusal halfway through leaves `cp437` as it was.
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const long cp = NextCodePoint(utf8, i);
    if (cp < 0) return false;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    const int c = Cp437FromCodePoint(static_cast<char32_t>(cp));
    if (c < 0) return false;
    out += static_cast<char>(c);
  }
  cp437 = std::move(out);
  return true;
}

bool IsUtf8Text(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    if (NextCodePoint(text, i) < 0) return false;
  }
  return true;
}

size_t HostLettersAt(const std::string& text, size_t i) {
  // A caller that steps byte by byte after a 0 comes back in the middle of the same run. Without
  // this test the tail of 81 C3 BC would pass as UTF-8, although the whole run was refused at its
  // first byte.
  if (i > 0 && static_cast<unsigned char>(text[i - 1]) >= 0x80) return 0;  // inside a run
  // The double line of every frame: "═╗" and "═╝" would read as UTF-8.
  if (i < text.size() && static_cast<unsigned char>(text[i]) == 0xCD) return 0;
  size_t end = i;
  while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
  if (end == i) return 0;
  const std::string run = text.substr(i, end - i);
  // One comparison refuses both cases, since -1 for invalid bytes is below 0xA0 too. A single bad
  // sequence rejects the entire run: letters of both kinds in one run are all read as code page
  // 437.
  for (size_t k = 0; k < run.size();) {
    // U+0080..U+009F are control codes (U+009B starts a terminal command):
    // bytes that spell them are shown as code page 437 letters.
    if (NextCodePoint(run, k) < 0xA0) return 0;
  }
  return run.size();
}

int TerminalColumns(const std::string& utf8) {
  int columns = 0;
  for (size_t i = 0; i < utf8.size();) {
    const long cp = NextCodePoint(utf8, i);
    // Invalid bytes count one column each, and the index must be moved here because the decoder
    // left it in place; otherwise the loop would not end.
    if (cp < 0) {
      ++i;
      ++columns;
    } else if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
               (cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) ||
               (cp >= 0xFE20 && cp <= 0xFE2F) || (cp >= 0x200B && cp <= 0x200F)) {
      // combining marks and zero-width characters take no column of their own
    } else if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
               (cp >= 0x3041 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
               (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
               (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
               (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F900 && cp <= 0x1F9FF) ||
               (cp >= 0x20000 && cp <= 0x3FFFD)) {
      // Two wide letters such as U+65E5 U+672C take 4 columns, though they are 6 bytes long.
      columns += 2;
    } else {
      ++columns;
    }
  }
  return columns;
}

int Cp437FromCodePoint(char32_t cp) {
  if (cp < 0x80) return -1;
  // The search starts at 0x80, so a sign found only among the pictures of the control bytes gives
  // -1: U+00A7 stands at 0x15 and is not found. U+00FC is found at 0x81.
  for (int c = 0x80; c < 0x100; ++c) {
    if (kGlyphs[static_cast<size_t>(c)] == cp) return c;
  }
  return -1;
}

}  // namespace kmx2
