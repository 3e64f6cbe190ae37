#pragma once
// A finished file normalised below full scale (/PEAK): the compensation
// pass's final scale moved so that the loudest sample of the song lands on
// the level asked for, every block rescaled by it.
#include <cstdint>

#include "output/volume_compensation.h"

namespace kmx2 {

// The loudest level a /PEAK may ask for and the quietest, in tenths of a dB.
constexpr int32_t kLoudestPeakTenths = 0;
constexpr int32_t kQuietestPeakTenths = -200;

// The loudest sample a level allows: Round(full x 10^(dB / 20)), full scale
// being 32767 for 16-bit and 127 for 8-bit samples (the largest value the
// block writer writes in either). -1 dB: 29204 and 113.
int32_t PeakTargetSample(int32_t peakTenths, bool eightBit);

// After FindLoudestBlock, for a level below full scale: minFactor becomes
// the factor that puts the loudest sample on PeakTargetSample, and every
// block (lastCompensated the last one) is rescaled by minFactor / its factor.
void AimAtPeak(const CompensationParts&, int32_t peakTenths);

}  // namespace kmx2
