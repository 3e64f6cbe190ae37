#pragma once
// Code page 437, the screen's character set, to and from UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx2 {

// The glyph of a screen cell's character: 0 shows as a blank, 1..31 and 127
// as the pictures the screen shows for them.
char32_t Cp437Glyph(uint8_t character);
// Appends the UTF-8 bytes of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);
// Text for a line of plain output: bytes below 128 stay as they are (control
// characters included), 128..255 become their UTF-8 letters.
std::string Cp437TextToUtf8(const std::string& cp437);
// The same for a line shown to a person on a terminal or in a log: control
// bytes (below 32 but the line end, and 127), which may come from a damaged
// file and would move the cursor or clear the screen, are shown as \xNN.
std::string Cp437LineToUtf8(const std::string& cp437);
// The code page 437 byte (128..255) of a code point, or -1 when it has none.
// ASCII is not handled here: it is its own code.
int Cp437FromCodePoint(char32_t codePoint);
// Host text (UTF-8) as code page 437 text, ASCII as it is. False, and `cp437`
// untouched, when the text is no valid UTF-8 or holds a letter that code page
// 437 does not have.
bool Utf8TextToCp437(const std::string& utf8, std::string& cp437);
// True when the bytes are valid UTF-8 (ASCII included).
bool IsUtf8Text(const std::string& text);
// A name typed with a letter that code page 437 does not have (Polish, Greek,
// Japanese...) keeps its UTF-8 bytes inside the program's code page 437 texts.
// The length of the run of bytes of 128 and above that starts at text[i] when
// that whole run is valid UTF-8 (such a name's letters, to be shown as they
// are), else 0 (code page 437 letters, one byte each; also inside a run, and
// for a run that begins with a frame's double line, whose corners "═╗" and
// "═╝" would read as UTF-8).
size_t HostLettersAt(const std::string& text, size_t i);
// The terminal columns of UTF-8 text: 2 for an East Asian wide letter, 0 for
// a combining mark, 1 for any other.
int TerminalColumns(const std::string& utf8);

}  // namespace kmx2
