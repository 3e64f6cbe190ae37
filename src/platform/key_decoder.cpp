#include "platform/key_decoder.h"

#include "platform/cp437.h"
#include "platform/key_codes.h"

namespace kmx2 {
namespace {


int FunctionKey(int n) {  // F1..F10: scan codes 3Bh..44h
  return (0x3B + n - 1) << 8;
}

// The key of a final byte shared by "ESC [" and "ESC O" sequences.
int LetterKey(char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return FunctionKey(1);
    case 'Q': return FunctionKey(2);
    case 'R': return FunctionKey(3);
    case 'S': return FunctionKey(4);
    case 'Z': return kKeyShiftTab;
    default: return 0;
  }
}

// "ESC [ n ~" keys.
int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kKeyHome;
    case 4: case 8: return kKeyEnd;
    case 2: return kKeyInsert;
    case 3: return kKeyDel;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 11: case 12: case 13: case 14: case 15: return FunctionKey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return FunctionKey(n - 11);
    default: return 0;
  }
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, size_t count, double now) {
  if (count == 0) return;
  bytes_.append(reinterpret_cast<const char*>(bytes), count);
  lastFeed_ = now;
}

KeyDecoder::Step KeyDecoder::DecodeEscape() const {
  if (bytes_.size() < 2) return {0, 0};
  const char kind = bytes_[1];
  if (kind == 'O') {
    if (bytes_.size() < 3) return {0, 0};
    if (bytes_[2] == 'M') return {3, 13};  // keypad Enter
    return {3, LetterKey(bytes_[2])};
  }
  if (kind != '[') return {1, kKeyEsc};  // Esc, then the next byte on its own
  // "ESC [" parameters (0x30..0x3F), intermediates (0x20..0x2F), a final byte.
  size_t i = 2;
  int firstParameter = 0;
  bool inFirst = true;
  while (i < bytes_.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes_[i]);
    if (c >= 0x30 && c <= 0x3F) {
      if (c >= '0' && c <= '9' && inFirst) {
        if (firstParameter < 1000) firstParameter = firstParameter * 10 + (c - '0');
      } else {
        inFirst = false;  // modifiers and further parameters are not used
      }
      ++i;
    } else if (c >= 0x20 && c <= 0x2F) {
      ++i;
    } else if (c >= 0x40 && c <= 0x7E) {
      const int code = c == '~' ? TildeKey(firstParameter) : LetterKey(static_cast<char>(c));
      return {i + 1, code};
    } else {
      return {1, kKeyEsc};  // not a sequence after all
    }
  }
  return {0, 0};
}

KeyDecoder::Step KeyDecoder::DecodeUtf8() const {
  const unsigned char lead = static_cast<unsigned char>(bytes_[0]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    if (i >= bytes_.size()) return {0, 0};
    const unsigned char c = static_cast<unsigned char>(bytes_[i]);
    if ((c & 0xC0) != 0x80) return {1, lead};  // not UTF-8: the byte as it is
    cp = (cp << 6) | (c & 0x3F);
  }
  const int code = Cp437FromCodePoint(cp);
  return {length, code > 0 ? code : 0};
}

KeyDecoder::Step KeyDecoder::DecodeFront() const {
  const unsigned char b = static_cast<unsigned char>(bytes_[0]);
  if (b == kKeyEsc) return DecodeEscape();
  if (b == 0) {  // the PC's own form of an extended key: 0, then the scan code
    if (bytes_.size() < 2) return {0, 0};
    return {2, static_cast<unsigned char>(bytes_[1]) << 8};
  }
  if (b == 127 || b == 8) return {1, 8};
  if (b == 10) return {1, afterCarriageReturn_ ? 0 : 13};
  if (b >= 0xC2 && b <= 0xF4) return DecodeUtf8();
  return {1, b};  // ASCII, and bytes that are no UTF-8 taken as code page 437
}

void KeyDecoder::Decode(double now, bool inputEnded) {
  while (!bytes_.empty()) {
    Step step = DecodeFront();
    if (step.length == 0) {
      // The rest has not come yet. Once it cannot come any more, or has taken
      // too long, the first byte stands alone.
      if (!inputEnded && now < DecideBy()) return;
      const unsigned char b = static_cast<unsigned char>(bytes_[0]);
      step = {1, b == 0 ? 0 : b};
    }
    const unsigned char first = static_cast<unsigned char>(bytes_[0]);
    bytes_.erase(0, step.length);
    afterCarriageReturn_ = step.length == 1 && first == 13;
    if (step.code != 0) codes_.push_back(step.code);
  }
}

int KeyDecoder::Next(double now, bool inputEnded) {
  Decode(now, inputEnded);
  if (codes_.empty()) return 0;
  const int code = codes_.front();
  codes_.pop_front();
  return code;
}

bool KeyDecoder::HasKey(double now, bool inputEnded) {
  Decode(now, inputEnded);
  return !codes_.empty();
}

}  // namespace kmx2
