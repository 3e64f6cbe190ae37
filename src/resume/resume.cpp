#include "resume/resume.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/status_screen.h"
#include "control/end_routines.h"
#include "control/finish_line.h"
#include "control/render_driver.h"
#include "control/run.h"
#include "module/dmf_loader.h"
#include "module/pattern_decoder.h"
#include "platform/dos_names.h"
#include "resume/interrupt_menus.h"
#include "resume/state_file.h"
#include "resume/state_record.h"

namespace kmx2 {
namespace {

constexpr int kEsc = 27;

// A refused state file: beep, the box (or the plain message in batch mode),
// the file closed, "KMX2 aborted.". Nothing has been renamed yet.
[[noreturn]] void RefuseStateFile(Run& run, DosFile& file, const std::string& text) {
  ReportRefusal(run, "Error:", text);
  file.Close("CloseStateFile");
  Abort(run);
}

// Reads and checks the state file named by stateName; the file is closed
// again afterwards and left as it was. Returns the record's offset.
int32_t ReadStateFile(Run& run, SavedState& saved) {
  const std::string quoted = "\"" + run.settings.stateName + "\"";
  DosFile file;
  file.Open(run.settings.stateName, DosFile::Mode::kReadWrite, "OpenStateFile");

  uint8_t head[8];
  file.Read(head, 4, "ReadStateFile");
  if (std::memcmp(head, kStateFileTag, sizeof kStateFileTag) != 0) {
    RefuseStateFile(run, file, quoted + " is not a valid KMX - file!");
  }
  file.Read(head + 4, 4, "ReadStateFile");
  const int32_t recordOffset =
      static_cast<int32_t>(head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<uint32_t>(head[7]) << 24));
  const int32_t fileSize = file.Size("ReadStateFile");
  // An offset outside the file cannot lead to a record.
  if (recordOffset < kWavHeaderBytes || recordOffset > fileSize - static_cast<int32_t>(sizeof kStateRecordTag)) {
    RefuseStateFile(run, file, quoted + " Error in KMX - file!");
  }
  file.Seek(recordOffset, "ReadStateFile");
  std::vector<uint8_t> record(std::min<size_t>(static_cast<size_t>(fileSize - recordOffset), kMaxStateRecordBytes));
  file.Read(record.data(), record.size(), "ReadStateFile");

  switch (DecodeStateRecord(record.data(), record.size(), saved)) {
    case RecordVerdict::kSound:
      break;
    case RecordVerdict::kWrongVersion:
      RefuseStateFile(run, file, quoted + " Incorrect KMX - Version!");
    case RecordVerdict::kNoRecordTag:
    case RecordVerdict::kDamaged:
      RefuseStateFile(run, file, quoted + " Error in KMX - file!");
  }
  // The samples end exactly where the record begins.
  if (kWavHeaderBytes + saved.dataBytes != recordOffset) {
    RefuseStateFile(run, file, quoted + " Error in KMX - file!");
  }
  file.Close("CloseStateFile");
  return recordOffset;
}

void RestoreBlockTables(Run& run, const SavedState& saved) {
  run.blocks.AllocateLengths(saved.estimatedBlocks);
  run.blocks.AllocateFactors(saved.estimatedBlocks);
  for (size_t i = 0; i < saved.lengths.size(); ++i) {
    run.blocks.SetLength(static_cast<uint16_t>(i), saved.lengths[i]);
    run.blocks.SetFactor(static_cast<uint16_t>(i), saved.factors[i]);
  }
}

void RestoreOutputFormat(Run& run, const SavedState& saved) {
  run.settings.stereo = saved.stereo;
  run.settings.sampleRate = saved.sampleRate;
  run.settings.eightBit = saved.eightBit;
}

}  // namespace

void RestoreRenderState(Run& run, const SavedState& saved) {
  run.timing.largestBlock = saved.largestBlock;
  run.timing.estimatedBlocks = saved.estimatedBlocks;
  run.timing.totalSeconds = saved.totalSeconds;
  run.left.Allocate(saved.largestBlock);
  run.right.Allocate(saved.largestBlock);
  RestoreBlockTables(run, saved);

  run.output.runningPeak = saved.runningPeak;
  run.loop.resumeOrder = saved.orderPosition;
  run.loop.resumeRow = saved.currentRow;
  run.timing.blockLength = saved.blockLength;
  run.decay = saved.decay;
  run.tracks = saved.tracks;
  run.output.secondsDone = saved.secondsDone;
  run.timer.SetElapsedSeconds(saved.elapsedSeconds);
  run.output.blockCount = static_cast<uint16_t>(saved.lengths.size());
  run.output.dataBytes = saved.dataBytes;

  RestoreOutputFormat(run, saved);
  run.settings.interpolationOn = saved.interpolationOn;
  run.settings.decayOn = saved.decayOn;
  run.settings.decayTime = saved.decayTime;
  run.settings.rateDiv80 = saved.rateDiv80;
  // The fade length follows the restored rate and decay time, as in the run
  // that was interrupted, not the resuming command line.
  run.settings.decayLength = saved.sampleRate / saved.decayTime;
  run.tempo.tickMode = saved.tickMode;
  run.tempo.ticks = saved.ticks;
  run.tempo.bpm = saved.bpm;

  AllocateBlockBuffer(run.output, run.settings, saved.largestBlock);
}

