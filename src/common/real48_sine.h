#pragma once
// The sine of 6-byte reals, one (Sin) or many at once (SinMany), each the
// true sine rounded once to 40 bits.
//
// A double polynomial of our own gives a double within kPolynomialError
// ulps of the true sine. Where that double lies farther than kFastSineSlack
// ulps from every 40-bit midpoint, the true sine lies on its side of every
// midpoint, and rounding the double is rounding the true sine. Every other
// argument (a polynomial too close to a midpoint, an argument outside the
// range the polynomial's reduction is exact for, or next to a multiple of
// pi/2) takes the sine to about 100 bits (common/precise_sine), whose
// rounding is the true sine's unless the true sine lies within that
// precision of a midpoint. SinMany takes the same polynomial and the same
// test lane by lane, so its lanes are Sin's.
#include <cstdint>

#include "common/real48.h"
#include "common/wide_vectors.h"

namespace kmx2 {

// out[k] := Sin(x[k]) for 0 <= k < n; out may be x itself. The forms are
// those of `tier`, which the machine must have (the machine's by default).
void SinMany(const Real48* x, Real48* out, int n, InstructionTier tier = MachineTier());

namespace real48_sine {

// The reduction x - k x pi/2 uses pi/2 in three parts, the first two short
// enough that k times them is exact for |k| < 2^21: arguments up to 2^20.
constexpr double kFastArgumentLimit = 0x1p20;
// Below this size (with k != 0) the reduced argument's rounding is no longer
// small against itself; such arguments (next to a multiple of pi/2) go to Sin.
constexpr double kLeastReducedArgument = 0x1p-20;
// Bound of the polynomial's error against the true sine, in ulps of the
// double result (about 1 from the reduced argument, 1 from the evaluation;
// the tests measure it).
constexpr uint64_t kPolynomialError = 4;
// A polynomial double this many ulps or fewer from a 40-bit midpoint is not
// trusted: above the polynomial's bound, with room to spare.
constexpr uint64_t kFastSineSlack = 16;
static_assert(kFastSineSlack > kPolynomialError);

// The polynomial's double sine of x; false when x lies outside the range
// where its error bound holds.
bool PolynomialSine(double x, double& sine);

// The two ways SinMany may take: plain double code, and four lanes at a
// time with AVX2 (only on a machine that has it).
void SinManyPortable(const Real48* x, Real48* out, int n);
void SinManyWide(const Real48* x, Real48* out, int n);

}  // namespace real48_sine
}  // namespace kmx2
