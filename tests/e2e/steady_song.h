#pragma once
// A song of steady looped notes on every track, one pattern repeated
// `orders` times: the end-to-end tests' plain material, long or short as a
// test needs.
#include <cstdint>
#include <string>
#include <vector>

#include "support/module_builder.h"

namespace kmx2::e2e {

inline testing::ModuleBuilder SteadySong(const std::string& name, uint8_t tracks, size_t orders) {
  using testing::Sample;
  testing::ModuleBuilder m;
  m.SongName(name).Tracks(tracks);
  m.AddSample(Sample::Sine8(4000, 40.0).Loop(200, 3900));
  m.AddSample(Sample::Square16(3000, 30.0, 20000).Loop(0, 3000).Volume(200));
  auto& p = m.AddPattern(64);
  for (uint16_t row = 0; row < 64; row += 4) {
    p.Note(1 + (row / 4) % tracks, row, 1 + (row / 8) % 2, static_cast<uint8_t>(37 + row % 24),
           static_cast<uint8_t>(60 + row * 2));
  }
  m.Orders(std::vector<uint16_t>(orders, 0));
  return m;
}

}  // namespace kmx2::e2e
