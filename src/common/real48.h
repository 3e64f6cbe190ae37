#pragma once
// The 6-byte real: 1 sign bit, 39 stored mantissa bits below an implied 1 and
// an exponent biased by 129. A Real48 holds a double that always carries such
// a value; every arithmetic result is the exact result rounded once to a 40-bit
// significand, ties to even. The operations are inline: they sit on the
// renderer's per-frame path.
#include <array>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>

namespace kmx2 {

[[noreturn]] void Real48Overflow();        // run-time error 205
[[noreturn]] void Real48DivisionByZero();  // run-time error 200
[[noreturn]] void Real48RangeError();      // run-time error 207

namespace real48_detail {

constexpr double kOverflowLimit = 0x1p127;   // smallest magnitude that does not fit
constexpr double kUnderflowLimit = 0x1p-128;  // smallest magnitude that is not 0

// Rounds a double to 40 significant bits, to nearest (Veltkamp split).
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

// Toward zero; a value outside the 32-bit range is run-time error 207.
inline int32_t Trunc(Real48 x) {
  const double t = std::trunc(x.value());
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) Real48RangeError();
  return static_cast<int32_t>(t);
}

// To nearest, halves away from zero; outside the 32-bit range: error 207.
inline int32_t Round(Real48 x) {
  const double t = std::round(x.value());
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) Real48RangeError();
  return static_cast<int32_t>(t);
}

// Trunc(x) + 1 when x has a fraction, else Trunc(x).
inline int32_t RoundUp(Real48 x) {
  const int32_t t = Trunc(x);
  return x.value() != static_cast<double>(t) ? t + 1 : t;
}

// Sine of an angle in radians, rounded once to 40 bits.
Real48 Sin(Real48 x);

// The 6-byte value nearest to pi.
extern const Real48 kPi;

}  // namespace kmx2
