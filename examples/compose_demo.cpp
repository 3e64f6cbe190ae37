// Composes the demo song, a little over a minute in C minor, and writes it as
// a DMF module:   compose_demo OUT.DMF
//
// Six tracks: kick, snare and hats, bass, lead, pad and an arpeggio voice.
// The samples are generated here: looped and unlooped ones in 8 and 16 bits.
// The song uses most of the effect columns (slides, vibratos, arpeggio,
// portamento, note cut and pause, volume gate and tremolo, pans and pan
// vibrato, start delay, retrigger, sample offset, reverse, loop stop) and the
// global commands for BPM, beat, tick delay and a closing ritardando.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include "support/module_builder.h"

namespace {

using kmx2::testing::Cell;
using kmx2::testing::ModuleBuilder;
using kmx2::testing::PatternBuilder;
using kmx2::testing::Sample;

constexpr double kPi = std::numbers::pi;

// Instruments, numbered as the builder hands them out.
enum Instrument : uint8_t { kBass = 1, kLead, kKick, kSnare, kHat, kPad, kPluck };
enum Track : int { kKickTrack = 1, kSnareTrack, kBassTrack, kLeadTrack, kPadTrack, kArpTrack };

// Note 37 plays a sample at its stored frequency; the tonal samples repeat
// every 32 points at 8363 Hz, so note 37 sounds as C (about 261 Hz).
constexpr uint8_t kC4 = 37;

// A small deterministic noise source for the drums.
struct Noise {
  uint32_t state = 0x1234567u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

void AddSamples(ModuleBuilder& m) {
  // 16-bit looped bass: a soft saw of three partials, 16 periods looped whole.
  m.AddSample(Sample::Generated16(512, [](int32_t i) {
                const double x = 2 * kPi * i / 32.0;
                return static_cast<int>(16000 * std::sin(x) + 8000 * std::sin(2 * x) + 5000 * std::sin(3 * x));
              })
                  .Loop(0, 512)
                  .Name("BASS"));
  // 8-bit looped square lead.
  m.AddSample(Sample::Square8(256, 32.0, 90).Loop(0, 256).Name("LEAD"));
  // 16-bit kick without a loop: a falling sine that dies away.
  {
    double phase = 0;
    std::vector<int16_t> kick(4000);
    for (int i = 0; i < 4000; ++i) {
      const double hz = 50.0 + 110.0 * std::exp(-i / 500.0);
      phase += 2 * kPi * hz / 8363.0;
      kick[i] = static_cast<int16_t>(30000 * std::exp(-i / 900.0) * std::sin(phase));
    }
    m.AddSample(Sample::Sixteen(kick).Name("KICK"));
  }
  // 8-bit snare and hat without loops: noise with a short tone, and short noise.
  {
    Noise noise;
    std::vector<int8_t> snare(3000), hat(900);
    for (int i = 0; i < 3000; ++i) {
      const double tone = 0.4 * std::sin(2 * kPi * 185.0 * i / 8363.0) * std::exp(-i / 300.0);
      snare[i] = static_cast<int8_t>(std::lround(120 * std::exp(-i / 700.0) * (0.7 * noise.Next() + tone)));
    }
    for (int i = 0; i < 900; ++i) hat[i] = static_cast<int8_t>(std::lround(100 * std::exp(-i / 160.0) * noise.Next()));
    m.AddSample(Sample::Eight(snare).Name("SNARE"));
    m.AddSample(Sample::Eight(hat).Name("HAT").Frequency(16726).Volume(160));
  }
  // 16-bit pad: root, fifth and octave, fading in over 1024 points, then a
  // loop of 3072 points that holds whole periods of all three.
  m.AddSample(Sample::Generated16(4096, [](int32_t i) {
                const double x = 2 * kPi * i / 32.0;
                const double fadeIn = i < 1024 ? i / 1024.0 : 1.0;
                return static_cast<int>(fadeIn * (9000 * std::sin(x) + 6000 * std::sin(1.5 * x) + 4000 * std::sin(2 * x)));
              })
                  .Loop(1024, 4096)
                  .Volume(180)
                  .Name("PAD"));
  // 8-bit looped triangle for the arpeggios.
  m.AddSample(Sample::Generated8(256, [](int32_t i) {
                const int p = i % 32;
                return (p < 16 ? p * 16 - 120 : (31 - p) * 16 - 120);
              })
                  .Loop(0, 256)
                  .Volume(200)
                  .Name("PLUCK"));
}

// Chord roots of the four bars of a pattern, in semitones above C.
constexpr int kRootsA[4] = {0, -4, 3, -2};  // Cm, Ab, Eb, Bb
constexpr int kRootsB[4] = {5, 3, -4, -5};  // Fm, Eb, Ab, G

uint8_t N(int semitonesAboveC4) { return static_cast<uint8_t>(kC4 + semitonesAboveC4); }

// Cells are collected first, so that several layers may write one cell.
class Sheet {
 public:
  Cell& at(int track, int row) { return cells_[{track, row}]; }
  void WriteTo(PatternBuilder& p) const {
    for (const auto& [key, cell] : cells_) p.Put(key.first, static_cast<uint16_t>(key.second), cell);
  }

