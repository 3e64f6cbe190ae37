#include "platform/real_host.h"

#include <chrono>
#include <cstdio>

#include "platform/dos_names.h"

namespace kmx2 {

// Placeholder until the host layer lands: plain streams only.
RealHost::RealHost() {}
RealHost::~RealHost() {}
int RealHost::ReadKeyCode() { return 0; }
bool RealHost::WaitForKey(int) { return false; }
void RealHost::ScreenChanged(const ScreenMemory&, bool) {}
void RealHost::Restore() {}
void RealHost::Bell() {}
void RealHost::TextLine(const std::string& line) { std::printf("%s\n", line.c_str()); }
void RealHost::Message(const std::string& title, const std::string& text) { std::fprintf(stderr, "%s %s\n", title.c_str(), text.c_str()); }
void RealHost::ErrorLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }
void RealHost::Progress(const std::string&) {}
bool RealHost::IsTerminal() const { return false; }
bool RealHost::CanShowColour() const { return false; }
int32_t RealHost::FreeSpace(int drive, const std::string& targetName) { return FreeSpaceOfDrive(drive, targetName); }
double RealHost::MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
int RealHost::PendingSignal() { return 0; }

}  // namespace kmx2
