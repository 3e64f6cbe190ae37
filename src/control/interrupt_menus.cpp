#include "control/interrupt_menus.h"

#include "common/messages.h"
#include "common/program_exit.h"
#include "console/status_screen.h"
#include "control/compensation_pass.h"
#include "control/finish_line.h"
#include "control/output_target.h"
#include "control/run.h"
#include "control/state_file.h"
#include "control/stem_render.h"

namespace kmx2 {
namespace {

constexpr int kKey1 = '1';
constexpr int kKey2 = '2';
constexpr int kKey3 = '3';
constexpr int kWaitMs = 50;
constexpr const char* kChoice1 = "1) Interrupt calculation and create .KMX - file (continue later)";

int SignalExitCode(int signal) { return 128 + signal; }

void DrawMenu(Console& console, const char* choice2, const char* choice3) {
  // Without a terminal nobody sees the screen: the choices go to standard
  // error, as the dialogs' texts do.
  Host& host = console.host();
  if (!host.IsTerminal()) {
    host.Message(Tr("Please choose:"), Tr(kChoice1));
    host.Message(Tr("Please choose:"), Tr(choice2));
    if (choice3 != nullptr) host.Message(Tr("Please choose:"), Tr(choice3));
  }
  auto line = [&console](int y, uint8_t colour, const char* text) {
    console.GotoXY(5, y);
    console.TextColor(colour);
    console.Write(Tr(text));
  };
  {
    Console::Batch batch(console);
    const std::string title = Tr("Please choose:");
    console.GotoXY(5, 7);
    console.TextColor(2);
    console.Write("   " + title);
    console.GotoXY(5, 8);
    console.Write("   " + std::string(title.size(), '-'));
    line(11, 3, kChoice1);
    line(13, 3, choice2);
    if (choice3 != nullptr) line(15, 3, choice3);
  }
  console.Changed(true);
}

// The next key of a menu; 0 when a signal came instead (its number in
// `signal`). Sleeps between polls; when input has ended and no key can come
// the run ends as a refusal, after `beforeRefusal` has left the WAV file valid.
template <typename BeforeRefusal>
int NextMenuKey(Run& run, int& signal, BeforeRefusal beforeRefusal) {
  for (;;) {
    signal = run.host.PendingSignal();
    if (signal != 0) return 0;
    const int key = run.console.ReadKeyCode();
    if (key != 0) return key;
    if (!run.host.WaitForKey(kWaitMs)) {
      beforeRefusal();
      run.host.ErrorLine(Tr("Please choose: no answer can come, input has ended"));
      throw ProgramExit{1, ""};
    }
  }
}

// "2) Abort calculation and finish WAVE - file": the rows computed so far
// become the finished file.
[[noreturn]] void FinishWaveEarly(Run& run) {
  WriteHeader(run.output, run.settings.Format());
  WriteStemHeadersOfRun(run);
  // From the first rescaled block on a resumed run's state file cannot come
  // back: a failure keeps the WAV file instead.
  GuardPartialWav(run, run.settings.targetName);
  run.window.Close();
  CompensateVolume(run);
  run.timer.UnhookTimer();
  CloseFinishedWav(run);
  DeliverAndReport(run, true);
  throw ProgramExit{0, ""};
}

}  // namespace

void CloseFinishedWav(Run& run) {
  // A file that was a state file before may still carry an old record behind
  // its samples: the finished file ends with its samples.
  // The guard stays until the cut is made: a failed cut still leaves a
  // state file to resume, or a WAV file whose header matches its size.
  CutToData(run.output);
  ReleaseGuard(run);
  run.output.wavFile.Close("CloseWavFile");
}

void RenderMenu(Run& run) {
  Console& console = run.console;
  run.timer.UnhookTimer();
  {
    Console::Batch batch(console);
    console.ClearScreen();
    console.TextBackground(0);
    DrawMenu(console, "2) Abort calculation and finish WAVE - file", "3) Continue calculation");
  }
  for (;;) {
    int signal = 0;
    const int key = NextMenuKey(run, signal, [&run] { WriteHeader(run.output, run.settings.Format()); });
    if (signal != 0) WriteRenderState(run, SignalExitCode(signal));
    if (key == kKey1) WriteRenderState(run);
    if (key == kKey2) FinishWaveEarly(run);
    if (key == kKey3) break;
  }
  // The whole status screen comes back; the next row writes its progress
  // lines into it again.
  ShowStatusScreen(console, run.settings.moduleName, run.settings.targetName, run.song, run.output.freeBytes);
  run.loop.escRequested = false;
  run.timer.HookTimer();
}

void CompensationMenu(Run& run) {
  Console& console = run.console;
  run.timer.UnhookTimer();
  {
    Console::Batch batch(console);
    console.ClearScreen();
    DrawMenu(console, "2) Continue calculation", nullptr);
  }
  for (;;) {
    int signal = 0;
    // The header is final during the pass: nothing to write first.
    const int key = NextMenuKey(run, signal, [] {});
    if (signal != 0) WriteCompensationState(run, SignalExitCode(signal));
    if (key == kKey1) WriteCompensationState(run);
    if (key == kKey2) break;
  }
  // Installed even when the pass ran without it; its caller removes it again.
  run.timer.HookTimer();
  console.ClearScreen();
}

void InterruptRenderOnSignal(Run& run, int signal) {
  run.timer.UnhookTimer();
  WriteRenderState(run, SignalExitCode(signal));
}

void InterruptCompensationOnSignal(Run& run, int signal) {
  run.timer.UnhookTimer();
  WriteCompensationState(run, SignalExitCode(signal));
}

}  // namespace kmx2
