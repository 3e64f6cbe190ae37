#include "control/row_loop.h"

#include <string>

#include "common/messages.h"
#include "control/duration_estimate.h"
#include "control/end_routines.h"
#include "control/interrupt_menus.h"
#include "control/mix_parts_of.h"
#include "control/resume.h"
#include "control/run.h"
#include "control/stem_render.h"
#include "control/status_lines.h"
#include "mixer/block_mixer.h"
#include "mixer/sample_decay.h"
#include "module/pattern_decoder.h"
#include "output/block_writer.h"
#include "platform/key_codes.h"
#include "sequencer/row_interpretation.h"
#include "sequencer/row_timing.h"

namespace kmx2 {

namespace {

void ClearMixBuffers(Run& run) {
  if (run.mixBuffersClear) {
    run.mixBuffersClear = false;
    return;
  }
  run.left.Clear(run.timing.blockLength);
  if (run.settings.stereo) run.right.Clear(run.timing.blockLength);
}

// The note that track t played until this row ends: it may fade out in a
// decay slot; the snapshot is emptied either way.
void HandOverEndedNote(Run& run, int t) {
  const bool wanted = DecayWanted(run.decay.Snapshot(t), run.loop.noteEnded[t], run.settings.decayOn[t - 1],
                                  run.settings.decayLength, run.song);
  if (wanted) StartDecay(run.decay, t, run.settings.decayLength);
  EmptySnapshot(run.decay, t);
}

// Steps 1 to 8 of a track's row: everything before its mixing. Returns
// whether the track is to be mixed in this row.
bool PrepareTrack(Run& run, int t) {
  RowLoopState& loop = run.loop;
  const int trackCount = run.song.trackCount;
  const int patternTracks = run.pattern.patternTracks;
  TrackState& r = run.tracks[t];

  loop.noteEnded[t] = false;
  r.arpeggio = false;
  r.volumeStart = r.volume;
  r.panStart = r.pan;
  r.noteStart = r.note;
  r.stepStart = r.step;
  for (int i = 1; i <= trackCount; ++i) loop.noteEnded[i] = false;

  const VoiceContext context{&run.song, Real48(run.settings.sampleRate), run.settings.rateDiv80,
                             run.timing.blockLength};
  InterpretRow(r, CellAt(run.pattern, t, loop.currentRow), context, loop.noteEnded[t]);

  // Tracks the pattern does not use fall silent at its first row.
  if (patternTracks < trackCount && loop.currentRow == 0) {
    for (int i = patternTracks + 1; i <= trackCount; ++i) {
      loop.noteEnded[i] = true;
      run.tracks[i].sample = 0;
    }
  }

  if (r.noteVibrato == 0) r.noteCentre = r.note;
  if (!r.panVibrato) r.panCentre = r.pan;

  if (loop.currentRow == 0) {
    for (int i = patternTracks + 1; i <= trackCount; ++i) HandOverEndedNote(run, i);
  }
  HandOverEndedNote(run, t);

  // A track with a sample but pitch 0 at both ends (note off, note cut) is
  // not mixed, unless a pan or volume vibrato runs on it.
  return (r.sample != 0 && (r.noteStart != r.note || r.noteStart != Real48(0))) || r.panVibrato ||
         r.volumeVibrato != 0;
}

}  // namespace

void HandOverBlock(Run& run, bool behind) {
  const BlockWriterParts parts{run.output, run.blocks, run.settings.Format(), run.console};
  const int32_t frames = run.timing.blockLength;
  // The blocks on their way to the file go on being written while this one
  // is checked: the check reads only what this thread keeps. A refused
  // block waits for them, so that a failed write is reported first.
  const std::string refusal = BlockRefusal(parts, run.left, run.right, frames);
  if (!refusal.empty()) {
    FinishBlockWrites(run.output);
    AbortWithMessage(run, Tr("Error:"), refusal);
  }
  if (run.stems.On()) {
    // The stems take the mix's factor of the block: it is written here, then they.
    const uint16_t firstEntry = run.output.blockCount;
    WriteBlock(parts, run.left, run.right, frames);
    TakeMixScale(run.stems, run.output.runningPeak, run.blocks.GetFactor(firstEntry), frames);
  } else if (behind) {
    WriteBlockBehind(parts, run.left, run.right, run.mixBuffersClear, frames);
  } else {
    WriteBlock(parts, run.left, run.right, frames);
  }
}

namespace {

// With threads to spare, a block is converted and written while the next
// one is mixed; on the calling thread alone, in turn.
// With stems the block mixer has handed it over already (MixParts::stems).
void WriteMixedBlock(Run& run) {
  if (!run.stems.On()) HandOverBlock(run, /*behind=*/run.mixThreads != 1);
}

// A tick-delay block: no cells, no effects; the tracks play on.
void WriteHeldBlock(Run& run) {
  ClearMixBuffers(run);
  MixBlock(MixPartsOf(run), BlockKind::kTickDelay, run.pattern.patternTracks, {});
  WriteMixedBlock(run);
}

void RenderRow(Run& run) {
  RowLoopState& loop = run.loop;
  const int patternTracks = run.pattern.patternTracks;

  ApplyGlobalCommand(run.tempo, run.pattern, loop.currentRow);
  SetRenderRowLength(run);  // refuses a row longer than the buffers the estimate sized
  ClearMixBuffers(run);

  // Every track is interpreted and handed over first, then all are mixed at
  // once, then their snapshots are taken. That gives the same blocks as doing
  // the three per track in turn: a track's mixing reads and writes only its
  // own record and adds into the buffers, and neither the interpretation nor
  // the hand-over of another track reads what the mixing changes.
  // The status lines show the row with its last track: the tracks of a row
  // are interpreted in a moment, and mixed together after that.
  if (patternTracks > 0) {
    loop.currentTrack = static_cast<uint8_t>(patternTracks);
    WriteStatusLines(run);
  }
  std::array<bool, 33> wanted{};
  for (int t = 1; t <= patternTracks; ++t) {
    loop.currentTrack = static_cast<uint8_t>(t);
    wanted[t] = PrepareTrack(run, t);
  }
  // The tracks and then the fades (MixDecay, which borrows the record of the
  // last track of the loop). The snapshots are taken after both: they read
  // what the tracks' mixing left, which the fades do not touch.
  MixBlock(MixPartsOf(run), BlockKind::kRow, static_cast<uint8_t>(patternTracks), wanted);
  for (int t = 1; t <= patternTracks; ++t) TakeSnapshot(run.decay, run.tracks[t], t);
  WriteMixedBlock(run);

  const uint8_t tickDelay = run.tempo.tickDelay;
  for (int j = 1; j <= (tickDelay >> 4); ++j) WriteHeldBlock(run);
  const int sixteenths = tickDelay & 15;
  if (sixteenths > 0) {
    const int32_t rowLength = run.timing.blockLength;
    run.timing.blockLength = static_cast<int32_t>((int64_t{rowLength} * sixteenths) / 16);
    WriteHeldBlock(run);
    run.timing.blockLength = rowLength;
  }
}

}  // namespace

void RenderOrderEntry(Run& run, uint16_t pattern) {
  RowLoopState& loop = run.loop;
  DecodePattern(run.window, run.song, run.pattern, pattern);
  if (!run.settings.continueMode) loop.resumeRow = 0;
  RestoreBeat(run.pattern, loop.resumeRow);
  loop.escRequested = false;

  // Rows are counted in 32 bits: a pattern without rows renders nothing, and
  // a saved row beyond the last one renders nothing either.
  for (uint32_t row = loop.resumeRow; row < run.pattern.rows; ++row) {
    loop.currentRow = static_cast<uint16_t>(row);
    // The menus save or close the file: every block is written first.
    if (loop.escRequested) {
      FinishBlockWrites(run.output);
      RenderMenu(run);
    }
    // A signal between two rows interrupts the run as Esc and "1" would.
    if (const int signal = run.host.PendingSignal()) {
      FinishBlockWrites(run.output);
      InterruptRenderOnSignal(run, signal);
    }
    if (run.console.ReadKeyCode() == kKeyEsc) loop.escRequested = true;

    RenderRow(run);

    if (run.console.ProgressDue()) ReportRowProgress(run);
  }
  FinishBlockWrites(run.output);
  loop.resumeRow = 0;
}

}  // namespace kmx2
