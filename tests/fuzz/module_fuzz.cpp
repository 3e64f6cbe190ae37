// Fuzz target: any bytes as a module file. The loader either refuses them or
// builds a song model; then every order entry's pattern is decoded through
// the module window. Whatever the bytes, nothing may crash, read or write out
// of bounds or hang: a damaged module ends with a refusal or a run-time error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "common/program_exit.h"
#include "control/module_load.h"
#include "control/run.h"
#include "module/pattern_decoder.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace {

// Made once per process, removed when the process ends.
std::optional<kmx2::testing::TempFolder> folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder.emplace(kmx2::testing::TempFolder::kStay);
  if (!folder->made()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = (folder->path() / "FUZZ.DMF").string();
  {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  kmx2::testing::FakeHost host;
  host.terminal = false;
  host.AddKey(13);  // answers a dialog when the run is interactive
  auto run = std::make_unique<kmx2::Run>(host);
  // Both modes: the interactive one asks about the version and shows boxes.
  run->settings.interactive = size % 2 == 0;
  try {
    kmx2::LoadModule(*run, name);
    kmx2::AllocatePatternBuffers(run->song, run->pattern);
    run->window.Open(name);
    for (int k = 1; k <= run->song.orderCount; ++k)
      kmx2::DecodePattern(run->window, run->song, run->pattern,
                          static_cast<uint16_t>(run->song.orders[k] + 1));
    run->window.Close();
  } catch (const kmx2::ProgramExit&) {
    // A refusal or a run-time error: the way a damaged module should end.
  }
  return 0;
}
