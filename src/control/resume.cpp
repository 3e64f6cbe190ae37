#include "control/resume.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/byte_order.h"
#include "common/dos_name_text.h"
#include "common/messages.h"
#include "console/status_screen.h"
#include "control/album_scale.h"
#include "control/command_line.h"
#include "control/compensation_pass.h"
#include "control/duration_estimate.h"
#include "control/end_routines.h"
#include "control/failure_rescue.h"
#include "control/finish_line.h"
#include "control/interrupt_menus.h"
#include "control/module_load.h"
#include "control/output_target.h"
#include "control/render_driver.h"
#include "control/run.h"
#include "control/state_file.h"
#include "control/stem_render.h"
#include "module/pattern_decoder.h"
#include "platform/dos_names.h"
#include "resume/own_output.h"
#include "resume/state_record.h"
#include "sequencer/effect_codes.h"

namespace kmx2 {
namespace {

// A refused state file: beep, the box (or the plain message in batch mode),
// the file closed, "KMX2 aborted.". Nothing has been renamed yet.
[[noreturn]] void RefuseStateFile(Run& run, DosFile& file, const std::string& text) {
  ReportRefusal(run, Tr("Error:"), text);
  file.Close("CloseStateFile");
  Abort(run);
}

// Reads and checks the state file named by stateName, which stays open as
// the WAV file to be and is left as it was. Its header and everything from
// the record on are kept, so that a resumed render that fails can put the
// state file back. Returns the record's offset.
int32_t ReadStateFile(Run& run, SavedState& saved) {
  const std::string quoted = "\"" + run.settings.stateName + "\"";
  DosFile& file = run.output.wavFile;
  file.Open(run.settings.stateName, DosFile::Mode::kReadWrite, "OpenStateFile");
  // Held for the whole resumed run, under both names: a second resume of
  // the same file is refused.
  if (!file.TryLock()) {
    file.Close("CloseStateFile");
    RefuseFileInUse(run, run.settings.stateName);
  }

  FailureRescue& keep = run.rescue;
  uint8_t* head = keep.header.data();
  file.Read(head, 4, "ReadStateFile");
  if (std::memcmp(head, kStateFileTag, sizeof kStateFileTag) != 0) {
    RefuseStateFile(run, file, Tr("%1 is not a valid KMX - file!", {quoted}));
  }
  file.Read(head + 4, 4, "ReadStateFile");
  const int32_t recordOffset = LoadI32(head + 4);
  const int32_t fileSize = file.Size("ReadStateFile");
  // An offset outside the file cannot lead to a record.
  if (recordOffset < kWavHeaderBytes || recordOffset > fileSize - static_cast<int32_t>(sizeof kStateRecordTag)) {
    RefuseStateFile(run, file, Tr("%1 Error in KMX - file!", {quoted}));
  }
  file.Read(head + 8, kWavHeaderBytes - 8, "ReadStateFile");
  file.Seek(recordOffset, "ReadStateFile");
  std::vector<uint8_t>& record = keep.recordBytes;
  record.resize(std::min<size_t>(static_cast<size_t>(fileSize - recordOffset), kMaxStateRecordBytes));
  file.Read(record.data(), record.size(), "ReadStateFile");
  keep.recordOffset = recordOffset;
  keep.fileSize = fileSize;
  keep.stateName = run.settings.stateName;

  switch (DecodeStateRecord(record.data(), record.size(), saved, run.settings.stateName)) {
    case RecordVerdict::kSound:
      break;
    case RecordVerdict::kWrongVersion:
      RefuseStateFile(run, file, Tr("%1 Incorrect KMX - Version!", {quoted}));
    case RecordVerdict::kNoRecordTag:
    case RecordVerdict::kDamaged:
      RefuseStateFile(run, file, Tr("%1 Error in KMX - file!", {quoted}));
  }
  // The samples end exactly where the record begins.
  if (int64_t{kWavHeaderBytes} + saved.dataBytes != recordOffset) {  // wide: any stored count
    RefuseStateFile(run, file, Tr("%1 Error in KMX - file!", {quoted}));
  }
  keep.saved = saved;
  return recordOffset;
}

// Neither from the root ("/", "\\") nor with a drive prefix ("D:").
bool IsRelativeName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  const bool drivePrefix = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  return !drivePrefix;
}

// The saved names are relative to the folder the interrupted run was started
// in: the current folder, or, when the module is not found there, the state
// file's own folder (where a default state name was made). The WAV file then
// comes back in that folder too.
void FindSavedNames(Run& run) {
  Settings& s = run.settings;
  if (!IsRelativeName(s.moduleName) || FileExists(s.moduleName)) return;
  const std::string folder = SplitName(s.stateName).directory;
  if (folder.empty() || !FileExists(folder + s.moduleName)) return;
  s.moduleName = folder + s.moduleName;
  if (IsRelativeName(s.targetName) && s.targetName != kStandardOutputName) s.targetName = folder + s.targetName;
  RefuseOverlongName(run, s.moduleName);
  RefuseOverlongName(run, s.targetName);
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
  // The levels of the interrupted run, not the resuming command line's.
  const bool ownScale = run.settings.levels.ownScale;
  run.settings.levels = LevelOptions{};
  run.settings.levels.peakTenths = saved.peakTenths;
  run.settings.levels.muted = saved.silenced;
  run.settings.levels.album = saved.album;
  run.settings.levels.albumSongs = saved.albumSongs;
  run.settings.levels.ownScale = ownScale;
  run.settings.levels.stemsGiven = saved.stemsGiven;
  run.settings.levels.noMix = saved.noMix;
  for (const SavedStem& stem : saved.stems) run.settings.levels.stemTracks[static_cast<size_t>(stem.track - 1)] = true;
}

[[noreturn]] void RefuseOtherModule(Run& run) {
  const Settings& s = run.settings;
  ReportRefusal(run, Tr("Error:"), Tr("\"%1\" is not the module \"%2\" was made from!", {s.moduleName, s.stateName}));
  Abort(run);
}

// The module must be the one the state file was made from: its estimate
// gives the saved results, at the saved sample rate. And the saved position
// must be one the render reaches, with the tempo the estimate has there and
// no more blocks written than the rows before it take: else the render would
// stop later for a row too long or too many blocks.
void CheckStateAgainstModule(Run& run, const SavedState& saved) {
  const Settings& s = run.settings;
  const std::string damaged = Tr("%1 Error in KMX - file!", {"\"" + s.stateName + "\""});
  if (saved.orderPosition > run.song.orderCount) {
    ReportRefusal(run, Tr("Error:"), damaged);
    Abort(run);
  }
  RestoreOutputFormat(run, saved);
  AllocatePatternBuffers(run.song, run.pattern);
  EstimatePoint point;
  point.order = saved.orderPosition;
  point.row = saved.currentRow;
  EstimateDuration(run, &point);
  const RowTiming& t = run.timing;
  if (t.largestBlock != saved.largestBlock || t.estimatedBlocks != saved.estimatedBlocks ||
      !(t.totalSeconds == saved.totalSeconds)) {
    RefuseOtherModule(run);
  }
  const Tempo& found = point.tempo;
  if (!point.reached || found.tickMode != saved.tickMode || found.ticks != saved.ticks || found.bpm != saved.bpm ||
      saved.lengths.size() > static_cast<size_t>(point.blocksBefore)) {
    ReportRefusal(run, Tr("Error:"), damaged);
    Abort(run);
  }
}

// A phase-1 record is held to its module as well: the estimate at the saved
// rate gives its saved results. The pass itself needs no module.
void CheckCompensationAgainstModule(Run& run, const SavedState& saved) {
  RestoreOutputFormat(run, saved);
  AllocatePatternBuffers(run.song, run.pattern);
  EstimateDuration(run);
  run.window.Close();
  const RowTiming& t = run.timing;
  if (t.largestBlock != saved.largestBlock || t.estimatedBlocks != saved.estimatedBlocks ||
      !(t.totalSeconds == saved.totalSeconds)) {
    RefuseOtherModule(run);
  }
}

// The file a state file turns back into is a file this program writes (or
// standard output): a record that names anything else (a script, say) is no
// record of ours.
bool IsOutputName(const std::string& name) {
  if (KindOfTarget(name) == TargetKind::kStandardOutput) return true;
  std::string extension = SplitName(name).extension;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* own : kOutputExtensions) {
    if (extension == own) return true;
  }
  return false;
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

