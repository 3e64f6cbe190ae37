#pragma once
// The sine of a 6-byte real to about 100 bits, with no help from the C
// library: the argument is reduced exactly against 2/pi held to 384 bits,
// and the sine or cosine of the reduced angle summed as a double-double.
// Sin takes it where its double polynomial lies too close to a 40-bit
// midpoint to say on which side the true sine lies.
#include <cstdint>

#include "common/double_double.h"

namespace kmx2::precise_sine {

using double_double::DoubleDouble;

// Bound of the relative error of PreciseSine against the true sine, for
// every 6-byte argument (|x| below 2^127 with 40 significant bits). The
// reduction is exact to 2^-214 of a quarter turn, and no 6-byte argument
// lies closer than 2^-46 of a quarter turn to a multiple of pi/2 (worked out
// from the continued fractions of 2^e x 2/pi), so the reduced angle carries
// a relative error below 2^-160; the series and its double-double
// operations add below 2^-98.
constexpr double kRelativeError = 0x1p-96;

// sin x for a 6-byte value x (any double with at most 40 significant bits
// and magnitude below 2^127; 0 gives 0).
DoubleDouble PreciseSine(double x);

// The 6-byte rounding (to nearest, ties to even) of the double-double v,
// before the range check: exact when v lies within its error bound of a
// value that is no 40-bit midpoint.
double Round40(DoubleDouble v);

// A quicker sine for |x| up to 2^20 (the double polynomial's range, see
// PolynomialSine, and next to the multiples of pi/2 that the polynomial
// leaves out, where the vibratos' quarter turns lie): the reduction in
// double-double, the series' small terms in doubles. False above 2^20. Its error stays below kQuickErrorUlps ulps of
// sine.hi (the rounding of the series' small terms, the reduction's is far
// smaller; the tests measure about a third of an ulp against PreciseSine).
constexpr double kQuickErrorUlps = 1.0;
bool QuickSine(double x, DoubleDouble& sine);

// The true sine of the 6-byte value x rounded to 40 bits, before the range
// check: QuickSine where it lies farther than twice its bound from every
// 40-bit midpoint, else PreciseSine.
double RoundedSine(double x);

}  // namespace kmx2::precise_sine
