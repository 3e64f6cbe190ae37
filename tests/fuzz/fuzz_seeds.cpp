// Writes the fuzz target's seed corpus into the folder given: small modules
// made with the module builder, valid ones and the damaged kinds the loader
// refuses, so that the fuzzer starts from files that reach every chunk.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/module_builder.h"

using kmx2::testing::Cell;
using kmx2::testing::ModuleBuilder;
using kmx2::testing::Sample;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kmx2_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int n = 0;
  auto save = [&](const ModuleBuilder& m) { m.Save(folder / ("seed" + std::to_string(n++) + ".dmf")); };

  save(Song());
  save(Song().Version(7));
  save(Song().Magic("RIFF"));
  save(Song().Chunks({"SEQU", "PATT", "SMPI", "SMPD"}));
  save(Song().ExtraChunk("SMPI", "JUNK", {1, 2, 3, 4}));
  save(Song().Tracks(33));
  save(Song().Orders({0, 5}));
  save(Song().SequLengthField(3));
  save(Song().PatternCountField(1025));
  ModuleBuilder flags = Song();
  flags.AddSample(Sample::Eight({1, 2}).Flags(0x84));
  save(flags);
  ModuleBuilder repeat;
  repeat.Tracks(1).AddPattern(300).RawData({0x80, 0xFF, 0x80, 0xFF, 0x01, 0x07, 0x40, 0x05});
  save(repeat);
  save(Song().CutAt(150));
  ModuleBuilder empty;
  empty.Tracks(0);
  save(empty);
  std::printf("%d seeds in %s\n", n, folder.c_str());
  return 0;
}
