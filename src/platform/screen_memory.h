#pragma once
#include <array>
#include <cstdint>

namespace kmx2 {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// The 80x25 text screen: low byte the code page 437 character, high byte the
// attribute (foreground low nibble, background high nibble).
struct ScreenMemory {
  std::array<uint16_t, kScreenColumns * kScreenRows> cells{};
  int cursorX = 1;  // 1-based
  int cursorY = 1;
  bool cursorHidden = false;

  uint16_t& At(int x, int y) { return cells[(y - 1) * kScreenColumns + (x - 1)]; }
  uint16_t At(int x, int y) const { return cells[(y - 1) * kScreenColumns + (x - 1)]; }
};

}  // namespace kmx2
