#include "resume/failure_rescue.h"

#include <unistd.h>

#include <algorithm>

#include "common/byte_order.h"
#include "common/program_exit.h"
#include "control/output_target.h"
#include "control/output_texts.h"
#include "control/run.h"
#include "platform/dos_names.h"
#include "resume/state_file.h"

namespace kmx2 {
namespace {

constexpr char kWhere[] = "RescueFiles";

// The header of the whole frames on disk, and nothing behind them: a failed
// write may have left part of a block, or part of a state record.
void FinishPartialWav(Run& run) {
  OutputState& out = run.output;
  DosFile& file = out.wavFile;
  const int32_t size = file.Size(kWhere);
  int32_t onDisk = std::clamp(size - kWavHeaderBytes, 0, std::max(out.dataBytes, 0));
  onDisk -= onDisk % BytesPerFrame(run.settings.Format());
  out.dataBytes = onDisk;
  WriteHeader(out, run.settings.Format());
  if (size > kWavHeaderBytes + onDisk) file.Truncate(kWavHeaderBytes + onDisk, kWhere);
  file.Close(kWhere);
}

// Where a phase-1 record keeps the next block to rescale: behind the tag,
// the version, the phase, the two names and 38 bytes of values.
size_t CompensateIndexOffset(const SavedState& s) {
  return sizeof kStateRecordTag + 2 + 1 + (1 + s.moduleName.size()) + (1 + s.targetName.size()) + 38;
}

void RestoreStateFile(Run& run) {
  FailureRescue& r = run.rescue;
  DosFile& file = run.output.wavFile;
  std::vector<uint8_t> record = r.recordBytes;
  if (r.saved.phase != kRenderPhase) {
    // The pass goes on where it failed: the blocks before are rescaled already.
    const size_t at = CompensateIndexOffset(r.saved);
    const auto next = static_cast<uint16_t>(run.compensation.compensateIndex);
    if (at + 2 <= record.size()) StoreU16(record.data() + at, next);
  }
  file.Seek(r.recordOffset, kWhere);
  file.Write(record.data(), record.size(), kWhere);
  if (file.Size(kWhere) > r.fileSize) file.Truncate(r.fileSize, kWhere);
  file.Seek(0, kWhere);
  file.Write(r.header.data(), r.header.size(), kWhere);
  if (!SameHostFile(r.fileName, r.stateName)) MoveDosFile(file, r.fileName, r.stateName, kWhere);
  file.Close(kWhere);
}

}  // namespace

void GuardPartialWav(Run& run, const std::string& fileName) {
  run.rescue.kind = FailureRescue::Kind::kPartialWav;
  run.rescue.fileName = fileName;
}

void GuardStateFile(Run& run, const std::string& fileName) {
  run.rescue.kind = FailureRescue::Kind::kStateFileToRestore;
  run.rescue.fileName = fileName;
}

void GuardWorkFile(Run& run, const std::string& fileName) {
  run.rescue.kind = FailureRescue::Kind::kWorkFile;
  run.rescue.fileName = fileName;
}

void ReleaseGuard(Run& run) { run.rescue.kind = FailureRescue::Kind::kNothing; }

std::string RescueFilesAfterFailure(Run& run) noexcept {
  FailureRescue& r = run.rescue;
  const FailureRescue::Kind kind = r.kind;
  r.kind = FailureRescue::Kind::kNothing;
  if (kind == FailureRescue::Kind::kWorkFile) {
    try {
      if (run.output.wavFile.IsOpen()) run.output.wavFile.Close(kWhere);
    } catch (...) {
    }
    const std::string host = ResolveExisting(r.fileName);
    if (!host.empty()) ::unlink(host.c_str());
    RemoveOutputLeftovers(run);
    return WorkFileRemovedText(run.settings.targetName);
  }
  if (kind == FailureRescue::Kind::kNothing || !run.output.wavFile.IsOpen()) return "";
  try {
    if (kind == FailureRescue::Kind::kPartialWav) {
      FinishPartialWav(run);
      return "The samples rendered so far are kept, not normalised, in the WAV file " + r.fileName + ".";
    }
    RestoreStateFile(run);
    // The same command as after an interruption, to be pasted into a shell.
    return "The state file " + r.stateName + " is kept as it was; to continue type: kmx2 /C:" + ShellWord(r.stateName);
  } catch (const ProgramExit&) {
    return "";  // the report of the first failure stands
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace kmx2
