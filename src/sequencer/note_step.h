#pragma once
// Pitch: a real note number (one unit per equal-tempered semitone) turned into
// a step, the sample frames a track advances per output frame.
#include <array>
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

constexpr int kHighestNote = 108;

// Entry 0 is 0.0; entry k is 2^((k - 25) / 12) rounded to a Real48, so the
// octave entries (0.25 at 1, 0.5 at 13, 1.0 at 25, ... 64.0 at 97) are exact.
const std::array<Real48, kHighestNote + 1>& NoteFactors();

// Sample frames per output frame for the real note number n (0..108) of a
// sample recorded at `frequency`: note 37 plays it at frequency / sampleRate,
// fractional notes interpolate linearly between the neighbouring semitones.
Real48 NoteStep(Real48 note, uint16_t frequency, Real48 sampleRate);

// NoteStep with its first quotient given: base = Real48(frequency) / sampleRate.
// For callers that take many steps of one sample, such as the note vibrato.
Real48 NoteStepFrom(Real48 base, Real48 note);

}  // namespace kmx2
