#include "resume/state_file.h"

#include <sys/stat.h>

#include <vector>

#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "control/run.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "resume/failure_rescue.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

// Steps shared by both writers once the WAV file carries its final header:
// the name, the record, the new name, the tag, the note on the screen. The
// record goes in while the file is still a WAV file under its own name, and
// the tag only once the file has its new name: should a write fail (a full
// disk), the way out cuts the record off again and the samples stay a
// playable WAV file (a resumed run's state file is put back instead).
[[noreturn]] void FinishStateFile(Run& run, const SavedState& state, int exitCode) {
  Settings& s = run.settings;
  ChooseFreeName(run, s.stateName, "Filename (.KMX):", ".KMX", s.targetName);

  const std::vector<uint8_t> record = EncodeStateRecord(state);
  DosFile& file = run.output.wavFile;
  // The record starts where the samples end; bytes 4 to 7 say where.
  const int32_t recordOffset = kWavHeaderBytes + run.output.dataBytes;
  file.Seek(recordOffset, "WriteStateFile");
  file.Write(record.data(), record.size(), "WriteStateFile");

  if (!SameHostFile(s.targetName, s.stateName)) {
    MoveDosFile(file, s.targetName, s.stateName, "RenameToStateFile");
    run.rescue.fileName = s.stateName;
  }
  uint8_t head[8] = {};
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(kStateFileTag[i]);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(recordOffset) >> (8 * i));
  file.Seek(0, "WriteStateFile");
  file.Write(head, sizeof head, "WriteStateFile");
  ReleaseGuard(run);
  file.Close("CloseStateFile");

  run.console.ClearScreen();
  run.console.TextColor(7);
  run.console.PrintLine("KMX - file created: " + s.stateName);
  run.console.PrintLine("");
  run.console.PrintLine("To continue calculation type: KMX2 /C:" + s.stateName);
  throw ProgramExit{exitCode, ""};
}

}  // namespace

bool SameHostFile(const std::string& a, const std::string& b) {
  const std::string pathA = ResolveExisting(a);
  const std::string pathB = ResolveExisting(b);
  if (pathA.empty() || pathB.empty()) return false;
  struct stat statA {}, statB {};
  if (stat(pathA.c_str(), &statA) != 0 || stat(pathB.c_str(), &statB) != 0) return false;
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

void ChooseFreeName(Run& run, std::string& name, const std::string& prompt,
                    const std::string& defaultExtension, const std::string& ownFile) {
  Console& console = run.console;
  while (FileExists(name)) {
    // Renaming a file onto itself replaces nothing: deleting it here would
    // lose the very samples about to be kept.
    if (SameHostFile(name, ownFile)) return;
    console.Beep();
    if (console.AskYesNo("File " + name + " is already existing", "Overwrite?", false)) {
      DeleteDosFile(name, "DeleteOldFile");
      return;
    }
    NameParts parts;
    for (;;) {
      std::string answer = UpperCase(console.InputLine("Please enter new name", prompt, 40));
      if (answer.size() > kMaxNameLength) answer.resize(kMaxNameLength);
      parts = SplitName(answer);
      if (!parts.base.empty()) break;
      console.MessageBox("Hey!", "I said: PLEASE ENTER A NEW NAME!!!");
    }
    name = FullName(parts, defaultExtension);
  }
}

void WriteRenderState(Run& run, int exitCode) {
  run.window.Close();
  // The header goes first, so that the samples stay a playable WAV file
  // whatever the name loop brings (a refusal when no answer can come).
  WriteHeader(run.output, run.settings);
  FinishStateFile(run, CaptureRenderState(run), exitCode);
}

void WriteCompensationState(Run& run, int exitCode) {
  WriteHeader(run.output, run.settings);
  FinishStateFile(run, CaptureCompensationState(run), exitCode);
}

}  // namespace kmx2
