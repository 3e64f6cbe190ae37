#pragma once
// A fresh run for the sequencer's tests: one pattern of a few tracks whose
// cells the test writes directly, two samples, 44100 Hz and a row of 5513
// frames. Whole track records are compared through their stored form, so a
// failure names the field that differs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "control/run.h"
#include "module/pattern_decoder.h"
#include "sequencer/note_step.h"
#include "sequencer/row_interpretation.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"
#include "support/fake_host.h"

namespace kmx2::testing {

// The stored layout as the state file documents it, with names for messages.
struct StoredField {
  const char* name;
  int offset;
  int width;
};

inline constexpr StoredField kStoredFields[] = {
    {"position", 0, 6},         {"volumeStart", 6, 1},      {"volume", 7, 1},
    {"sample", 8, 1},           {"stepStart", 9, 6},        {"step", 15, 6},
    {"noteStart", 21, 6},       {"note", 27, 6},            {"panStart", 33, 1},
    {"pan", 34, 1},             {"looped", 35, 1},          {"startDelay", 36, 4},
    {"direction", 40, 1},       {"lastSample", 41, 1},      {"volumeRamp", 42, 1},
    {"panRamp", 43, 1},         {"glide", 44, 1},           {"volumeVibrato", 45, 1},
    {"panVibrato", 46, 1},      {"noteVibrato", 47, 1},     {"notePhase", 48, 6},
    {"notePhaseStep", 54, 6},   {"noteDepth", 60, 6},       {"arpeggio", 66, 1},
    {"arpeggioCount", 67, 4},   {"arpeggioPhase", 71, 1},   {"arpeggioStep1", 72, 6},
    {"arpeggioStep2", 78, 6},   {"noteCentre", 84, 6},      {"panCentre", 90, 1},
    {"volumeBase", 91, 1},      {"pauseLength", 92, 4},     {"playLength", 96, 4},
    {"pauseCount", 100, 4},     {"playCount", 104, 4},      {"advancing", 108, 1},
    {"pausing", 109, 1},        {"cutting", 110, 1},        {"cutCount", 111, 4},
    {"muteCount", 115, 4},      {"soundCount", 119, 4},     {"muteLength", 123, 4},
    {"soundLength", 127, 4},    {"gating", 131, 1},         {"audible", 132, 1},
    {"panDepth", 133, 6},       {"panPhase", 139, 6},       {"panPhaseStep", 145, 6},
    {"volumePhase", 151, 6},    {"volumeDepth", 157, 6},    {"volumePhaseStep", 163, 6},
    {"retrigger", 169, 1},      {"retriggerCount", 170, 4}, {"retriggerLength", 174, 4},
};

// The names of the fields in which two records differ ("" when they agree).
inline std::string DifferingFields(const TrackState& a, const TrackState& b) {
  uint8_t x[kTrackStateBytes], y[kTrackStateBytes];
  StoreTrackState(a, x);
  StoreTrackState(b, y);
  std::string names;
  for (const StoredField& f : kStoredFields) {
    for (int i = f.offset; i < f.offset + f.width; ++i) {
      if (x[i] != y[i]) {
        names += std::string(names.empty() ? "" : ", ") + f.name;
        break;
      }
    }
  }
  if (names.empty() && !(a == b)) names = "(a field without a stored form)";
  return names;
}

#define EXPECT_TRACK_EQ(actual, expected) \
  EXPECT_EQ(::kmx2::testing::DifferingFields(actual, expected), "")

inline Real48 R(double d) { return Real48::FromDouble(d); }

// One cell's nine columns.
struct Cell {
  uint8_t instrument = 0, note = 0, volume = 0;
  uint8_t instrumentEffect = 0, instrumentParam = 0;
  uint8_t noteEffect = 0, noteParam = 0;
  uint8_t volumeEffect = 0, volumeParam = 0;
};

class SequencerTest : public ::testing::Test {
 protected:
  static constexpr int kTracks = 4;
  static constexpr int kRows = 8;

  SequencerTest() {
    run.settings.sampleRate = 44100;
    run.settings.rateDiv80 = 551;
    run.timing.blockLength = 5513;
    run.song.trackCount = kTracks;
    run.song.maxRows = kRows;
    run.song.sampleCount = 2;
    // Sample 1: looped 16-bit, loop 100..199. Sample 2: unlooped, another frequency.
    run.song.samples[1] = SampleInfo{20000, 100, 200, 8363, 200, true, true, 0};
    run.song.samples[2] = SampleInfo{1000, 0, 0, 22050, 64, false, false, 40000};
    run.pattern.patternTracks = kTracks;
    run.pattern.rows = kRows;
    for (int t = 1; t <= kTracks; ++t) run.pattern.trackCells[t].assign(kRows * kCellColumns, 0);
    run.loop.currentTrack = 1;
    run.loop.currentRow = 0;
  }

  TrackState& Track(int t = 1) { return run.tracks[t]; }

  // Interprets the cell of the current track and row, as the row loop does.
  void Interpret() {
    const int t = run.loop.currentTrack;
    InterpretRow(Track(t), CellAt(run.pattern, t, run.loop.currentRow), Context(), run.loop.noteEnded[t]);
  }

  // What the effects and the per-frame operations read besides the track.
  VoiceContext Context() const {
    return VoiceContext{&run.song, Real48(run.settings.sampleRate), run.settings.rateDiv80,
                        run.timing.blockLength};
  }

  void SetCell(int track, int row, const Cell& c) {
    const uint8_t columns[kCellColumns] = {c.instrument,      c.note,       c.volume,
                                           c.instrumentEffect, c.instrumentParam,
                                           c.noteEffect,      c.noteParam,
                                           c.volumeEffect,    c.volumeParam};
    uint8_t* cell = &run.pattern.trackCells[track][static_cast<size_t>(row) * kCellColumns];
    for (int i = 0; i < kCellColumns; ++i) cell[i] = columns[i];
  }

  // The step of `note` for the sample the track plays now.
  Real48 StepOf(double note, int t = 1) {
    return NoteStep(R(note), run.song.samples[Track(t).sample].frequency,
                    Real48(run.settings.sampleRate));
  }

  FakeHost host;
  kmx2::Run run{host};
};

}  // namespace kmx2::testing
