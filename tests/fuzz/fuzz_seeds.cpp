// Writes the fuzz targets' seed corpora into the folder given, one subfolder
// per target: small modules made with the module builder, valid ones and the
// damaged kinds the loader refuses (module/); the valid ones with the three
// bytes of the render target in every output format (render/); and state
// files the program writes when such a module is interrupted, in both phases,
// each with its module (resume/).
//
// With --reproducers it writes instead the inputs of faults found by attacking
// the program (tests/fuzz/corpus holds them): the fuzz runs start from them too.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_run.h"
#include "resume/state_record.h"
#include "support/module_builder.h"

namespace {

using kmx2::fuzz::Drive;
using kmx2::testing::Cell;
using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

ModuleBuilder Song() {
  ModuleBuilder m;
  m.SongName("FUZZ SEED").Tracks(3).Orders({0, 1, 0, 2});
  m.AddPattern(16).Beat(4).Global(0, 1, 0x20).Note(1, 0, 1, 49).Note(2, 4, 2, 61, 200)
      .Put(3, 8, {.instrument = 1, .note = 37, .instrumentEffect = 2, .instrumentParam = 5,
                  .noteEffect = 3, .noteParam = 8, .volumeEffect = 1, .volumeParam = 16});
  m.AddPattern(8).MaxRepeat(0).Note(3, 7, 2, 50).Global(4, 2, 7);
  m.AddPattern(300).StoredTracks(2).Note(2, 299, 1, 40);
  m.AddSample(Sample::Eight({0, 40, 80, 40, 0, -40, -80, -40}).Loop(0, 8));
  m.AddSample(Sample::Sine16(64, 16.0, 20000).Frequency(22050).Volume(128));
  return m;
}

// Every column's effects in turn on six tracks, tempo commands and tick
// delays in the global track, and three kinds of sample.
ModuleBuilder Busy() {
  ModuleBuilder m;
  m.SongName("FUZZ BUSY").Tracks(6).Orders({0, 1});
  m.AddSample(Sample::Sine16(3000, 37.0, 30000).Loop(100, 2900).Frequency(16000));
  m.AddSample(Sample::Generated8(1500, [](int32_t i) { return (i * 7) % 200 - 100; }).Frequency(11025));
  m.AddSample(Sample::Square8(32, 8.0, 100).Loop(0, 32).Volume(180));
  for (int p = 0; p < 2; ++p) {
    auto& pattern = m.AddPattern(16).Beat(static_cast<uint8_t>(4 + p));
    pattern.Global(2, 4, 0x13).Global(5, 2, 140).Global(9, 3, 6).Global(12, 1, 12);
    for (int t = 1; t <= 6; ++t) {
      for (int row = t % 3; row < 16; row += 2 + t % 3) {
        const int k = t * 5 + row + p * 7;
        pattern.Put(t, static_cast<uint16_t>(row),
                    {.instrument = static_cast<uint8_t>(1 + k % 3), .note = static_cast<uint8_t>(20 + k % 60),
                     .volume = static_cast<uint8_t>(40 + (k * 37) % 200),
                     .instrumentEffect = static_cast<uint8_t>(k % 12), .instrumentParam = static_cast<uint8_t>(k * 11),
                     .noteEffect = static_cast<uint8_t>((k + 3) % 13), .noteParam = static_cast<uint8_t>(k * 29),
                     .volumeEffect = static_cast<uint8_t>((k + 5) % 11), .volumeParam = static_cast<uint8_t>(k * 53)});
      }
    }
  }
  return m;
}

// One looped note whose volume grows row by row: the early blocks need the
// compensation pass.
ModuleBuilder Crescendo() {
  ModuleBuilder m;
  m.Tracks(1);
  m.AddSample(Sample::Sine16(400, 20.0, 30000).Loop(0, 400));
  auto& pattern = m.AddPattern(6).Beat(4);
  for (uint16_t row = 0; row < 6; ++row) pattern.Note(1, row, 1, 49, static_cast<uint8_t>(40 + 40 * row));
  return m;
}

class SeedWriter {
 public:
  explicit SeedWriter(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }
  void Save(const std::string& name, const Bytes& bytes) {
    kmx2::fuzz::WriteFile((folder_ / (name + ".bin")).string(), bytes.data(), bytes.size());
    ++count_;
  }
  int count() const { return count_; }

 private:
  fs::path folder_;
  int count_ = 0;
};

Bytes RenderInput(uint8_t flags, int rate, const Bytes& module) {
  Bytes input = {flags, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8)};
  input.insert(input.end(), module.begin(), module.end());
  return input;
}

Bytes ResumeInput(uint8_t flags, const Bytes& module, const Bytes& state) {
  Bytes input = {flags, static_cast<uint8_t>(module.size()), static_cast<uint8_t>(module.size() >> 8)};
  input.insert(input.end(), module.begin(), module.end());
  input.insert(input.end(), state.begin(), state.end());
  return input;
}

