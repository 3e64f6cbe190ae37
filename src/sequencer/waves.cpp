#include "sequencer/position_advance.h"

namespace kmx2 {

// Placeholder until the note effects land.
Real48 RampWave(Real48) { return Real48(); }
Real48 SquareWave(Real48) { return Real48(); }

}  // namespace kmx2
