#include "bench_modules.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kmx2::bench {

using testing::Cell;
using testing::ModuleBuilder;
using testing::Sample;

namespace {

constexpr int kRows = 64;
constexpr int kOrderEntries = 100;
// A quarter of the steady shapes' length: the busy shape is the slow one.
constexpr int kBusyOrderEntries = 25;

// A wave of `period` points (a divisor of the loop length, so the loop is
// seamless) with a little of its second harmonic.
int Wave(int32_t i, double period, double amplitude) {
  const double x = 2.0 * std::numbers::pi * i / period;
  return static_cast<int>(std::lround(amplitude * (0.8 * std::sin(x) + 0.2 * std::sin(2.0 * x))));
}

struct ShortLoop {
  bool sixteenBit;
  int32_t loopStart;
  int32_t loopLength;
  double period;
  uint16_t frequency;
  uint8_t volume;
};

// From a 2000-point loop down to a 32-point one (a chip sound), 8- and
// 16-bit, at the reference frequencies songs use.
constexpr std::array<ShortLoop, 6> kShortLoops{{
    {true, 400, 2000, 250.0, 8363, 255},
    {false, 200, 1000, 100.0, 8363, 230},
    {true, 100, 500, 50.0, 16726, 200},
    {false, 64, 200, 40.0, 11025, 255},
    {true, 32, 64, 32.0, 22050, 180},
    {false, 32, 32, 32.0, 8363, 220},
}};

// The effect a cell carries; consecutive rows of a track step through them
// in this order, so the slide toward a note starts from the arpeggio's note.
enum class BusyEffect {
  kSineVibrato,
  kArpeggio,
  kSlideToNote,
  kVolumeSlide,
  kRampVibrato,
  kVolumeVibrato,
  kPanVibrato,
  kSquareVibrato,
  kNoteCut,
  kRetrigger,
  kCount
};

Cell BusyCell(int track, int row) {
  const auto effect = static_cast<BusyEffect>((row + 3 * track) % static_cast<int>(BusyEffect::kCount));
  const int v = (row * 7 + track * 5) % 16;  // varies the parameters
  Cell cell;
  cell.instrument = static_cast<uint8_t>(1 + (track + row / 2) % kShortLoops.size());
  cell.note = static_cast<uint8_t>(25 + (track * 7 + row * 5) % 36);
  cell.volume = static_cast<uint8_t>(96 + (track * 37 + row * 11) % 160);
  // Note effects 8, 9, 10: hi = rows per cycle - 1, lo = depth in eighths - 1.
  const uint8_t vibrato = static_cast<uint8_t>((v % 4) << 4 | (2 + v % 6));
  switch (effect) {
    case BusyEffect::kSineVibrato:
      cell.noteEffect = 8;
      cell.noteParam = vibrato;
      break;
    case BusyEffect::kRampVibrato:
      cell.noteEffect = 9;
      cell.noteParam = vibrato;
      break;
    case BusyEffect::kSquareVibrato:
      cell.noteEffect = 10;
      cell.noteParam = vibrato;
      break;
    case BusyEffect::kArpeggio: {
      constexpr std::array<uint8_t, 5> kChords{0x37, 0x47, 0x38, 0x59, 0x0C};
      cell.noteEffect = 3;
      cell.noteParam = kChords[v % kChords.size()];
      break;
    }
    case BusyEffect::kSlideToNote:
      // A target only (the note column's top bit): the sample plays on.
      cell.instrument = 0;
      cell.volume = 0;
      cell.note = static_cast<uint8_t>(128 + 25 + (track * 11 + row * 3) % 36);
      cell.noteEffect = 6;
      cell.noteParam = static_cast<uint8_t>(0x20 + 0x10 * (v % 4));
      break;
    case BusyEffect::kVolumeSlide:
      cell.volumeEffect = v % 2 == 0 ? 1 : 2;
      cell.volumeParam = static_cast<uint8_t>(8 + 3 * v);
      break;
    case BusyEffect::kVolumeVibrato:
      cell.volumeEffect = static_cast<uint8_t>(4 + v % 3);  // sine, ramp, square
      cell.volumeParam = static_cast<uint8_t>((v % 4) << 4 | (2 + v % 10));
      break;
    case BusyEffect::kPanVibrato:
      cell.volumeEffect = 10;
      cell.volumeParam = static_cast<uint8_t>((v % 2) << 4 | (4 + v % 12));
      break;
    case BusyEffect::kNoteCut:
      cell.noteEffect = 12;
      cell.noteParam = static_cast<uint8_t>(0x60 + 8 * v);
      break;
    case BusyEffect::kRetrigger: {
      constexpr std::array<uint8_t, 4> kPeriods{0x1F, 0x3F, 0x55, 0x7F};
      cell.instrumentEffect = 5;
      cell.instrumentParam = kPeriods[v % kPeriods.size()];
      break;
    }
    case BusyEffect::kCount:
      break;
  }
  return cell;
}

}  // namespace

ModuleBuilder SteadyModule(int tracks) {
  ModuleBuilder m;
  m.SongName("KMX2 BENCH").Tracks(tracks);
  m.AddSample(Sample::Generated16(20000, [](int32_t i) {
                return static_cast<int>(std::lround(20000 * std::sin(i * 0.071) + 9000 * std::sin(i * 0.313)));
              })
                  .Loop(1000, 19900)
                  .Frequency(8363)
                  .Volume(255));
  m.AddSample(Sample::Generated8(20000, [](int32_t i) {
                return static_cast<int>(std::lround(90 * std::sin(i * 0.053) + 30 * std::sin(i * 0.41)));
              })
                  .Loop(1000, 19900)
                  .Frequency(8363)
                  .Volume(255));
  auto& p = m.AddPattern(kRows).Beat(4);
  for (int t = 1; t <= tracks; ++t) {
    for (int row = 0; row < kRows; row += 4) {
      const uint8_t instrument = static_cast<uint8_t>(1 + (t + row / 4) % 2);
      const uint8_t note = static_cast<uint8_t>(25 + (t * 5 + row * 3) % 36);
      const uint8_t volume = static_cast<uint8_t>(96 + (t * 37 + row * 11) % 160);
      p.Note(t, static_cast<uint16_t>(row), instrument, note, volume);
    }
  }
  m.Orders(std::vector<uint16_t>(kOrderEntries, 0));
  return m;
}

ModuleBuilder BusyModule() {
  ModuleBuilder m;
  m.SongName("KMX2 BUSY BENCH").Tracks(kBusyTracks);
  for (const ShortLoop& s : kShortLoops) {
    const int32_t length = s.loopStart + s.loopLength;
    Sample sample = s.sixteenBit
                        ? Sample::Generated16(length, [&](int32_t i) { return Wave(i, s.period, 24000); })
                        : Sample::Generated8(length, [&](int32_t i) { return Wave(i, s.period, 100); });
    m.AddSample(sample.Loop(s.loopStart, length).Frequency(s.frequency).Volume(s.volume));
  }
  auto& p = m.AddPattern(kRows).Beat(4);
  for (int t = 1; t <= kBusyTracks; ++t) {
    for (int row = 0; row < kRows; ++row) p.Put(t, static_cast<uint16_t>(row), BusyCell(t, row));
  }
  m.Orders(std::vector<uint16_t>(kBusyOrderEntries, 0));
  return m;
}

}  // namespace kmx2::bench