  AllocateBlockBuffer(run.output, run.settings.Format(), saved.largestBlock);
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
  AllocateBlockBuffer(run.output, run.settings.Format(), saved.largestBlock);
}

void RestoreBeat(PatternBuffer& pattern, uint16_t resumeRow) {
  const uint32_t rows = std::min<uint32_t>({resumeRow, pattern.rows, static_cast<uint32_t>(kMaxRows)});
  for (uint32_t row = 0; row < rows; ++row) {
    const GlobalEntry& entry = pattern.globalTrack[row];
    if (entry.command == static_cast<uint8_t>(GlobalCommand::kSetBeat)) pattern.beat = entry.parameter;
  }
}

void ResumeCompensation(Run& run, int32_t firstBlock) { CompensateBlocksFrom(run, firstBlock); }

void ResumeRun(Run& run) {
  Settings& s = run.settings;
  if (!s.continueMode) return;
  s.stateName = NameOnDisk(s.moduleName);  // also the name it is put back under

  SavedState saved;
  const int32_t recordOffset = ReadStateFile(run, saved);
  s.moduleName = saved.moduleName;
  s.targetName = saved.targetName;
  if (!IsOutputName(s.targetName)) {
    ReportRefusal(run, Tr("Error:"), Tr("%1 Error in KMX - file!", {"\"" + s.stateName + "\""}));
    Abort(run);
  }
  // The format the interrupted run was to end in, with its quality and title.
  s.outputFormat = saved.format;
  s.quality = saved.quality;
  run.target.title = saved.title;
  FindSavedNames(run);
  s.moduleName = NameOnDisk(s.moduleName);
  if (!FileExists(s.moduleName)) AbortFileNotFound(run, s.moduleName);
  // Everything that can refuse the run happens before the rename: the
  // module is loaded and estimated here, so that the state file can be
  // checked against it.
  LoadModule(run, s.moduleName);
  if (saved.phase == kRenderPhase) {
    CheckStateAgainstModule(run, saved);
    RestoreRenderState(run, saved);
  } else {
    CheckCompensationAgainstModule(run, saved);
  }

  // What the saved format cannot take is refused before anything changes.
  RestoreOutputFormat(run, saved);
  CheckAlbumPartAlone(run);
  PlanOutput(run);
  // With /NOMIX the target is never written: no name to ask for.
  if (run.target.kind == TargetKind::kFile && !s.levels.noMix) {
    if (s.outputFormat == OutputFormat::kWav) {
      ChooseFreeName(run, s.targetName, Tr("Filename (.WAV):"), ".wav", s.stateName, /*ask=*/true);
    } else {
      ChooseFreeName(run, s.targetName, Tr("Filename (%1):", {FormatExtension(s.outputFormat)}),
                     FormatExtension(s.outputFormat), s.stateName, /*ask=*/true);
    }
    PlanOutput(run);  // the working file beside the target's final name
  }
  // The dataBytes the stems are cut to: restored here for either phase.
  run.output.dataBytes = saved.dataBytes;
  ReopenStemFiles(run, saved);
  // The free-space check may refuse the run too: made before the rename, a
  // refusal leaves the state file under the name the user knows.
  if (saved.phase == kRenderPhase) CheckFreeSpace(run);
  run.startSeconds = run.host.MonotonicSeconds();  // the questions are behind
  // From here on a failure puts the state file back as it was (see
  // failure_rescue.h), until the samples before the record begin to change.
  DosFile& wav = run.output.wavFile;
  // Restored before the guard: until the pass rescales a block, a failure
  // puts back the very block number the file holds.
  if (saved.phase != kRenderPhase) RestoreCompensationState(run, saved);
  GuardStateFile(run, s.stateName);
  const std::string& wavName = run.target.workName;
  if (!SameHostFile(s.stateName, wavName)) {
    MoveDosFile(wav, s.stateName, wavName, "RenameStateFile");
    GuardedFileRenamed(run, wavName);
  }

  if (saved.phase != kRenderPhase) {
    if (s.levels.album) ResumeAlbumScale(run);
    run.timer.HookTimer();
    ResumeCompensation(run, saved.compensateIndex);
    run.timer.UnhookTimer();
    WriteHeader(run.output, s.Format());  // "RIFF" again over "KMXD"
    CloseFinishedWav(run);
    DeliverAndReport(run, false);
    return;
  }

  // The first new block overwrites the old record, which begins where the
  // samples end.
  wav.Seek(recordOffset, "SeekWavFile");
  ShowStatusScreen(run.console, s.moduleName, s.targetName, run.song, run.output.freeBytes);
  run.timer.HookTimer();
  RowLoopState& loop = run.loop;
  for (loop.orderPosition = loop.resumeOrder; loop.orderPosition <= run.song.orderCount; ++loop.orderPosition) {
    RenderOrderEntry(run, static_cast<uint16_t>(run.song.orders[loop.orderPosition] + 1));
  }
  run.timer.UnhookTimer();
  WriteHeader(run.output, s.Format());
  WriteStemHeadersOfRun(run);
  // Every row is on disk: the pass rescales the samples before the old
  // record, so a failure now keeps the finished WAV file instead.
  GuardOutput(run);
  run.window.Close();
  CompensateVolume(run);
  run.timer.UnhookTimer();
  CloseFinishedWav(run);
  DeliverAndReport(run, false);
}

}  // namespace kmx2
