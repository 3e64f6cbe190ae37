#pragma once
// Turns the bytes a terminal (or a pipe) sends into the key codes of the PC
// keyboard: arrows, Home, End, Del and the other cursor keys as scan code x
// 256, Esc 27, Enter 13, Backspace 8, UTF-8 letters that code page 437 has as
// their code. A lone Esc is told from the start of a sequence by waiting a
// few tens of milliseconds for the rest.
//
// Pure logic: the caller feeds bytes with the time they arrived and asks for
// codes with the current time; once input has ended, nothing is waited for.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace kmx2 {

class KeyDecoder {
 public:
  static constexpr double kSequenceWaitSeconds = 0.04;

  void Feed(const uint8_t* bytes, size_t count, double now);
  // The next decoded key code, or 0 when none is complete yet.
  int Next(double now, bool inputEnded);
  // A key is waiting (Next would return it).
  bool HasKey(double now, bool inputEnded);
  // Bytes that may begin a sequence still wait for the rest; then the time
  // by which they will have been decided.
  bool Undecided() const { return !bytes_.empty(); }
  double DecideBy() const { return lastFeed_ + kSequenceWaitSeconds; }
  size_t BufferedBytes() const { return bytes_.size(); }

 private:
  void Decode(double now, bool inputEnded);
  // Decodes one key from the front of bytes_: its length in bytes and its
  // code (0: bytes to drop), or length 0 when more bytes are needed.
  struct Step {
    size_t length;
    int code;
  };
  Step DecodeFront() const;
  Step DecodeEscape() const;
  Step DecodeUtf8() const;

  std::string bytes_;
  std::deque<int> codes_;
  double lastFeed_ = 0.0;
  bool afterCarriageReturn_ = false;  // a line feed right after CR is the same Enter
};

}  // namespace kmx2
