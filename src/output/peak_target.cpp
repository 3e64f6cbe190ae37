#include "output/peak_target.h"

#include <cmath>

#include "output/sample_scaling.h"

namespace kmx2 {

int32_t PeakTargetSample(int32_t peakTenths, bool eightBit) {
  const double full = eightBit ? 127.0 : 32767.0;
  return static_cast<int32_t>(std::lround(full * std::pow(10.0, peakTenths / 200.0)));
}

void AimAtPeak(const CompensationParts& p, int32_t peakTenths) {
  CompensationState& c = p.compensation;
  const uint16_t count = p.output.blockCount;
  if (peakTenths >= 0 || count == 0) return;
  const int32_t target = PeakTargetSample(peakTenths, p.format.eightBit);
  // The loudest sample as the writer put it, at the song's final factor:
  // below loud + 1 before Trunc. In 8-bit the 16-bit value divided by 256.
  const int32_t loud16 = ScaleTruncExact(p.output.runningPeak, c.minFactor);
  const Real48 loud = p.format.eightBit ? Real48(loud16 / 256) : Real48(loud16);
  const Real48 above = p.format.eightBit ? Real48(loud16 + 1) / Real48(256) : Real48(loud16 + 1);
  if (!(loud > Real48(0))) return;
  // The scale s must take the loudest sample to the target, loud x s >=
  // target, and keep every other one below target + 1, which an earlier
  // block's sample (below `above` at the final factor, before the Trunc of
  // its own) could reach with above x s >= target + 1. The middle of the
  // two bounds leaves a margin on both sides far beyond the rounding of the
  // products.
  const Real48 lowest = Real48(target) / loud;
  const Real48 highest = Real48(target + 1) / above;
  const Real48 scale = (lowest + highest) / Real48(2);
  c.minFactor = c.minFactor * scale;
  c.lastCompensated = static_cast<int32_t>(count) - 1;
}

}  // namespace kmx2
