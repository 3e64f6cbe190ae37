// What one frame of one voice costs the mixer, for each way a voice moves or
// changes its level and for spans cut short by frequent events, against a
// steady note: a track set up as the effects set it up, mixed block after
// block on one core, nothing else timed.
//
//   kmx2_frame_cost [--portable] [RUNS [NAME]]   (RUNS 5 by default; the
//   median of the runs is printed; NAME: only the modulations whose name
//   begins so, and the steady note, for a profile of one; --portable: the
//   forms without AVX2, as on a processor that lacks it)
//
// The voice plays a 16-bit sample of 20000 points looped from 1000 on at
// 8363 Hz into 44100 Hz stereo, rows of 882 frames (tempo 125, speed 6).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/wide_vectors.h"
#include "mixer/track_mixing.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/block_fractions.h"
#include "sequencer/effect_codes.h"
#include "sequencer/note_step.h"
#include "sequencer/track_state.h"
#include "sequencer/voice_context.h"

namespace {

namespace fs = std::filesystem;
using kmx2::Real48;
using kmx2::TrackState;

constexpr int32_t kBlock = 882;
constexpr int kBlocksPerRun = 6000;  // about 2 minutes of sound

struct Modulation {
  const char* name;
  std::function<void(TrackState&, const kmx2::VoiceContext&)> setUp;
};

Real48 StepOf(const kmx2::VoiceContext& c, const TrackState& r, Real48 note) { return kmx2::TrackNoteStep(c, r, note); }

// A note vibrato of `shape` with 4 rows a cycle and a depth of 3/8 of a note.
void NoteVibrato(TrackState& r, int shape) {
  r.noteVibrato = static_cast<uint8_t>(shape);
  r.notePhaseStep = (Real48(1) / Real48(4)) / Real48(kBlock);
  r.noteDepth = Real48(3) / Real48(8);
}

// A volume vibrato of `shape` with 2 rows a cycle, depth 6/32 of the volume.
void VolumeVibrato(TrackState& r, int shape) {
  r.volumeVibrato = static_cast<uint8_t>(shape);
  r.volumeBase = r.volume;
  r.volumePhaseStep = (Real48(2) / Real48(2)) / Real48(kBlock);
  r.volumeDepth = (Real48(6) / Real48(32)) * Real48(r.volumeBase);
}

const std::vector<Modulation>& Modulations() {
  static const std::vector<Modulation> list{
      {"steady", [](TrackState&, const kmx2::VoiceContext&) {}},
      {"note vibrato, sine", [](TrackState& r, const kmx2::VoiceContext&) { NoteVibrato(r, kmx2::kSineWave); }},
      {"note vibrato, ramp", [](TrackState& r, const kmx2::VoiceContext&) { NoteVibrato(r, kmx2::kRampWave); }},
      {"note vibrato, square", [](TrackState& r, const kmx2::VoiceContext&) { NoteVibrato(r, kmx2::kSquareWave); }},
      {"arpeggio",
       [](TrackState& r, const kmx2::VoiceContext& c) {
         r.arpeggio = true;
         r.arpeggioStep1 = StepOf(c, r, r.noteStart + Real48(4));
         r.arpeggioStep2 = StepOf(c, r, r.noteStart + Real48(7));
       }},
      {"slide toward a note",
       [](TrackState& r, const kmx2::VoiceContext& c) {
         r.note = r.noteStart + Real48(1) / Real48(4);
         r.step = StepOf(c, r, r.note);
       }},
      {"volume slide", [](TrackState& r, const kmx2::VoiceContext&) { r.volume = static_cast<uint8_t>(r.volume - 9); }},
      {"volume vibrato, sine", [](TrackState& r, const kmx2::VoiceContext&) { VolumeVibrato(r, kmx2::kSineWave); }},
      {"pan vibrato",
       [](TrackState& r, const kmx2::VoiceContext&) {
         r.panVibrato = true;
         r.panCentre = r.pan;
         r.panDepth = Real48(7 * 6);
         r.panPhaseStep = (Real48(1) / Real48(2)) / Real48(kBlock);
       }},
      {"pan slide", [](TrackState& r, const kmx2::VoiceContext&) { r.pan = static_cast<uint8_t>(r.pan + 12); }},
      // Short spans between events: what the driver costs per span.
      {"gate, 6 on 2 off",
       [](TrackState& r, const kmx2::VoiceContext&) {
         r.gating = true;
         r.soundLength = r.soundCount = 5;
         r.muteLength = r.muteCount = 1;
       }},
      {"retrigger every 12",
       [](TrackState& r, const kmx2::VoiceContext&) {
         r.retrigger = true;
         r.retriggerLength = r.retriggerCount = 11;
       }},
  };
  return list;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The mixer's portable kernels instead of the machine's.
  bool portable = false;
  if (argc > 1 && std::string(argv[1]) == "--portable") {
    portable = true;
    --argc;
    ++argv;
  }
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (runs < 1) {
    std::fprintf(stderr, "usage: kmx2_frame_cost [--portable] [RUNS [NAME]]\n");
    return 2;
  }
  // The sample's points in a file of their own, as the module window reads them.
  char folderTemplate[] = "/tmp/kmx2_frame_cost_XXXXXX";
  if (!mkdtemp(folderTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = folderTemplate;
  const fs::path data = folder / "SAMPLES.DAT";
  constexpr int32_t kPoints = 20000;
  {
    std::vector<char> bytes;
    for (int32_t i = 0; i < kPoints; ++i) {
      const auto v = static_cast<int16_t>(std::lround(20000 * std::sin(i * 0.071) + 9000 * std::sin(i * 0.313)));
      bytes.push_back(static_cast<char>(v & 0xFF));
      bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    std::ofstream(data, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  kmx2::SongModel song;
  song.sampleCount = 1;
  kmx2::SampleInfo& info = song.samples[1];
  info.length = kPoints;
  info.sixteenBit = true;
  info.looped = true;
  info.loopStart = 1000;
  info.loopEnd = kPoints;
  info.frequency = 8363;
  info.volume = 255;
  kmx2::ModuleWindow window;
  window.Open(data.string());

  kmx2::VoiceSetup setup;
  setup.context.song = &song;
  setup.context.sampleRate = Real48(44100);
  setup.context.rateDiv80 = 44100 / 80;
  setup.context.blockLength = kBlock;
  kmx2::BlockFractions fractions;
  kmx2::PrepareBlockFractions(fractions, kBlock);
  setup.fractions = &fractions;
  if (portable) setup.kernels = &kmx2::MixerKernelsFor(kmx2::InstructionTier::kPortable);
  std::vector<int32_t> left(kBlock), right(kBlock);
  const kmx2::VoiceTarget target{left.data(), right.data(), &window};

  std::printf("%-22s %10s %10s\n", "one voice, one core", "ns/frame", "x steady");
  double steady = 0.0;
  for (const Modulation& m : Modulations()) {
    if (steady != 0.0 && std::string(m.name).rfind(only, 0) != 0) continue;
    std::vector<double> costs;
    for (int run = 0; run < runs; ++run) {
      TrackState r;
      r.sample = r.lastSample = 1;
      r.looped = true;
      r.position = Real48(1200);
      r.noteStart = r.note = r.noteCentre = Real48(37);
      r.stepStart = r.step = StepOf(setup.context, r, r.note);
      r.volumeStart = r.volume = 200;
      r.panStart = r.pan = 100;
      r.direction = 1;
      r.advancing = r.audible = true;
      m.setUp(r, setup.context);
      const TrackState start = r;
      const auto begin = std::chrono::steady_clock::now();
      for (int b = 0; b < kBlocksPerRun; ++b) {
        // Every row starts from the same state at a later position: each
        // block plays what the first row of such a note plays.
        const Real48 position = r.position;
        r = start;
        r.position = position;
        kmx2::MixVoice(r, setup, target);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      costs.push_back(seconds * 1e9 / (double(kBlocksPerRun) * kBlock));
    }
    const double cost = Median(costs);
    if (steady == 0.0) steady = cost;
    std::printf("%-22s %10.2f %10.2f\n", m.name, cost, cost / steady);
  }
  fs::remove_all(folder);
  return 0;
}
