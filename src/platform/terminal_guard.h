#pragma once
// The terminal's state as the program found it, kept where every way out can
// reach it: the normal end, a run-time error, a signal, a crash. Everything
// here that a signal handler calls is async-signal-safe (termios calls and
// write() on fixed buffers only) and idempotent.
#include <string>

namespace kmx2::terminal_guard {

// Raw, non-blocking key input on a terminal: no line editing, no echo, reads
// return at once (VMIN 0, VTIME 0); Ctrl+C still raises SIGINT. The modes
// before are saved. False when fd is no terminal. A run in the background
// (another job owns the terminal) changes no mode: raw input starts with
// SyncRawInput once the run is in front.
bool EnterRawInput(int fd);
// Raw modes on when the run has come to the foreground since they were last
// off; true when it just did (the screen is then to be drawn again).
bool SyncRawInput() noexcept;
// False while another process group owns the terminal on fd (a job in the
// background); true for a descriptor that is no controlling terminal.
bool InForeground(int fd) noexcept;
// Bytes that bring the terminal's output back to normal (colours, cursor)
// when the program ends without its own orderly leave; empty for none.
void SetOutputReset(const char* bytes);
// Text for standard error that waits until the terminal is restored (so the
// screen is not disturbed and the lines stay visible after the end). Bounded:
// what does not fit is dropped.
void DeferErrorText(const std::string& text);
// The deferred error text so far, taken out (to be shown another way).
std::string TakeDeferredErrorText();

// Restores everything once: the output reset, the saved modes, then the
// deferred error text. Async-signal-safe.
void Restore() noexcept;
// For a stop (Ctrl+Z) and the continue after it: the terminal as found while
// stopped, raw again afterwards. Async-signal-safe.
void Suspend() noexcept;
void Resume() noexcept;

}  // namespace kmx2::terminal_guard