void RestoreCompensationState(Run& run, const SavedState& saved) {
  run.timing.largestBlock = saved.largestBlock;
  run.timing.estimatedBlocks = saved.estimatedBlocks;
  run.timing.totalSeconds = saved.totalSeconds;
  run.output.secondsDone = saved.secondsDone;
  run.timer.SetElapsedSeconds(saved.elapsedSeconds);
  run.output.dataBytes = saved.dataBytes;
  run.compensation.minFactor = saved.minFactor;
  run.compensation.lastCompensated = saved.lastCompensated;
  run.compensation.compensateIndex = saved.compensateIndex;
  RestoreBlockTables(run, saved);
  // The tables know these blocks; the later ones need no rescaling.
  run.output.blockCount = static_cast<uint16_t>(saved.lengths.size());
  RestoreOutputFormat(run, saved);
  AllocateBlockBuffer(run.output, run.settings, saved.largestBlock);
}

void RestoreBeat(PatternBuffer& pattern, uint16_t resumeRow) {
  constexpr uint8_t kSetBeat = 3;
  const uint32_t rows = std::min<uint32_t>({resumeRow, pattern.rows, static_cast<uint32_t>(kMaxRows)});
  for (uint32_t row = 0; row < rows; ++row) {
    const GlobalEntry& entry = pattern.globalTrack[row];
    if (entry.command == kSetBeat) pattern.beat = entry.parameter;
  }
}

void ResumeCompensation(Run& run, int32_t firstBlock) {
  CompensationState& c = run.compensation;
  for (c.compensateIndex = firstBlock; c.compensateIndex <= c.lastCompensated; ++c.compensateIndex) {
    if (const int signal = run.host.PendingSignal()) InterruptCompensationOnSignal(run, signal);
    if (run.console.ReadKeyCode() == kEsc) CompensationMenu(run);
    CompensateBlock(run, c.compensateIndex);
  }
}

void ResumeRun(Run& run) {
  Settings& s = run.settings;
  if (!s.continueMode) return;
  s.stateName = s.moduleName;

  SavedState saved;
  const int32_t recordOffset = ReadStateFile(run, saved);
  s.moduleName = saved.moduleName;
  s.targetName = saved.targetName;

  if (!FileExists(s.moduleName)) {
    ReportRefusal(run, "Error:", "File \"" + s.moduleName + "\" not found!");
    Abort(run);
  }
  if (saved.phase == kRenderPhase) {
    // Everything that can refuse the run happens before the rename: the
    // module is loaded here, so that the saved order position can be checked
    // against its order list.
    RestoreRenderState(run, saved);
    LoadModule(run, s.moduleName);
    if (saved.orderPosition > run.song.orderCount) {
      ReportRefusal(run, "Error:", "\"" + s.stateName + "\" Error in KMX - file!");
      Abort(run);
    }
  }

  ChooseFreeName(run, s.targetName, "Filename (.WAV):", ".WAV", s.stateName);
  // The free-space check may refuse the run too: made before the rename, a
  // refusal leaves the state file under the name the user knows.
  if (saved.phase == kRenderPhase) CheckFreeSpace(run);
  if (!SameHostFile(s.stateName, s.targetName)) RenameDosFile(s.stateName, s.targetName, "RenameStateFile");
  DosFile& wav = run.output.wavFile;
  wav.Open(s.targetName, DosFile::Mode::kReadWrite, "OpenWavFile");

  if (saved.phase != kRenderPhase) {
    RestoreCompensationState(run, saved);
    run.timer.HookTimer();
    ResumeCompensation(run, saved.compensateIndex);
    run.timer.UnhookTimer();
    WriteHeader(run.output, s);  // "RIFF" again over "KMXD"
    CloseFinishedWav(run);
    ReportFinished(run, false);
    return;
  }

  AllocatePatternBuffers(run.song, run.pattern);
  run.window.Open(s.moduleName);
  // The first new block overwrites the old record, which begins where the
  // samples end.
  wav.Seek(recordOffset, "SeekWavFile");
  ShowStatusScreen(run.console, s, run.song, run.output.freeBytes);
  run.timer.HookTimer();
  RowLoopState& loop = run.loop;
  for (loop.orderPosition = loop.resumeOrder; loop.orderPosition <= run.song.orderCount; ++loop.orderPosition) {
    RenderOrderEntry(run, static_cast<uint16_t>(run.song.orders[loop.orderPosition] + 1));
  }
  run.timer.UnhookTimer();
  WriteHeader(run.output, s);
  run.window.Close();
  CompensateVolume(run);
  run.timer.UnhookTimer();
  CloseFinishedWav(run);
  ReportFinished(run, false);
}

}  // namespace kmx2
