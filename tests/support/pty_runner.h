#pragma once
// Runs a child on a pseudo-terminal of its own, for tests of what a person at
// a terminal sees: the child's standard input, output and error are the
// terminal; the test types into it, reads what was drawn, and looks at the
// terminal's modes before, during and after.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace kmx2::testing {

class PtySession {
 public:
  struct Options {
    int rows = 25;
    int columns = 80;
    const char* term = "xterm";  // TERM in the child (a dumb one would get no drawing)
  };

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession();  // kills a child that still runs

  // Forks; the child runs `child` and ends with its result. False when no
  // pseudo-terminal could be had.
  bool Start(const std::function<int()>& child, const Options& options);
  bool Start(const std::function<int()>& child) { return Start(child, Options{}); }
  // The same with a program: argv[0] is the path; `directory` the child's
  // working directory ("" keeps the test's).
  bool StartProgram(const std::vector<std::string>& argv, const std::string& directory, const Options& options);
  bool StartProgram(const std::vector<std::string>& argv, const std::string& directory = "") {
    return StartProgram(argv, directory, Options{});
  }

  // Types bytes into the terminal.
  void Send(const std::string& bytes);
  // Reads output until `text` shows in the visible text (escape sequences
  // removed) or the time is up.
  bool WaitForText(const std::string& text, double timeoutSeconds = 5.0);
  // Reads output until the child has ended; false when it had to be killed.
  bool WaitForExit(double timeoutSeconds = 10.0);

  pid_t pid() const { return pid_; }
  bool exited() const { return exited_; }
  int exitCode() const;    // -1 unless it exited normally
  int termSignal() const;  // 0 unless a signal ended it
  const std::string& output() const { return output_; }  // every byte the child wrote
  std::string VisibleOutput() const { return VisibleText(output_); }
  // The terminal's modes as the child found them, and as they are now.
  const termios& initialModes() const { return initial_; }
  bool CurrentModes(termios& modes) const;

  // Raw terminal output without escape sequences (CSI, OSC, two-byte ESC x).
  static std::string VisibleText(const std::string& raw);
  // The settings a program must leave as it found them.
  static bool SameModes(const termios& a, const termios& b);

 private:
  bool Launch(const std::function<void()>& inChild, const Options& options);
  void ReadFor(int timeoutMs);

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
  termios initial_{};
};

}  // namespace kmx2::testing
