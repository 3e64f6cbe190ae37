#include "control/failure_rescue.h"

#include <unistd.h>

#include <algorithm>

#include "common/byte_order.h"
#include "common/messages.h"
#include "common/program_exit.h"
#include "control/output_target.h"
#include "control/output_texts.h"
#include "control/run.h"
#include "control/state_file.h"
#include "control/stem_render.h"
#include "platform/dos_names.h"
#include "platform/emergency_files.h"

namespace kmx2 {
namespace {

constexpr char kWhere[] = "RescueFiles";

// The header of the whole frames on disk, and nothing behind them: a failed
// write may have left part of a block, or part of a state record.
// Returns false when the file was the run's own new file with nothing in it:
// then it is gone again.
bool FinishPartialWav(Run& run) {
  OutputState& out = run.output;
  DosFile& file = out.wavFile;
  const int32_t size = file.Size(kWhere);
  if (size == 0 && run.rescue.createdByRun) {
    file.Close(kWhere);
    DeleteDosFile(run.rescue.fileName, kWhere);
    return false;
  }
  int32_t onDisk = std::clamp(size - kWavHeaderBytes, 0, std::max(out.dataBytes, 0));
  onDisk -= onDisk % BytesPerFrame(run.settings.Format());
  out.dataBytes = onDisk;
  WriteHeader(out, run.settings.Format());
  if (size > kWavHeaderBytes + onDisk) file.Truncate(kWavHeaderBytes + onDisk, kWhere);
  file.Close(kWhere);
  return true;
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

// The same rescue, prepared for a signal handler (emergency_files.h).
void PrepareEmergency(Run& run) {
  FailureRescue& r = run.rescue;
  const int fd = run.output.wavFile.fd();
  if (r.kind == FailureRescue::Kind::kPartialWav) {
    emergency::WavPlan plan;
    plan.fd = fd;
    FillWavHeader(plan.header, run.settings.Format(), 0);
    plan.bytesPerFrame = BytesPerFrame(run.settings.Format());
    plan.dataBytes = &run.output.dataBytes;
    emergency::PlanWav(plan, ResolveExisting(r.fileName).c_str());
  } else if (r.kind == FailureRescue::Kind::kStateFileToRestore) {
    emergency::StatePlan plan;
    plan.fd = fd;
    std::copy(r.header.begin(), r.header.end(), plan.header);
    plan.record = r.recordBytes.data();
    plan.recordSize = r.recordBytes.size();
    plan.recordOffset = r.recordOffset;
    plan.fileSize = r.fileSize;
    if (r.saved.phase != kRenderPhase) {
      plan.nextBlock = &run.compensation.compensateIndex;
      plan.nextBlockWritten = &run.compensation.writtenThrough;
      plan.nextBlockAt = CompensateIndexOffset(r.saved);
    }
    emergency::PlanStateFile(plan, ResolveExisting(r.fileName).c_str(), ResolveForCreate(r.stateName).c_str());
  } else {
    emergency::PlanNothing();
  }
}

}  // namespace

void GuardPartialWav(Run& run, const std::string& fileName, bool createdByRun) {
  run.rescue.kind = FailureRescue::Kind::kPartialWav;
  run.rescue.fileName = fileName;
  run.rescue.createdByRun = createdByRun;
  PrepareEmergency(run);
}

void GuardStateFile(Run& run, const std::string& fileName) {
  run.rescue.kind = FailureRescue::Kind::kStateFileToRestore;
  run.rescue.fileName = fileName;
  PrepareEmergency(run);
}

void GuardedFileRenamed(Run& run, const std::string& fileName) {
  run.rescue.fileName = fileName;
  run.rescue.createdByRun = false;
  PrepareEmergency(run);
}

// A signal that ends the program at once removes the working file through
// the signals' half-written file (output_target.cpp), not through a plan.
void GuardWorkFile(Run& run, const std::string& fileName) {
  run.rescue.kind = FailureRescue::Kind::kWorkFile;
  run.rescue.fileName = fileName;
  PrepareEmergency(run);
}

void ReleaseGuard(Run& run) {
  run.rescue.kind = FailureRescue::Kind::kNothing;
  emergency::PlanNothing();
}

std::string RescueFilesAfterFailure(Run& run) noexcept {
  FailureRescue& r = run.rescue;
  const FailureRescue::Kind kind = r.kind;
  ReleaseGuard(run);
  // A complete state file (the guard released) keeps the stems as they are.
  if (kind != FailureRescue::Kind::kNothing) {
    RescueStemsAfterFailure(run, kind == FailureRescue::Kind::kStateFileToRestore);
  }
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
      if (!FinishPartialWav(run)) return "";
      return Tr("The samples rendered so far are kept, not normalised, in the WAV file %1.", {r.fileName});
    }
    RestoreStateFile(run);
    // The same command as after an interruption, to be pasted into a shell.
    return Tr("The state file %1 is kept as it was; to continue type: kmx2 /C:%2", {r.stateName, ShellWord(r.stateName)});
  } catch (const ProgramExit&) {
    return "";  // the report of the first failure stands
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace kmx2
