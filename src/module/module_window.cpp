#include "module/module_window.h"

#include "common/program_exit.h"

namespace kmx2 {

// Placeholder until module input lands.
ModuleWindow::ModuleWindow() : buffer_(new uint8_t[kSize + 1]()) {}
void ModuleWindow::Open(const std::string&) { RaiseRuntimeError(1, "not built yet"); }
void ModuleWindow::OpenSameFile(const ModuleWindow&) { RaiseRuntimeError(1, "not built yet"); }
void ModuleWindow::Close() {}
void ModuleWindow::Refill(int32_t) {}
uint8_t ModuleWindow::ReadByteSlow(int32_t) { return 0; }
uint16_t ModuleWindow::ReadWordSlow(int32_t) { return 0; }

}  // namespace kmx2
