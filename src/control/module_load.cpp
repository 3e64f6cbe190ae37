/*
 * Reads a module into the run, settles an unknown version with the user, and hands the opened file
 * to the run's window once the module is accepted.
 */
#include "control/module_load.h"

#include "common/messages.h"
#include "control/end_routines.h"
#include "control/run.h"
#include "module/dmf_loader.h"

namespace kmx2 {

void LoadModule(Run& run, const std::string& dosName) {
  DosFile opened;
  // A run that is not interactive has nobody to ask, so it takes any version at the first reading.
  LoadVerdict verdict = ReadModule(run.song, dosName, /*acceptAnyVersion=*/!run.settings.interactive, &opened);
  if (verdict.kind == LoadVerdict::kUnknownVersion) {
    const bool goOn = run.console.AskYesNo(Tr("Unknown DDMF version!"), TrIn("version", "Continue anyway?"), true);
    // Esc refuses even with "Ja" highlighted.
    if (!goOn || run.console.dialogCancelled) AbortLoad(run);
    // The second reading can still be refused, so its verdict passes through the check below.
    verdict = ReadModule(run.song, dosName, /*acceptAnyVersion=*/true, &opened);
  }
  if (verdict.kind == LoadVerdict::kRefused) {
    const LoadRefusal& r = verdict.refusal;
    ReportRefusal(run, r.title, r.text);
    if (!r.note.empty()) run.host.ErrorLine(r.note);
    AbortLoad(run);
  }
  run.window.Open(std::move(opened), dosName);
}

}  // namespace kmx2
