#include "control/program.h"

#include <memory>
#include <optional>
#include <new>
#include <sstream>

#include "collection/collection_names.h"
#include "collection/collection_run.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "control/command_line.h"
#include "control/end_routines.h"
#include "control/failure_rescue.h"
#include "control/level_options.h"
#include "control/render_driver.h"
#include "control/resume.h"
#include "control/run.h"
#include "control/song_info.h"
#include "mixer/sample_decay.h"
#include "output/block_writer.h"
#include "sequencer/row_timing.h"

namespace kmx2 {

namespace {

// Every subsystem's own initialisation, in this order. The module window's
// buffer exists with the run and starts empty.
void StartUp(Run& run) {
  run.startSeconds = run.host.MonotonicSeconds();
  run.console.InitConsole();
  run.loop.currentTrack = 1;  // the sample fetch starts on track 1
  run.timer.SaveTimerVector();
  ClearDecaySlots(run.decay);
  run.output.dataBytes = 0;
  run.output.blockCount = 0;
  SetTempoDefaults(run.tempo);
}

void PrintPlainText(Run& run, const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.host.TextLine(line);
}

// The action the command line asks for. Help and version texts are handed
// back in `plainText`, to be printed once the terminal is restored.
int RunAction(Run& run, const std::vector<std::string>& args, std::string& plainText) {
  StartUp(run);
  run.console.ClearScreen();
  // Many modules in one call; one module takes the path below, untouched,
  // and so does one state file given as a name, as "/C:" would.
  if (AsksForInfo(args)) return ShowSongInfo(run, args);
  std::vector<std::string> single = args;
  if (const std::optional<CollectionPlan> plan = PlanCollection(args)) {
    const auto resume = AsSingleResume(*plan);
    if (!resume) return RunCollection(run, *plan, plainText);
    single = *resume;
  }
  const CommandLineAction action = ParseCommandLine(run, single);
  if (action != CommandLineAction::kRun) {
    plainText = action == CommandLineAction::kHelp ? UsageText() : VersionText();
    return 0;
  }

  const Settings& s = run.settings;
  // One scale for the songs of an album needs the songs: a call of many.
  if (s.levels.album && !run.host.IsSongOfMany()) {
    ReportRefusal(run, Tr("Error:"), AlbumNeedsManyText());
    Abort(run);
  }
  if (!FileExists(s.moduleName)) AbortFileNotFound(run, s.moduleName);
  if (s.continueMode || s.amplifyMode || s.fadeoutMode) {
    ResumeRun(run);  // returns at once in FADEOUT or AMPLIFY mode
  } else {
    RenderNew(run);
  }
  return 0;
}

}  // namespace

int RunProgram(Run& run, const std::vector<std::string>& args) {
  int code = 0;
  std::string report, plainText;
  try {
    code = RunAction(run, args, plainText);
  } catch (const ProgramExit& exit) {
    code = exit.code;
    report = exit.report;
  } catch (const std::bad_alloc&) {
    code = 203;
    report = RuntimeErrorReport(203, "AllocateMemory");
  } catch (...) {
    FinishBlockWritesQuietly(run.output);
    RescueFilesAfterFailure(run);  // a fault of the program itself loses no file either
    run.timer.UnhookTimer();
    run.host.Restore();
    throw;
  }
  // After an error a block may still be on its way into the file; then the
  // files are left in a form that keeps the work (a header for the samples on
  // disk, or the state file as it was).
  FinishBlockWritesQuietly(run.output);
  const std::string kept = RescueFilesAfterFailure(run);
  // Every way out: the timer stops, the last screen is shown, the terminal
  // is left as it was found. A run-time error clears the screen first, as the
  // end routines do, so that its report stands alone at the top and not in
  // the middle of the status screen.
  run.timer.UnhookTimer();
  if (!report.empty()) run.console.ClearScreen();
  run.console.Changed(true);
  run.host.Restore();
  if (!report.empty()) run.host.ErrorLine(report);
  if (!kept.empty()) run.host.ErrorLine(kept);
  if (!plainText.empty()) PrintPlainText(run, plainText);
  return code;
}

int RunProgram(Host& host, const std::vector<std::string>& args) { return RunProgram(host, args, nullptr); }

int RunProgram(Host& host, const std::vector<std::string>& args, const std::function<void(Run&)>& prepare) {
  std::unique_ptr<Run> run;
  try {
    run = std::make_unique<Run>(host);
  } catch (const std::bad_alloc&) {
    host.Restore();
    host.ErrorLine(RuntimeErrorReport(203, "AllocateMemory"));
    return 203;
  }
  if (prepare) prepare(*run);
  return RunProgram(*run, args);
}

}  // namespace kmx2
