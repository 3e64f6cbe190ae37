#pragma once
// The host of a real run: a terminal when standard output is one, plain
// streams otherwise.
#include "platform/host.h"

namespace kmx2 {

class RealHost : public Host {
 public:
  RealHost();
  ~RealHost() override;

  int ReadKeyCode() override;
  bool WaitForKey(int timeoutMs) override;
  void ScreenChanged(const ScreenMemory& screen, bool now) override;
  void Restore() override;
  void Bell() override;
  void TextLine(const std::string& cp437Line) override;
  void Message(const std::string& title, const std::string& text) override;
  void ErrorLine(const std::string& cp437Line) override;
  void Progress(const std::string& cp437Line) override;
  bool IsTerminal() const override;
  bool CanShowColour() const override;
  int32_t FreeSpace(int drive, const std::string& targetName) override;
  double MonotonicSeconds() override;
  int PendingSignal() override;
};

}  // namespace kmx2
