/*
 * Ends a refused run in a fixed order: the reason is reported first, by the caller or here, and
 * EndWithLine comes last because it does not return.
 */
#include "control/end_routines.h"

#include <vector>

#include "console/end_lines.h"
#include "control/run.h"
#include "platform/dos_names.h"

namespace kmx2 {

void Abort(Run& run) { EndWithLine(run.console, "KMX2 aborted."); }

void AbortWithMessage(Run& run, const std::string& title, const std::string& text) {
  // Closed before the report and the final line, since nothing after EndWithLine would run to do
  // it.
  if (run.window.IsOpen()) run.window.Close();
  ReportRefusal(run, title, text);
  EndWithLine(run.console, "KMX2 abgebrochen.");
}

void AbortLoad(Run& run) { EndWithLine(run.console, "KMX2 abgebrochen."); }

void AbortFileNotFound(Run& run, const std::string& name) {
  const std::vector<std::string> candidates = AmbiguousMatches(name);
  std::string text = "File \"" + name + "\" not found!";
  if (!candidates.empty()) {
    std::string list;
    for (size_t i = 0; i < candidates.size(); ++i) {
      // Two names join as "a" and "b", three as "a", "b" and "c": the last one takes " and ",
      // those between a comma.
      list += (i == 0 ? "" : i + 1 == candidates.size() ? " and " : ", ") + ("\"" + candidates[i] + "\"");
    }
    text = "File \"" + name + "\" is ambiguous: " + list + " differ only in case!";
  }
  ReportRefusal(run, "Error:", text);
  Abort(run);
}

void ReportRefusal(Run& run, const std::string& title, const std::string& text) {
  // Calls the overload that takes the console and the mode, not this function again.
  ReportRefusal(run.console, run.settings.interactive, title, text);
}

void RefuseFileInUse(Run& run, const std::string& name) {
  ReportRefusal(run, "Error:", "File \"" + name + "\" is being written by another KMX2 run!");
  Abort(run);
}

}  // namespace kmx2
