/*
 * Copies the live state of a run into a SavedState, with one capture for the render and one for
 * the compensation pass. Both fill the shared fields through one helper, then add what their own
 * phase needs to go on. The values are taken as they stand, so counts and data size must be up to
 * date before the call.
 */
#include "control/state_capture.h"

#include "control/output_target.h"
#include "control/run.h"

namespace kmx2 {
namespace {

// The fields both phases store: the names, the estimate's results and the
// output format.
void CaptureCommonFields(const Run& run, SavedState& s) {
  s.moduleName = run.settings.moduleName;
  s.targetName = run.settings.targetName;
  s.largestBlock = run.timing.largestBlock;
  s.estimatedBlocks = run.timing.estimatedBlocks;
  s.totalSeconds = run.timing.totalSeconds;
  s.stereo = run.settings.stereo;
  s.sampleRate = run.settings.sampleRate;
  s.eightBit = run.settings.eightBit;
  s.format = run.settings.outputFormat;
  s.quality = run.settings.quality;
  // A WAV render leaves the title empty; the other formats use one when they are encoded.
  if (s.format != OutputFormat::kWav) s.title = TitleOf(run);
  s.peakTenths = run.settings.levels.peakTenths;
  s.silenced = run.settings.levels.Silenced();
  s.album = run.settings.levels.album;
  s.albumSongs = run.settings.levels.albumSongs;
  s.stemsGiven = run.settings.levels.stemsGiven;
  s.noMix = run.settings.levels.noMix;
  // The sounded flag has to travel along: a resumed run computes just the later blocks, yet the
  // flag decides at delivery whether the stem's file stays.
  for (const StemFile& stem : run.stems.files) s.stems.push_back({stem.track, stem.sounded, stem.name, stem.workName});
}

}  // namespace

SavedState CaptureRenderState(Run& run) {
  SavedState s;
  s.phase = kRenderPhase;
  CaptureCommonFields(run, s);
  s.runningPeak = run.output.runningPeak;
  s.orderPosition = run.loop.orderPosition;
  s.currentRow = run.loop.currentRow;
  s.blockLength = run.timing.blockLength;
  s.decay = run.decay;
  s.tracks = run.tracks;
  s.secondsDone = run.output.secondsDone;
  s.elapsedSeconds = Real48(run.timer.ElapsedSeconds());
  s.dataBytes = run.output.dataBytes;
  // Only the entries of finished blocks are kept: a count of 3 stores indexes 0 to 2 of both
  // tables.
  const uint16_t count = run.output.blockCount;
  s.lengths.assign(run.blocks.lengths.begin(), run.blocks.lengths.begin() + count);
  s.factors.assign(run.blocks.factors.begin(), run.blocks.factors.begin() + count);
  s.interpolationOn = run.settings.interpolationOn;
  s.decayOn = run.settings.decayOn;
  s.decayTime = run.settings.decayTime;
  s.rateDiv80 = run.settings.rateDiv80;
  s.tickMode = run.tempo.tickMode;
  s.ticks = run.tempo.ticks;
  s.bpm = run.tempo.bpm;
  return s;
}

SavedState CaptureCompensationState(Run& run) {
  SavedState s;
  s.phase = kCompensationPhase;
  CaptureCommonFields(run, s);
  s.secondsDone = run.output.secondsDone;
  s.elapsedSeconds = Real48(run.timer.ElapsedSeconds());
  s.dataBytes = run.output.dataBytes;
  s.minFactor = run.compensation.minFactor;
  s.lastCompensated = run.compensation.lastCompensated;
  s.compensateIndex = run.compensation.compensateIndex;
  // lastCompensated is an index, so 4 stores the five entries 0 to 4, while -1 stores none and
  // leaves both lists empty.
  const int count = run.compensation.lastCompensated + 1;
  if (count > 0) {
    s.lengths.assign(run.blocks.lengths.begin(), run.blocks.lengths.begin() + count);
    s.factors.assign(run.blocks.factors.begin(), run.blocks.factors.begin() + count);
  }
  return s;
}

}  // namespace kmx2
