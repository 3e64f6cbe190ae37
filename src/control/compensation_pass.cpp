#include "control/compensation_pass.h"

#include <algorithm>

#include "control/album_scale.h"
#include "control/interrupt_menus.h"
#include "control/run.h"
#include "output/compensation_pieces.h"
#include "output/peak_target.h"
#include "platform/key_codes.h"

namespace kmx2 {

CompensationParts CompensationPartsOf(Run& run) {
  return CompensationParts{run.output,  run.blocks,       run.settings.Format(),
                           run.settings.interactive, run.console, run.compensation,
                           run.stems.On() ? &run.stems : nullptr};
}

void CompensateVolume(Run& run) {
  FindLoudestBlock(CompensationPartsOf(run));
  if (run.settings.levels.peakTenths != 0) AimAtPeak(CompensationPartsOf(run), run.settings.levels.peakTenths);
  if (run.settings.levels.album) TakeAlbumScale(run);
  run.console.TextColor(7);
  run.console.TextBackground(0);
  CompensateBlocksFrom(run, 0);
}

void CompensateBlocksFrom(Run& run, int32_t firstBlock) {
  CompensationState& c = run.compensation;
  // The blocks are read, rescaled and written back many at a time, on
  // threads of their own; before a menu or a state file every block so far
  // is written back.
  CompensationPieces pieces(CompensationPartsOf(run), firstBlock, CompensationThreads());
  for (int32_t block = firstBlock; block <= c.lastCompensated; ++block) {
    if (const int signal = run.host.PendingSignal()) {
      pieces.WriteBack();
      InterruptCompensationOnSignal(run, signal);
    }
    if (run.console.ReadKeyCode() == kKeyEsc) {
      pieces.WriteBack();
      CompensationMenu(run);
    }
    pieces.Compensate(block);
  }
  pieces.WriteBack();
  c.compensateIndex = std::max(firstBlock, c.lastCompensated + 1);
}

}  // namespace kmx2
