#pragma once
// Everything the system needs of its host beyond files: keys, the screen's
// presentation, the bell, plain text output, time, free space, signals.
// The real host serves a terminal or plain streams; tests use a fake.
#include <cstdint>
#include <string>

#include "platform/screen_memory.h"

namespace kmx2 {

class Host {
 public:
  virtual ~Host() = default;

  // The next key code (extended keys as scan code x 256), 0 when none is waiting.
  virtual int ReadKeyCode() = 0;
  // Sleeps until a key may be waiting or timeoutMs has passed (never spins).
  // False once input has ended for good and no key can come any more.
  virtual bool WaitForKey(int timeoutMs) = 0;

  // The screen memory changed; present it at the host's own pace, or now when
  // `now` is set (waiting for a key, ending).
  virtual void ScreenChanged(const ScreenMemory& screen, bool now) = 0;
  // Restores the terminal (cursor, modes); called on every way out.
  virtual void Restore() = 0;

  virtual void Bell() = 0;
  // Ordinary text output lines (end routines, usage error, state-file notes):
  // on a terminal they are on the screen already; otherwise to standard output.
  virtual void TextLine(const std::string& cp437Line) = 0;
  // A message box's text: on standard error when the output is not a terminal.
  virtual void Message(const std::string& title, const std::string& text) = 0;
  // Error text that always goes to standard error (batch refusals, usage hint).
  virtual void ErrorLine(const std::string& cp437Line) = 0;
  // Error text held back while the screen is up (standard error is the same
  // terminal), handed over and forgotten: an end routine shows it on the
  // screen above its line, in the order it came. Empty for a host that holds
  // nothing back.
  virtual std::string TakeHeldErrorText() { return ""; }
  // A line the console has just written on the screen through its text
  // output (an end line, the finish line). A host that cannot show the
  // screen now (a terminal that a job in the foreground holds) writes it as
  // a plain line instead.
  virtual void ScreenLine(const std::string& /*cp437Line*/) {}
  // Progress for plain output: an occasional line on standard error.
  virtual void Progress(const std::string& cp437Line) = 0;
  // Whether a Progress line given now would be written: a host that limits
  // their rate says no in between, and the caller need not make the line.
  virtual bool ProgressDue() { return true; }

  virtual bool IsTerminal() const = 0;
  virtual bool CanShowColour() const = 0;

  // Free bytes of the drive the target is on; -1 when there is no such drive.
  virtual int64_t FreeSpace(int drive, const std::string& targetName) = 0;
  // Monotonic seconds since an arbitrary start.
  virtual double MonotonicSeconds() = 0;

  // The first of SIGINT, SIGTERM, SIGHUP received and not yet taken, else 0.
  virtual int PendingSignal() = 0;

  // Standard output for a stream of the finished file: a descriptor for it,
  // and from now on nothing else goes there (the screen, text and plain
  // lines go where standard error goes). -1 when standard output is a
  // terminal (or the host has none to give).
  virtual int TakeStandardOutput() { return -1; }

  // A song of a call of many, which alone may be one song of an album.
  virtual bool IsSongOfMany() const { return false; }
  // /ALBUM: tells the calling process this song's final factor and waits
  // for the album's and the count of songs that set it. False when there
  // is none to wait for, or a signal came first (PendingSignal still has it).
  virtual bool ShareAlbumFactor(double /*own*/, double& /*album*/, int& /*songs*/) { return false; }
};

}  // namespace kmx2