// The state file the program writes when `module` is rendered (relative
// names, as the resume target uses them) and interrupted through Esc and "1"
// at poll `rows`; empty when none was written.
Bytes StateFileOf(const Bytes& module, int rows, int rate = 4000) {
  kmx2::fuzz::FuzzFolder folder;
  folder.Enter();
  kmx2::fuzz::WriteFile("FUZZ.DMF", module.data(), module.size());
  Drive drive;
  drive.rows = rows;
  drive.choice = '1';
  kmx2::fuzz::RunKmx2({"/BATCH", "/HZ=" + std::to_string(rate), "FUZZ.DMF", "FUZZ.WAV"}, drive);
  const Bytes state = fs::exists("FUZZ.KMX") ? kmx2::fuzz::ReadFile("FUZZ.KMX") : Bytes();
  folder.Leave();
  return state;
}

// The state file with its record changed by `change` (decoded, changed,
// encoded again at the same offset).
Bytes ChangedRecord(Bytes state, const std::function<void(kmx2::SavedState&)>& change) {
  const uint32_t offset = state[4] | (state[5] << 8) | (state[6] << 16) | (static_cast<uint32_t>(state[7]) << 24);
  kmx2::SavedState saved;
  if (kmx2::DecodeStateRecord(state.data() + offset, state.size() - offset, saved) != kmx2::RecordVerdict::kSound) {
    std::fprintf(stderr, "a state file the program wrote does not decode\n");
    std::exit(1);
  }
  change(saved);
  const Bytes record = kmx2::EncodeStateRecord(saved);
  state.resize(offset);
  state.insert(state.end(), record.begin(), record.end());
  return state;
}

uint8_t PhaseOf(const Bytes& state) {
  const uint32_t offset = state[4] | (state[5] << 8) | (state[6] << 16) | (static_cast<uint32_t>(state[7]) << 24);
  return state[offset + 9];
}

int WriteSeeds(const fs::path& root) {
  SeedWriter modules(root / "module");
  modules.Save("song", Song().Bytes());
  modules.Save("version7", Song().Version(7).Bytes());
  modules.Save("magic", Song().Magic("RIFF").Bytes());
  modules.Save("no-cmsg", Song().Chunks({"SEQU", "PATT", "SMPI", "SMPD"}).Bytes());
  modules.Save("extra-chunk", Song().ExtraChunk("SMPI", "JUNK", {1, 2, 3, 4}).Bytes());
  modules.Save("33-tracks", Song().Tracks(33).Bytes());
  modules.Save("order-past-patterns", Song().Orders({0, 5}).Bytes());
  modules.Save("sequ-length", Song().SequLengthField(3).Bytes());
  modules.Save("pattern-count", Song().PatternCountField(1025).Bytes());
  ModuleBuilder flags = Song();
  flags.AddSample(Sample::Eight({1, 2}).Flags(0x84));
  modules.Save("sample-flags", flags.Bytes());
  ModuleBuilder repeat;
  repeat.Tracks(1).AddPattern(300).RawData({0x80, 0xFF, 0x80, 0xFF, 0x01, 0x07, 0x40, 0x05});
  modules.Save("repeat", repeat.Bytes());
  modules.Save("cut", Song().CutAt(150).Bytes());
  ModuleBuilder empty;
  empty.Tracks(0);
  modules.Save("no-tracks", empty.Bytes());

  // Every output format (bits 0 and 1), interactive runs, the track switches,
  // Esc after one to four rows, finished or interrupted and resumed.
  const std::pair<const char*, Bytes> songs[] = {
      {"song", Song().Bytes()}, {"busy", Busy().Bytes()}, {"crescendo", Crescendo().Bytes()}};
  SeedWriter renders(root / "render");
  for (const auto& [name, module] : songs) {
    for (uint8_t format = 0; format < 4; ++format) {
      renders.Save(std::string(name) + "-format" + std::to_string(format), RenderInput(format, 44100, module));
      renders.Save(std::string(name) + "-format" + std::to_string(format) + "-state",
                   RenderInput(static_cast<uint8_t>(format | 0x20 | 0x40), 22050, module));
    }
    renders.Save(std::string(name) + "-interactive", RenderInput(0x04 | 0x80, 11025, module));
    renders.Save(std::string(name) + "-switches-off", RenderInput(0x08 | 0x10 | 0xC0, 8000, module));
  }

  SeedWriter resumes(root / "resume");
  for (const auto& [name, module] : songs) {
    for (int rows : {1, 2, 3, 9}) {
      const Bytes state = StateFileOf(module, rows);
      if (state.empty()) continue;
      const std::string phase = PhaseOf(state) == kmx2::kRenderPhase ? "-rows" : "-compensation";
      resumes.Save(std::string(name) + phase + std::to_string(rows), ResumeInput(0x40, module, state));
      resumes.Save(std::string(name) + phase + std::to_string(rows) + "-again", ResumeInput(0x60, module, state));
    }
  }
  std::printf("%d module, %d render and %d resume seeds in %s\n", modules.count(), renders.count(),
              resumes.count(), root.c_str());
  return 0;
}

