#include "common/real48.h"

#include <cstring>

#include "common/program_exit.h"

namespace kmx2 {

void Real48Overflow() { RaiseRuntimeError(205, "Real48"); }
void Real48DivisionByZero() { RaiseRuntimeError(200, "Real48"); }
void Real48RangeError() { RaiseRuntimeError(207, "Real48"); }

namespace real48_detail {

double RoundMidpoint(double d, double err) {
  // d is exactly halfway between two 40-bit neighbours: the even one (to
  // which a true tie goes) and the other one, 2|d| - even (both exact).
  const double magnitude = std::fabs(d);
  const double even = Round40(magnitude);
  const double e = d < 0 ? -err : err;  // error in the direction of |d|
  double m = even;
  if (e != 0) {
    const double other = 2 * magnitude - even;
    m = e > 0 ? std::fmax(even, other) : std::fmin(even, other);
  }
  return d < 0 ? -m : m;
}

}  // namespace real48_detail

Real48 Real48::FromDouble(double d) {
  return FromExact(real48_detail::CheckRange(real48_detail::Round40(d)));
}

std::array<uint8_t, 6> Real48::Encode() const {
  std::array<uint8_t, 6> out{};
  if (value_ == 0.0) return out;
  int exp2 = 0;
  const double frac = std::frexp(std::fabs(value_), &exp2);  // [0.5, 1)
  // value = 2^(e - 129) * (1 + m / 2^39), so e = exp2 - 1 + 129.
  const uint64_t mant = static_cast<uint64_t>(std::ldexp(frac, 40)) & ((uint64_t{1} << 39) - 1);
  out[0] = static_cast<uint8_t>(exp2 + 128);
  for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<uint8_t>(mant >> (8 * i));
  if (value_ < 0) out[5] |= 0x80;
  return out;
}

Real48 Real48::Decode(const uint8_t* bytes) {
  if (bytes[0] == 0) return Real48();
  uint64_t mant = 0;
  for (int i = 0; i < 5; ++i) mant |= static_cast<uint64_t>(bytes[1 + i]) << (8 * i);
  const bool negative = (mant >> 39) & 1;
  mant &= (uint64_t{1} << 39) - 1;
  const double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(mant), -39), bytes[0] - 129);
  return FromExact(negative ? -v : v);
}

}  // namespace kmx2
