#include "sequencer/note_step.h"

namespace kmx2 {

// Placeholder until note steps land.
const std::array<Real48, 109>& NoteFactors() {
  static const std::array<Real48, 109> table{};
  return table;
}
Real48 NoteStep(Real48, uint16_t, Real48) { return Real48(); }

}  // namespace kmx2
