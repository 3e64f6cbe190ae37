// Fuzz target: a module rendered for a few rows. The first three bytes pick
// the output format, the rate, the track switches and how the run ends (Esc
// after one to four rows, then the rows so far finished as the WAV file, or
// a state file written and resumed to the end of the song's next rows); the
// rest is the module. The input's length picks 1 to 4 mixing threads (every
// bit of the first bytes has its meaning already). Whatever the bytes, nothing may crash, read or write
// out of bounds or overflow; a module that loads never ends in a run-time
// error of the arithmetic; a render that ends well leaves a finished WAV; a
// state file the program wrote resumes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_run.h"

namespace {

kmx2::fuzz::FuzzFolder* folder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = new kmx2::fuzz::FuzzFolder();
  std::atexit([] { delete folder; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kmx2::fuzz;
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const int rate = data[1] | (data[2] << 8);
  Drive drive;
  drive.interactive = (flags & 0x04) != 0;
  drive.rows = 1 + (flags >> 6);
  drive.choice = (flags & 0x20) != 0 ? '1' : '2';
  drive.threads = ThreadsFor(static_cast<unsigned>(size));

  std::vector<std::string> args = {"/HZ=" + std::to_string(rate)};
  if (!drive.interactive) args.push_back("/BATCH");
  if (flags & 0x01) args.push_back("/MONO");
  if (flags & 0x02) args.push_back("/8BIT");
  if (flags & 0x08) args.push_back("/IOFF=ALL");
  if (flags & 0x10) args.push_back("/SDECOFF=ALL");
  args.push_back("FUZZ.DMF");
  args.push_back("FUZZ.WAV");

  folder->Enter();
  WriteFile("FUZZ.DMF", data + 3, size - 3);
  const int code = RunKmx2(args, drive);
  if (IsArithmeticError(code)) Fault("render ended with run-time error " + std::to_string(code));
  const bool stateFile = std::filesystem::exists("FUZZ.KMX");
  if (code == 0 && !stateFile && !IsFinishedWav(ReadFile("FUZZ.WAV"))) Fault("render left no finished WAV");
  if (code == 0 && stateFile) {
    Drive resume;
    resume.rows = drive.rows;
    resume.threads = drive.threads;
    const int resumed = RunKmx2({"/BATCH", "/C:FUZZ.KMX"}, resume);
    if (resumed != 0) Fault("a state file the render wrote ends its resume with " + std::to_string(resumed));
    if (!IsFinishedWav(ReadFile("FUZZ.WAV"))) Fault("resume left no finished WAV");
  }
  folder->Leave();
  return 0;
}
