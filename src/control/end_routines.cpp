/*
 * Ends a run that cannot go on: the reason is reported first, then EndWithLine prints the closing
 * line and does not return. The two file-name refusals build their own text and pass through
 * ReportRefusal to Abort.
 */
#include "control/end_routines.h"

#include <vector>

#include "common/messages.h"
#include "console/end_lines.h"
#include "control/run.h"
#include "platform/dos_names.h"

namespace kmx2 {

void Abort(Run& run) { EndWithLine(run.console, Tr("KMX2 aborted.")); }

void AbortWithMessage(Run& run, const std::string& title, const std::string& text) {
  // The check lets a caller refuse before a module file has been opened.
  if (run.window.IsOpen()) run.window.Close();
  ReportRefusal(run, title, text);
  EndWithLine(run.console, TrIn("after a message", "KMX2 aborted."));
}

void AbortLoad(Run& run) { EndWithLine(run.console, TrIn("after a message", "KMX2 aborted.")); }

void AbortFileNotFound(Run& run, const std::string& name) {
  const std::vector<std::string> candidates = AmbiguousMatches(name);
  std::string text = Tr("File \"%1\" not found!", {name});
  // What is there under that name, when it is no file that can be read.
  switch (HostEntryKind(name)) {
    case HostEntry::kFolder: text = Tr("\"%1\" is a folder, not a module file!", {name}); break;
    case HostEntry::kUnreadable: text = Tr("File \"%1\" cannot be read: permission denied!", {name}); break;
    default: break;
  }
  // Several matches outrank whatever text was chosen above.
  if (!candidates.empty()) {
    std::string list;
    for (size_t i = 0; i < candidates.size(); ++i) {
      // The first name gets no separator and the last gets " and ": a, b, c become "a", "b" and
      // "c".
      list += (i == 0 ? "" : i + 1 == candidates.size() ? TrIn("names", " and ") : ", ") + ("\"" + candidates[i] + "\"");
    }
    text = Tr("File \"%1\" is ambiguous: %2 differ only in case!", {name, list});
  }
  ReportRefusal(run, Tr("Error:"), text);
  Abort(run);
}

// Unpacks the console and the mode for the overload that needs no Run.
void ReportRefusal(Run& run, const std::string& title, const std::string& text) {
  ReportRefusal(run.console, run.settings.interactive, title, text);
}

void RefuseFileInUse(Run& run, const std::string& name) {
  ReportRefusal(run, Tr("Error:"), Tr("File \"%1\" is being written by another KMX2 run!", {name}));
  Abort(run);
}

}  // namespace kmx2
