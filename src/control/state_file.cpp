#include "control/state_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/dos_name_text.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "control/end_routines.h"
#include "control/failure_rescue.h"
#include "control/run.h"
#include "control/state_capture.h"
#include "control/stem_render.h"
#include "platform/dos_file.h"
#include "platform/dos_names.h"
#include "resume/own_output.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

// Steps shared by both writers once the WAV file carries its final header:
// the name, the record, the tag, the new name, the note on the screen. The
// record and the tag go in while the file is still under the WAV file's
// name: should a write or the rename fail (a full disk), the way out cuts
// the record off again, writes the header back and the samples stay a
// playable WAV file under their name (a resumed run's state file is put back
// instead).
// A signal asks the program to end now, maybe with nobody at the keyboard
// (a closed terminal): it takes the fixed answer as batch mode does.
[[noreturn]] void FinishStateFile(Run& run, const SavedState& state, int exitCode) {
  Settings& s = run.settings;
  const bool onSignal = exitCode != 0;
  // The WAV file the render writes: the target, or the working file of another format.
  const std::string& wavName = run.target.workName.empty() ? s.targetName : run.target.workName;
  ChooseFreeName(run, s.stateName, Tr("Filename (.KMX):"), ".kmx", wavName, s.interactive && !onSignal);

  const std::vector<uint8_t> record = EncodeStateRecord(state);
  DosFile& file = run.output.wavFile;
  // The record starts where the samples end; bytes 4 to 7 say where.
  const int32_t recordOffset = kWavHeaderBytes + run.output.dataBytes;
  file.Seek(recordOffset, "WriteStateFile");
  file.Write(record.data(), record.size(), "WriteStateFile");
  uint8_t head[8] = {};
  std::memcpy(head, kStateFileTag, 4);
  StoreU32(head + 4, static_cast<uint32_t>(recordOffset));
  file.Seek(0, "WriteStateFile");
  file.Write(head, sizeof head, "WriteStateFile");

  // The rename comes last: the file is a whole state file the moment it has
  // the new name; before, the way out makes it a WAV file again.
  if (!SameHostFile(wavName, s.stateName)) {
    MoveDosFile(file, wavName, s.stateName, "RenameToStateFile");
  }
  ReleaseGuard(run);
  file.Close("CloseStateFile");

  run.console.ClearScreen();
  run.console.TextColor(7);
  run.console.PrintLine(Tr("KMX - file created: %1", {s.stateName}));
  run.console.PrintLine("");
  run.console.PrintLine(Tr("To continue calculation type: kmx2 /C:%1", {ShellWord(s.stateName)}));
  throw ProgramExit{exitCode, ""};
}

}  // namespace

std::string ShellWord(const std::string& name) {
  // Letters beyond ASCII (code page 437 here) are no shell syntax.
  auto plain = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
           std::strchr("_-.,/+:@%", c) != nullptr;
  };
  if (!name.empty() && std::all_of(name.begin(), name.end(), plain)) return name;
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

namespace {

// A state file that another run still needs: one a run holds, one made
// from another module (two songs of one name from two folders), or one of
// this module for another target (a call into out1/, the next into out2/):
// this run does not redo that render.
bool BelongsToAnotherRun(Run& run, const std::string& name) {
  if (ClassifyExistingFile(name) != ExistingFile::kStateFile) return false;
  if (HeldByAnotherProcess(name)) return true;
  if (!SameHostFile(ModuleOfStateFile(name), run.settings.moduleName)) return true;
  const std::string target = TargetOfStateFile(name);
  return !target.empty() && UpperCase(target) != UpperCase(run.settings.targetName);
}

// "song-2.kmx", "song-3.kmx", ...: the first that names nothing.
std::string FreeVariant(const std::string& name) {
  const NameParts parts = SplitName(name);
  for (int n = 2;; ++n) {
    const std::string candidate = parts.directory + parts.base + "-" + std::to_string(n) + parts.extension;
    if (ClassifyExistingFile(candidate) == ExistingFile::kNone) return candidate;
  }
}

std::string OtherRunsFileText(const std::string& name, const std::string& instead) {
  return Tr("\"%1\" is the state file of another run: using \"%2\" instead.", {name, instead});
}

}  // namespace

void ChooseFreeName(Run& run, std::string& name, const std::string& prompt, const std::string& defaultExtension,
                    const std::string& ownFile, bool ask) {
  Console& console = run.console;
  while (ClassifyExistingFile(name) != ExistingFile::kNone) {
    // The texts name the existing file as it is on disk. A replaced file is
    // deleted and the new one made under the name as typed.
    const std::string existing = NameOnDisk(name);
    // Renaming a file onto itself replaces nothing: deleting it here would
    // lose the very samples about to be kept. It keeps its name on disk.
    if (SameHostFile(name, ownFile)) {
      name = existing;
      return;
    }
    // Another run's state file is never replaced, whatever the mode: the
    // name next to it is taken instead.
    if (BelongsToAnotherRun(run, name)) {
      const std::string instead = FreeVariant(name);
      run.host.ErrorLine(OtherRunsFileText(existing, instead));
      name = instead;
      return;
    }
    // Nor is a file replaced that another run is writing.
    if (HeldByAnotherProcess(name)) RefuseFileInUse(run, existing);
    const bool isModule = SameHostFile(name, run.settings.moduleName);
    if (isModule || !MayReplace(ClassifyExistingFile(name))) {
      const std::string why = isModule ? Tr("File \"%1\" is the module itself!", {existing}) : LeftAloneText(existing);
      if (!ask) {
        ReportRefusal(run, Tr("Error:"), why);
        Abort(run);
      }
      console.Beep();
      console.MessageBox(Tr("Error:"), why);
    } else if (!ask) {
      DeleteDosFile(name, "DeleteOldFile");
      return;
    } else {
      console.Beep();
      if (console.AskYesNo(Tr("File %1 is already existing", {existing}), Tr("Overwrite?"), false)) {
        DeleteDosFile(name, "DeleteOldFile");
        return;
      }
    }
    NameParts parts;
    for (;;) {
      parts = SplitName(console.InputLine(Tr("Please enter new name"), prompt, 40));
      if (!parts.base.empty()) break;
      console.MessageBox(Tr("Hey!"), Tr("I said: PLEASE ENTER A NEW NAME!!!"));
    }
    name = FullName(parts, defaultExtension);
  }
}

void WriteRenderState(Run& run, int exitCode) {
  run.window.Close();
  // The header goes first, so that the samples stay a playable WAV file
  // whatever the name loop brings (a refusal when no answer can come).
  WriteHeader(run.output, run.settings.Format());
  WriteStemHeadersOfRun(run);
  FinishStateFile(run, CaptureRenderState(run), exitCode);
}

void WriteCompensationState(Run& run, int exitCode) {
  WriteHeader(run.output, run.settings.Format());
  FinishStateFile(run, CaptureCompensationState(run), exitCode);
}

}  // namespace kmx2
