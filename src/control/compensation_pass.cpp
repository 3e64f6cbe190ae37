#include "control/compensation_pass.h"

#include "control/run.h"
#include "platform/key_codes.h"
#include "resume/interrupt_menus.h"

namespace kmx2 {

CompensationParts CompensationPartsOf(Run& run) {
  return CompensationParts{run.output, run.blocks, run.settings.Format(), run.settings.interactive, run.console, run.compensation};
}

void CompensateVolume(Run& run) {
  FindLoudestBlock(CompensationPartsOf(run));
  run.console.TextColor(7);
  run.console.TextBackground(0);
  CompensateBlocksFrom(run, 0);
}

void CompensateBlocksFrom(Run& run, int32_t firstBlock) {
  CompensationState& c = run.compensation;
  for (c.compensateIndex = firstBlock; c.compensateIndex <= c.lastCompensated; ++c.compensateIndex) {
    if (const int signal = run.host.PendingSignal()) InterruptCompensationOnSignal(run, signal);
    if (run.console.ReadKeyCode() == kKeyEsc) CompensationMenu(run);
    CompensateBlock(CompensationPartsOf(run), c.compensateIndex);
  }
}

}  // namespace kmx2
