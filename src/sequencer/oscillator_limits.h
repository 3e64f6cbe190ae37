#pragma once
// The bounds inside which an oscillator (the note, volume and pan vibratos)
// is worked out many frames ahead. Every effect sets one up far inside them;
// only a damaged state file takes one outside, and such a one is taken frame
// by frame, meeting its run-time errors where the frames meet them.
#include <cmath>

#include "common/real48.h"

namespace kmx2::oscillator_limits {

// Phases from 0 below kPhase, moved by steps below kPhaseStep, stay far
// below the 32-bit range of Trunc (the waves take a phase's whole cycles).
constexpr double kPhase = 0x1p30;
constexpr double kPhaseStep = 0x1p10;
// Depths and centres below kSwing in magnitude keep the products and sums
// of the levels and notes far from overflow.
constexpr double kSwing = 0x1p20;

inline bool Below(Real48 x, double limit) { return std::fabs(x.value()) < limit; }

// Phase, phase step and depth of an oscillator within the bounds.
inline bool WithinLimits(Real48 phase, Real48 phaseStep, Real48 depth) {
  return Below(phase, kPhase) && Below(phaseStep, kPhaseStep) && Below(depth, kSwing);
}

}  // namespace kmx2::oscillator_limits
