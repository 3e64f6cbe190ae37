#pragma once
// The 6-byte real: 1 sign bit, 39 stored mantissa bits below an implied 1 and
// an exponent biased by 129. A Real48 holds a double that always carries such
// a value; every arithmetic result is the exact result rounded once to a 40-bit
// significand, ties to even. The operations are inline: they sit on the
// renderer's per-frame path.
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

// The rounding below needs every double operation to be one IEEE operation on
// doubles: no wider intermediates (x87), no fused or reassociated arithmetic.
static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0,
              "Real48 needs plain IEEE double arithmetic");

namespace kmx2 {

[[noreturn]] void Real48Overflow();        // run-time error 205
[[noreturn]] void Real48DivisionByZero();  // run-time error 200
[[noreturn]] void Real48RangeError();      // run-time error 207

namespace real48_detail {

constexpr double kOverflowLimit = 0x1p127;   // smallest magnitude that does not fit
constexpr double kUnderflowLimit = 0x1p-128;  // smallest magnitude that is not 0

// Rounds a double to 40 significant bits, to nearest, ties to even (Veltkamp
// split: the high part of x with 53 - 13 bits). Exact for every double whose
// magnitude is below 2^1010; the 6-byte range is far inside that.
inline double Round40(double x) {
  const double c = x * 8193.0;
  return c - (c - x);
}

// True when the double d lies exactly halfway between two 40-bit values:
// only then can the double's own rounding have hidden the true direction.
inline bool IsMidpoint(double d) {
  return (std::bit_cast<uint64_t>(d) & 0x1FFFu) == 0x1000u;
}

// Rounds d, the double result of an operation whose exact result is d + err
// (err tiny against d's last bit, only its sign matters), to 40 bits.
double RoundMidpoint(double d, double err);

inline double CheckRange(double r) {
  const double m = std::fabs(r);
  if (!(m < kOverflowLimit)) Real48Overflow();
  if (m < kUnderflowLimit) return 0.0;
  return r;
}

}  // namespace real48_detail

class Real48 {
 public:
  constexpr Real48() = default;
  // Integers of up to 32 bits convert exactly.
  template <std::integral I>
    requires(sizeof(I) <= 4)
  constexpr Real48(I v) : value_(static_cast<double>(v)) {}  // NOLINT: implicit on purpose

  // The 6-byte value nearest to d (constants such as pi, test values).
  static Real48 FromDouble(double d);
  // d must already be a 6-byte value; nothing is rounded.
  static constexpr Real48 FromExact(double d) {
    Real48 r;
    r.value_ = d;
    return r;
  }

  constexpr double value() const { return value_; }

  std::array<uint8_t, 6> Encode() const;
  static Real48 Decode(const uint8_t* bytes);

  friend Real48 operator+(Real48 a, Real48 b) {
    using namespace real48_detail;
    const double s = a.value_ + b.value_;
    double r;
    if (IsMidpoint(s)) [[unlikely]] {
      // TwoSum: the exact error of the double addition.
      const double bb = s - a.value_;
      const double err = (a.value_ - (s - bb)) + (b.value_ - bb);
      r = RoundMidpoint(s, err);
    } else {
      r = Round40(s);
    }
    return FromExact(CheckRange(r));
  }
  friend Real48 operator-(Real48 a, Real48 b) { return a + FromExact(-b.value_); }
  friend Real48 operator*(Real48 a, Real48 b) {
    using namespace real48_detail;
    const double p = a.value_ * b.value_;
    double r;
    if (IsMidpoint(p)) [[unlikely]] {
      r = RoundMidpoint(p, std::fma(a.value_, b.value_, -p));
    } else {
      r = Round40(p);
    }
    return FromExact(CheckRange(r));
  }
  friend Real48 operator/(Real48 a, Real48 b) {
    using namespace real48_detail;
    if (b.value_ == 0.0) Real48DivisionByZero();
    const double q = a.value_ / b.value_;
    double r;
    if (IsMidpoint(q)) [[unlikely]] {
      // a - q*b exactly; its sign (against b's) says on which side a/b lies.
      const double rem = std::fma(-q, b.value_, a.value_);
      r = RoundMidpoint(q, b.value_ < 0 ? -rem : rem);
    } else {
      r = Round40(q);
    }
    return FromExact(CheckRange(r));
  }
  friend constexpr Real48 operator-(Real48 a) { return FromExact(-a.value_); }

  Real48& operator+=(Real48 b) { return *this = *this + b; }
  Real48& operator-=(Real48 b) { return *this = *this - b; }
  Real48& operator*=(Real48 b) { return *this = *this * b; }
  Real48& operator/=(Real48 b) { return *this = *this / b; }

  friend constexpr bool operator==(Real48 a, Real48 b) { return a.value_ == b.value_; }
  friend constexpr auto operator<=>(Real48 a, Real48 b) { return a.value_ <=> b.value_; }

 private:
  double value_ = 0.0;
};

// Toward zero; a value outside the 32-bit range is run-time error 207. The
// range is tested on the real itself, so the conversion below never overflows
// (and needs no library call).
inline int32_t Trunc(Real48 x) {
  const double v = x.value();
  if (!(v > -2147483649.0 && v < 2147483648.0)) [[unlikely]] Real48RangeError();
  return static_cast<int32_t>(v);
}

// To nearest, halves away from zero; outside the 32-bit range: error 207.
inline int32_t Round(Real48 x) {
  const double v = x.value();
  if (!(v > -2147483648.5 && v < 2147483647.5)) [[unlikely]] Real48RangeError();
  int32_t t = static_cast<int32_t>(v);
  const double fraction = v - static_cast<double>(t);  // exact
  if (fraction >= 0.5) ++t;
  else if (fraction <= -0.5) --t;
  return t;
}

// Trunc(x) + 1 when x has a fraction, else Trunc(x) (the ceiling for x >= 0).
// The + 1 is 32-bit arithmetic and wraps like every other integer sum.
inline int32_t RoundUp(Real48 x) {
  const int32_t t = Trunc(x);
  if (x.value() == static_cast<double>(t)) return t;
  return static_cast<int32_t>(static_cast<uint32_t>(t) + 1u);
}

// Sine of an angle in radians: the true sine rounded once to 40 bits, worked
// out by our own code (common/real48_sine), so that no C library's sine
// decides a result.
Real48 Sin(Real48 x);

// The 6-byte value nearest to pi, 3.14159265358830 (constant-initialised, so
// other constants may be built from it).
inline constexpr Real48 kPi = Real48::FromExact(0x1.921fb54442p+1);

}  // namespace kmx2