 private:
  std::map<std::pair<int, int>, Cell> cells_;
};

void Drums(Sheet& s, bool busy) {
  for (int bar = 0; bar < 4; ++bar) {
    const int r = bar * 16;
    for (int k : {0, 6, 10}) s.at(kKickTrack, r + k) = {.instrument = kKick, .note = kC4, .volume = 255};
    if (busy) s.at(kKickTrack, r + 14) = {.instrument = kKick, .note = kC4, .volume = 180,
                                          .instrumentEffect = 6, .instrumentParam = 4};  // a later start
    s.at(kSnareTrack, r + 4) = {.instrument = kSnare, .note = kC4, .volume = 230};
    s.at(kSnareTrack, r + 12) = {.instrument = kSnare, .note = kC4, .volume = 230};
    for (int h = 2; h < 16; h += 4) {
      // Off-beat hats, pushed a little late by a start delay.
      s.at(kSnareTrack, r + h) = {.instrument = kHat, .note = N(0), .volume = 140,
                                  .instrumentEffect = 4, .instrumentParam = 40};
    }
  }
}

void Bass(Sheet& s, const int (&roots)[4], bool staccato) {
  for (int bar = 0; bar < 4; ++bar) {
    const int r = bar * 16;
    const int root = roots[bar] - 24;
    const int steps[6][2] = {{0, 0}, {3, 0}, {6, 12}, {8, 0}, {11, 7}, {14, 0}};
    for (const auto& st : steps) {
      Cell c{.instrument = kBass, .note = N(root + st[1]), .volume = 220};
      if (staccato) {
        c.noteEffect = 12;  // note cut after half the row
        c.noteParam = 0x80;
      }
      s.at(kBassTrack, r + st[0]) = c;
    }
    // A slide down into the next bar.
    s.at(kBassTrack, r + 15) = {.noteEffect = 5, .noteParam = 0x30};
  }
}

struct LeadNote {
  int row;
  int note;  // semitones above C4
  int length;
};

void Lead(Sheet& s, const std::vector<LeadNote>& line, bool glide) {
  int previous = -1;
  for (const LeadNote& n : line) {
    Cell& c = s.at(kLeadTrack, n.row);
    if (glide && previous >= 0 && n.note != previous) {
      // Portamento: the target in the note column with the top bit set.
      c = {.note = static_cast<uint8_t>(128 + N(n.note)), .noteEffect = 6, .noteParam = 0x40};
    } else {
      c = {.instrument = kLead, .note = N(n.note), .volume = 150, .volumeEffect = 7, .volumeParam = 96};
    }
    // Long notes swing: sine vibrato on the held rows, a square one on the last.
    for (int k = 1; k < n.length; ++k) {
      s.at(kLeadTrack, n.row + k) = {.noteEffect = static_cast<uint8_t>(k + 1 == n.length && n.length > 3 ? 10 : 8),
                                     .noteParam = 0x12};
    }
    previous = n.note;
  }
}

void Pad(Sheet& s, const int (&roots)[4], bool gated) {
  for (int bar = 0; bar < 4; ++bar) {
    const int r = bar * 16;
    s.at(kPadTrack, r) = {.instrument = kPad, .note = N(roots[bar] - 12), .volume = 60,
                          .volumeEffect = 1, .volumeParam = 40};  // swell in
    for (int k = 1; k < 16; ++k) {
      Cell& c = s.at(kPadTrack, r + k);
      if (gated) {
        c = {.volumeEffect = 3, .volumeParam = 0x31};  // a rhythmic gate
      } else if (k < 8) {
        c = {.volumeEffect = 4, .volumeParam = 0x32};  // sine tremolo
      } else {
        c = {.volumeEffect = 10, .volumeParam = 0x17};  // pan vibrato
      }
    }
  }
}

void Arpeggio(Sheet& s, const int (&roots)[4], uint8_t shape) {
  for (int bar = 0; bar < 4; ++bar) {
    const int r = bar * 16;
    s.at(kArpTrack, r) = {.instrument = kPluck, .note = N(roots[bar] + 12), .volume = 110,
                          .noteEffect = 3, .noteParam = shape, .volumeEffect = 7, .volumeParam = 200};
    for (int k = 1; k < 16; ++k) {
      Cell& c = s.at(kArpTrack, r + k);
      c.noteEffect = 3;
      c.noteParam = shape;
      if (k == 8) {
        c.noteEffect = 1;  // a slight detune for the second half, then back
        c.noteParam = 0x02;
      }
      if (k >= 12) {
        c.volumeEffect = 8;  // drift to the left
        c.volumeParam = 24;
      }
    }
  }
}

const std::vector<LeadNote> kMelodyA = {{0, 12, 4},  {4, 10, 2},  {6, 7, 2},  {8, 8, 6},  {16, 7, 4},
                                        {20, 3, 4},  {24, 5, 8},  {32, 3, 3}, {35, 5, 3}, {38, 7, 2},
                                        {40, 10, 8}, {48, 12, 4}, {52, 10, 4}, {56, 7, 8}};
const std::vector<LeadNote> kMelodyB = {{0, 17, 6},  {6, 15, 2},  {8, 12, 8}, {16, 15, 4}, {20, 12, 4},
                                        {24, 10, 8}, {32, 8, 4},  {36, 12, 4}, {40, 15, 8}, {48, 14, 8},
                                        {56, 11, 8}};

void Intro(PatternBuilder& p) {
  p.Global(0, 2, 125);  // 125 BPM at 4 rows per beat
  Sheet s;
  Pad(s, kRootsA, false);
  Bass(s, kRootsA, false);
  // Tracks start panned hard right and left by turns: place them once; the
  // pans hold until an effect moves them.
  s.at(kKickTrack, 0) = {.volumeEffect = 7, .volumeParam = 128};
  s.at(kSnareTrack, 0) = {.volumeEffect = 7, .volumeParam = 100};
  s.at(kBassTrack, 0).volumeEffect = 7;
  s.at(kBassTrack, 0).volumeParam = 136;
  s.at(kPadTrack, 0).volumeEffect = 7;  // instead of the first swell
  s.at(kPadTrack, 0).volumeParam = 170;
  s.at(kArpTrack, 0) = {.volumeEffect = 7, .volumeParam = 200};
  for (int r = 32; r < 64; r += 4) s.at(kSnareTrack, r) = {.instrument = kHat, .note = N(0), .volume = 100};
  // A reversed, loop-stopped pad stab to lead into the groove.
  s.at(kArpTrack, 56) = {.instrument = kPad, .note = N(12), .volume = 120, .instrumentEffect = 10};
  s.at(kArpTrack, 60) = {.instrumentEffect = 2};
  s.at(kArpTrack, 63) = {.note = 255};  // note off
  s.WriteTo(p);
}

void GrooveA(PatternBuilder& p) {
  Sheet s;
  Drums(s, false);
  Bass(s, kRootsA, false);
  Lead(s, kMelodyA, false);
  Pad(s, kRootsA, false);
  s.WriteTo(p);
}

void GrooveB(PatternBuilder& p) {
  Sheet s;
  Drums(s, true);
  Bass(s, kRootsB, true);
  Lead(s, kMelodyB, true);
  Arpeggio(s, kRootsB, 0x37);
  // A slide up to an absolute note to end the phrase.
  s.at(kLeadTrack, 63) = {.noteEffect = 7, .noteParam = static_cast<uint8_t>(N(17) - 1)};
  s.WriteTo(p);
}

void Break(PatternBuilder& p) {
  p.Beat(4);
  Sheet s;
  Pad(s, kRootsB, true);
  Arpeggio(s, kRootsA, 0x47);
  for (int bar = 0; bar < 4; ++bar) {
    const int r = bar * 16;
    s.at(kKickTrack, r) = {.instrument = kKick, .note = kC4, .volume = 255};
    // A snare roll by retrigger, louder bar by bar.
    s.at(kSnareTrack, r + 12) = {.instrument = kSnare, .note = kC4, .volume = static_cast<uint8_t>(140 + 30 * bar),
                                 .instrumentEffect = 5, .instrumentParam = 0x3F};
    s.at(kSnareTrack, r + 13) = {.instrumentEffect = 3, .volumeEffect = 9, .volumeParam = 60};
    // The lead stutters with a note pause, then is stopped outright.
    s.at(kLeadTrack, r + 8) = {.instrument = kLead, .note = N(7 + bar), .volume = 140,
                               .noteEffect = 11, .noteParam = 0x11};
    s.at(kLeadTrack, r + 10) = {.noteEffect = 9, .noteParam = 0x23};  // ramp vibrato
    s.at(kLeadTrack, r + 11) = {.volumeEffect = 5, .volumeParam = 0x14};  // ramp tremolo
    s.at(kLeadTrack, r + 12) = {.volumeEffect = 6, .volumeParam = 0x14};  // square tremolo
    s.at(kLeadTrack, r + 14) = {.instrumentEffect = 1};
  }
  // Tick delays: the last row of each half holds for longer.
  p.Global(31, 4, 0x18);
  p.Global(63, 4, 0x23);
  s.WriteTo(p);
}

void Outro(PatternBuilder& p) {
  Sheet s;
  Bass(s, kRootsA, false);
  Pad(s, kRootsA, false);
  Lead(s, {{0, 12, 8}, {8, 10, 8}, {16, 7, 16}, {32, 3, 8}, {40, 0, 24}}, false);
  // Everything fades out over the last bar while the tempo slows down.
  for (int r = 48; r < 64; ++r) {
    for (int t : {kBassTrack, kLeadTrack, kPadTrack}) {
      Cell& c = s.at(t, r);
      c.volumeEffect = 2;
      c.volumeParam = 12;
    }
    if (r % 4 == 0) p.Global(static_cast<uint16_t>(r), 7, 8);  // speed down
  }
  p.Global(40, 6, 4);  // a brief push forward first
  for (int t : {kBassTrack, kLeadTrack, kPadTrack}) s.at(t, 63) = {.note = 255};
  s.WriteTo(p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compose_demo OUT.DMF\n");
    return 2;
  }
  try {
    ModuleBuilder m;
    m.SongName("KMX2 DEMO").Composer("compose_demo").Tracks(6);
    m.Message("A little over a minute in C minor, composed by examples/compose_demo.");
    AddSamples(m);
    Intro(m.AddPattern(64).Beat(4));
    GrooveA(m.AddPattern(64).Beat(4));
    GrooveB(m.AddPattern(64).Beat(4));
    Break(m.AddPattern(64).Beat(4));
    Outro(m.AddPattern(64).Beat(4));
    m.Orders({0, 1, 2, 1, 3, 2, 1, 4});
    m.Save(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compose_demo: %s\n", e.what());
    return 1;
  }
  std::printf("%s written\n", argv[1]);
  return 0;
}