// The inputs of the faults found before these targets existed.
int WriteReproducers(const fs::path& root) {
  SeedWriter renders(root / "render");
  // Rows without frames (BPM 255, beat 255 below 542 Hz; any row at 1 to 3 Hz)
  // with a note vibrato and a volume vibrato: run-time error 200.
  ModuleBuilder shortest;
  shortest.Tracks(1);
  shortest.AddSample(Sample::Sine16(3000, 40.0, 10000).Loop(0, 3000));
  shortest.AddPattern(4).Global(0, 3, 255).Global(1, 2, 255)
      .Put(1, 0, {.instrument = 1, .note = 49, .noteEffect = 9, .noteParam = 0x21})
      .Put(1, 1, {.note = 50, .noteEffect = 8, .noteParam = 0x33, .volumeEffect = 4, .volumeParam = 0x22});
  renders.Save("rows-without-frames-2hz", RenderInput(0xC0, 2, shortest.Bytes()));
  renders.Save("rows-without-frames-540hz", RenderInput(0xC0, 540, shortest.Bytes()));
  // A loop from 0x80000001 to 1000: the point cache's a - folded overflowed.
  ModuleBuilder lowLoop;
  lowLoop.Tracks(1);
  lowLoop.AddSample(Sample::Sine16(2000, 30.0, 20000).Loop(static_cast<int32_t>(0x80000001u), 1000));
  lowLoop.AddPattern(8).Note(1, 0, 1, 73);
  renders.Save("loop-start-0x80000001", RenderInput(0xC0, 44100, lowLoop.Bytes()));

  SeedWriter resumes(root / "resume");
  ModuleBuilder held;  // one looped note, interrupted while it plays
  held.Tracks(1).Orders({0, 0, 0});
  held.AddSample(Sample::Sine16(500, 25.0, 20000).Loop(100, 500));
  held.AddPattern(4).Note(1, 0, 1, 49);
  const Bytes heldModule = held.Bytes();
  // Interrupted before the last row: a resume that goes wrong does so at once.
  const Bytes rows = StateFileOf(heldModule, 10, 1000);
  const Bytes compensation = StateFileOf(Crescendo().Bytes(), 9, 1000);
  if (rows.empty() || compensation.empty() || PhaseOf(compensation) != kmx2::kCompensationPhase) {
    std::fprintf(stderr, "no state files to change\n");
    return 1;
  }
  const Bytes crescendo = Crescendo().Bytes();
  const auto save = [&](const char* name, const Bytes& module, const Bytes& state) {
    resumes.Save(name, ResumeInput(0x40, module, state));
  };
  // A position near 2^31: after a few hundred frames Trunc left the range (207).
  save("position-near-2-31", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) {
         s.tracks[1].position = kmx2::Real48(2147483647 - 300);
       }));
  // The state file resumed with another song: "too many blocks" after the rename.
  ModuleBuilder longer = held;
  longer.Orders({0, 0, 0, 0, 0});
  save("another-module", longer.Bytes(), rows);
  save("earlier-order", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { --s.orderPosition; }));
  save("earlier-row", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { s.currentRow = 0; }));
  save("bpm-0", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) {
         s.bpm = 0;
         s.tickMode = false;
       }));
  save("ticks-0", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { s.ticks = 0; }));
  save("other-sample-rate", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { s.sampleRate = 96000; }));
  save("sample-rate-2", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { s.sampleRate = 2; }));
  // A rate far beyond /HZ's bound: run-time error 207 instead of a refusal.
  save("sample-rate-1660948384", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) { s.sampleRate = 1660948384; }));
  save("sample-rate-1660948384-phase-1", crescendo,
       ChangedRecord(compensation, [](kmx2::SavedState& s) { s.sampleRate = 1660948384; }));
  save("elapsed-seconds-2-120", heldModule, ChangedRecord(rows, [](kmx2::SavedState& s) {
         s.elapsedSeconds = kmx2::Real48::FromExact(0x1p120);
       }));
  save("block-factor-0", crescendo, ChangedRecord(compensation, [](kmx2::SavedState& s) {
         s.factors[static_cast<size_t>(s.compensateIndex)] = kmx2::Real48();  // the next block the pass rescales
       }));
  save("min-factor-2-120", crescendo, ChangedRecord(compensation, [](kmx2::SavedState& s) {
         s.minFactor = kmx2::Real48::FromExact(0x1p120);
       }));
  // 44 + dataBytes overflowed in the check that the samples end at the record.
  save("data-bytes-0x7fffffff", crescendo, ChangedRecord(compensation, [](kmx2::SavedState& s) {
         s.dataBytes = 0x7FFFFFFF;
       }));
  std::printf("%d render and %d resume reproducers in %s\n", renders.count(), resumes.count(), root.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--reproducers") == 0) return WriteReproducers(fs::absolute(argv[2]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: kmx2_fuzz_seeds [--reproducers] FOLDER\n");
    return 2;
  }
  return WriteSeeds(fs::absolute(argv[1]));
}
