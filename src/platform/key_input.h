#pragma once
// Keys from a file descriptor (standard input): a terminal in raw mode or a
// pipe or file, read the same way. Reading never blocks; waiting sleeps in
// poll(). Once the descriptor reports its end (EOF, hang-up, closed), input
// has ended for good.
#include "platform/key_decoder.h"

namespace kmx2 {

class KeyInput {
 public:
  explicit KeyInput(int fd) : fd_(fd) {}

  // The next key code, 0 when none is waiting.
  int ReadKeyCode();
  // Sleeps until a key may be waiting or timeoutMs has passed. False once
  // input has ended and no key is left.
  bool WaitForKey(int timeoutMs);
  bool ended() const { return ended_; }

 private:
  void Drain();  // reads whatever is there without blocking
  double Now() const;

  int fd_;
  bool ended_ = false;
  KeyDecoder decoder_;
};

}  // namespace kmx2
