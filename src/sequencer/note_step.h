#pragma once
#include <array>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

// 2^((k - 25) / 12) for k = 1..108, entry 0 = 0.0.
const std::array<Real48, 109>& NoteFactors();

// Sample frames per output frame for the real note number n (0..108).
Real48 NoteStep(Real48 note, uint16_t frequency, Real48 sampleRate);

}  // namespace kmx2
