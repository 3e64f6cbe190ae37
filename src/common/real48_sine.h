#pragma once
// The sine of many 6-byte reals at once, each exactly what Sin gives.
//
// Sin rounds the library's double sine to 40 bits (or, next to a 40-bit
// midpoint, the long double sine). Here a polynomial of our own gives a
// double within kPolynomialError ulps of the true sine; the library's sine
// lies within kLibrarySineError ulps of it. Where the polynomial's double is
// farther than kFastSineSlack ulps from every 40-bit midpoint, the library's
// double lies on the same side of every midpoint and farther from it than
// Sin's own slack, so both round to the same 40-bit value. Every other
// argument (a polynomial too close to a midpoint, an argument outside the
// range the reduction is exact for) goes to Sin itself.
#include <cstdint>

#include "common/real48.h"

namespace kmx2 {

// out[k] := Sin(x[k]) for 0 <= k < n; out may be x itself.
void SinMany(const Real48* x, Real48* out, int n);

namespace real48_sine {

// The reduction x - k x pi/2 uses pi/2 in three parts, the first two short
// enough that k times them is exact for |k| < 2^21: arguments up to 2^20.
constexpr double kFastArgumentLimit = 0x1p20;
// Below this size (with k != 0) the reduced argument's rounding is no longer
// small against itself; such arguments (next to a multiple of pi/2) go to Sin.
constexpr double kLeastReducedArgument = 0x1p-20;
// Bound of the polynomial's error against the true sine, in ulps of the
// double result (about 1 from the reduced argument, 1 from the evaluation).
constexpr uint64_t kPolynomialError = 4;
// Bound of the library's double sine against the true sine, in ulps (the
// C library documents 1 ulp for its double sine on x86-64; the tests check
// the batch against Sin itself on millions of arguments).
constexpr uint64_t kLibrarySineError = 1;
// Sin's own slack around a midpoint (kSineSlack there).
constexpr uint64_t kSinMidpointSlack = 4;
// A polynomial double this many ulps or fewer from a 40-bit midpoint is not
// trusted; above the sum of the three bounds, with room to spare.
constexpr uint64_t kFastSineSlack = 16;
static_assert(kFastSineSlack > kPolynomialError + kLibrarySineError + kSinMidpointSlack);

// The polynomial's double sine of x; false when x lies outside the range
// where its error bound holds.
bool PolynomialSine(double x, double& sine);

// The two ways SinMany may take: plain double code, and four lanes at a
// time with AVX2 (only when WideSineAvailable(): the AVX2 forms run).
void SinManyPortable(const Real48* x, Real48* out, int n);
bool WideSineAvailable();
void SinManyWide(const Real48* x, Real48* out, int n);

}  // namespace real48_sine
}  // namespace kmx2
