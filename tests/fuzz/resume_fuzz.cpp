// Fuzz target: a state file resumed with its module. The first byte picks
// how the resumed run is driven (Esc after one to four rows, then finish or
// write a state file again; its two low bits 1 to 4 mixing threads), a
// 16-bit length and that many bytes are the module, the rest is the state
// file. Whatever the bytes, nothing may crash,
// read or write out of bounds or overflow, and a resume of a readable state
// file that fails leaves that file as it was. With KMX2_FUZZ_STRICT_RESUME=1
// in the environment also: no resume ends in a run-time error of the
// arithmetic (a value that would divide by zero or overflow is refused first).
//
// The names a state file holds are taken as they are (the module to load, the
// WAV to rename it to): an input is run only when both are plain names, so
// that everything stays inside the fuzz target's own folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_run.h"

namespace {

kmx2::fuzz::FuzzFolder* folder = nullptr;
bool strict = false;

bool IsPlainName(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// False when the state file's record can be read and names a file outside
// the folder. A record that cannot be read is refused before a name is used.
bool NamesStayInside(const uint8_t* state, size_t size) {
  kmx2::SavedState saved;
  if (!kmx2::fuzz::ReadsAsStateFile(std::vector<uint8_t>(state, state + size), saved)) return true;
  return IsPlainName(saved.moduleName) && IsPlainName(saved.targetName);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = new kmx2::fuzz::FuzzFolder();
  std::atexit([] { delete folder; });
  const char* setting = std::getenv("KMX2_FUZZ_STRICT_RESUME");
  strict = setting != nullptr && std::string(setting) == "1";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kmx2::fuzz;
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t moduleSize = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
  const uint8_t* module = data + 3;
  const uint8_t* state = module + moduleSize;
  const size_t stateSize = size - 3 - moduleSize;
  if (!NamesStayInside(state, stateSize)) return 0;
  kmx2::SavedState saved;
  const bool resumable = kmx2::fuzz::ReadsAsStateFile(std::vector<uint8_t>(state, state + stateSize), saved);

  Drive drive;
  drive.rows = 1 + (flags >> 6);
  drive.choice = (flags & 0x20) != 0 ? '1' : '2';
  drive.threads = ThreadsFor(flags);

  folder->Enter();
  WriteFile("FUZZ.DMF", module, moduleSize);
  WriteFile("FUZZ.KMX", state, stateSize);
  const int code = RunKmx2({"/BATCH", "/C:FUZZ.KMX"}, drive);
  if (strict && IsArithmeticError(code)) Fault("resume ended with run-time error " + std::to_string(code));
  if (code != 0 && resumable && ReadFile("FUZZ.KMX") != std::vector<uint8_t>(state, state + stateSize)) {
    Fault("a resume that ended with " + std::to_string(code) + " did not leave its state file as it was");
  }
  folder->Leave();
  return 0;
}
