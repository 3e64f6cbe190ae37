#include "control/render_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/messages.h"
#include "common/dos_name_text.h"
#include "common/program_exit.h"
#include "console/status_screen.h"
#include "control/compensation_pass.h"
#include "control/duration_estimate.h"
#include "control/end_routines.h"
#include "control/finish_line.h"
#include "control/module_load.h"
#include "control/output_target.h"
#include "control/row_loop.h"
#include "control/run.h"
#include "control/stem_render.h"
#include "mixer/mix_buffer.h"
#include "module/pattern_decoder.h"
#include "output/block_writer.h"
#include "output/volume_compensation.h"
#include "platform/dos_names.h"
#include "resume/own_output.h"
#include "sequencer/row_interpretation.h"
#include "sequencer/row_timing.h"

namespace kmx2 {

namespace {

bool HasDriveLetter(const std::string& name) { return name.size() >= 2 && name[1] == ':'; }

}  // namespace

std::string DriveText(const std::string& targetName) {
  if (HasDriveLetter(targetName)) return targetName.substr(0, 2);
  const std::string directory = SplitName(targetName).directory;
  return directory.empty() ? "." : directory;
}

void CheckFreeSpace(Run& run) {
  const Settings& s = run.settings;
  const int drive = HasDriveLetter(s.targetName) ? static_cast<unsigned char>(s.targetName[0]) - 64 : 0;

  // The true free space; a drive that does not exist (-1) reads as
  // 4294967295 bytes, so that the check passes and creating the file fails.
  // The file system the WAV file is written on (a working file's, for another format).
  const std::string& written = run.target.workName.empty() ? s.targetName : run.target.workName;
  const int64_t reported = run.host.FreeSpace(drive, written);
  const Real48 free = reported < 0 ? Real48::FromExact(4294967295.0) : Real48::FromDouble(static_cast<double>(reported));

  // In 64 bits: the estimate keeps a song's file below 2^31 bytes, but a
  // state file may hold any duration.
  const double frames = (Real48(s.sampleRate) * run.timing.totalSeconds).value();
  const double whole = std::trunc(frames);
  int64_t needed = std::fabs(frames) < 0x1p60 ? static_cast<int64_t>(whole) + (frames != whole ? 1 : 0) : INT64_MAX / 8;
  if (s.stereo) needed *= 2;
  if (!s.eightBit) needed *= 2;
  needed += 44;
  // Each stem is a file of the mix's size beside it.
  if (s.levels.stemsGiven) needed *= 1 + static_cast<int64_t>(StemTracks(s.levels, run.song.trackCount).size());

  if (static_cast<double>(needed) > free.value()) {
    const std::string title = Tr("NOT ENOUGH FREE SPACE ON DRIVE %1", {DriveText(s.targetName)});
    run.console.Beep();
    if (!s.interactive) {
      run.host.ErrorLine(title);
      Abort(run);
    }
    if (!run.console.AskYesNo(title, Tr("Continue anyway?"), false)) Abort(run);
  }
  run.output.freeBytes = free;
}

namespace {

// The target file before anything is loaded: never the module, never a file
// another render writes, only the program's own output, and in interactive
// mode not without a "yes".
void CheckTargetMayBeReplaced(Run& run) {
  const Settings& s = run.settings;
  // Creating the target would cut the module to nothing while it is read.
  if (SameHostFile(s.targetName, s.moduleName)) {
    ReportRefusal(run, Tr("Error:"), Tr("File \"%1\" is the module itself!", {s.targetName}));
    Abort(run);
  }
  // Nor may the samples go where the program's own lines go (kmx2 ... out.wav
  // > out.wav): each would overwrite the other.
  if (const int stream = StreamWritingInto(s.targetName); stream >= 0) {
    ReportRefusal(run, Tr("Error:"), StreamTargetText(s.targetName, stream));
    Abort(run);
  }
  // Two renders into one file would mix their blocks: the render that holds
  // it keeps it.
  if (HeldByAnotherProcess(s.targetName)) RefuseFileInUse(run, s.targetName);
  // Only the program's own output is ever replaced, in every mode.
  if (!MayReplace(ClassifyExistingFile(s.targetName))) {
    ReportRefusal(run, Tr("Error:"), LeftAloneText(s.targetName));
    Abort(run);
  }
  if (s.interactive && FileExists(s.targetName)) {
    if (!AskToReplace(run.console, s.targetName)) Abort(run);
  }
}

}  // namespace

void StartNewRender(Run& run) {
  Settings& s = run.settings;

  PlanOutput(run);
  // A stream (standard output, a pipe, a device) replaces no file; with
  // /NOMIX the target is not written at all.
  if (run.target.kind == TargetKind::kFile && !s.levels.noMix) CheckTargetMayBeReplaced(run);

  // The render's time counts from here, past the question.
  run.startSeconds = run.host.MonotonicSeconds();
  LoadModule(run, s.moduleName);
  AllocatePatternBuffers(run.song, run.pattern);
  EstimateDuration(run);
  CheckFreeSpace(run);
  CheckStemsMayBeReplaced(run);

  // Locked before it is cut: a render that started meanwhile keeps its file.
  DosFile& wav = run.output.wavFile;
  const bool created = ClassifyExistingFile(run.target.workName) == ExistingFile::kNone;
  wav.Open(run.target.workName, DosFile::Mode::kOpenOrCreate, "CreateWavFile");
  if (!wav.TryLock()) {
    wav.Close("CreateWavFile");
    RefuseFileInUse(run, run.target.workName);
  }
  // A file replaced is overwritten in place: emptying it first would free
  // its pages and blocks only to allocate them again, which for a long file
  // costs more than rendering a short song. Only what lies beyond the new
  // file's length goes now; the old bytes behind the samples go with the
  // header (WriteHeader), on every way the render ends.
  const int64_t expectedBytes = kWavHeaderBytes + run.timing.estimatedFrames * BytesPerFrame(s.Format());
  const int32_t oldBytes = wav.Size("CreateWavFile");
  if (oldBytes > expectedBytes) wav.Truncate(static_cast<int32_t>(expectedBytes), "CreateWavFile");
  run.output.oldBytesEnd = static_cast<int32_t>(std::min<int64_t>(oldBytes, expectedBytes));
  GuardOutput(run, created);
  const uint8_t placeholder[kWavHeaderBytes] = {};
  run.output.wavFile.Write(placeholder, sizeof placeholder, "WriteWavHeader");
  CreateStemFiles(run);
  run.output.runningPeak = 1;
  InitTracks(run.tracks);
  run.timer.ResetTicks();
  run.timer.HookTimer();
  run.output.secondsDone = Real48(0);
  ShowStatusScreen(run.console, s.moduleName, s.targetName, run.song, run.output.freeBytes);
}

void RenderOrders(Run& run, uint16_t first) {
  // The order list counts patterns from 0, the row loop from 1.
  for (run.loop.orderPosition = first; run.loop.orderPosition <= run.song.orderCount; ++run.loop.orderPosition) {
    RenderOrderEntry(run, static_cast<uint16_t>(run.song.orders[run.loop.orderPosition] + 1));
  }
}

void FinishRender(Run& run) {
  run.timer.UnhookTimer();
  WriteHeader(run.output, run.settings.Format());
  WriteStemHeadersOfRun(run);
  run.window.Close();
  CompensateVolume(run);
  // The compensation menu hooks the timer again when the user goes on.
  run.timer.UnhookTimer();
  ReleaseGuard(run);
  run.output.wavFile.Close("CloseWavFile");
  DeliverAndReport(run, false);
}

void RenderNew(Run& run) {
  StartNewRender(run);
  RenderOrders(run, 1);
  FinishRender(run);
}

}  // namespace kmx2
