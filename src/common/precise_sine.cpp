#include "common/precise_sine.h"

#include <bit>
#include <cmath>

#include "common/real48.h"
#include "common/real48_sine_quad.h"

namespace kmx2::precise_sine {
namespace {

using namespace double_double;

// 2/pi in binary, bits 1 to 384 after the point, most significant first.
constexpr uint64_t kTwoOverPiBits[6] = {0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041,
                                    0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0, 0x06492EEA09D1921C};
constexpr int kWindowWords = 4;  // the bits of 2/pi that matter for one argument
constexpr int kProductWords = kWindowWords + 1;
constexpr int kProductBits = 64 * kProductWords;

// pi/2 to 2^-110 of itself.
constexpr DoubleDouble kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

// (-1)^n / (2n + 1)! and (-1)^n / (2n)!, n = 1..15, each the exact rational
// rounded to a double-double: for |r| <= pi/4 the terms left out stay below
// 2^-117 of the result.
constexpr int kTerms = 15;
constexpr DoubleDouble kSineTerms[kTerms] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57}, {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73}, {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},  {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97}, {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112}, {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130}, {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149}, {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167}};
constexpr DoubleDouble kCosineTerms[kTerms] = {
    {-0x1p-1, 0.0}, {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65}, {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76}, {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92}, {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107}, {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124}, {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143}, {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162}};

// 2^e for -1022 <= e <= 1023, from its bits.
double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

// sin r and cos r for |r| <= pi/4 (a little more does no harm), by Horner's
// rule in z = r^2: r + r z S(z) and 1 + z C(z). Each term of the rule moves
// the sum's share of the result down by z over the next two factors of the
// factorial (2^-4 and less for z <= pi^2/16), so the terms from
// kPlainTerms on are below 2^-46 of the result together and need only
// double precision (their rounding stays below 2^-97 of the result): they
// go in plain doubles, the others in double-doubles.
constexpr int kPlainTerms = 7;
template <const DoubleDouble (&kTerms_)[kTerms]>
DoubleDouble Series(DoubleDouble z) {
  double tail = kTerms_[kTerms - 1].hi;
  for (int n = kTerms - 2; n >= kPlainTerms; --n) tail = kTerms_[n].hi + tail * z.hi;
  DoubleDouble t{tail, 0.0};
  for (int n = kPlainTerms - 1; n >= 0; --n) t = Add(kTerms_[n], Mul(t, z));
  return t;
}
DoubleDouble SineOfReduced(DoubleDouble r, DoubleDouble z) { return Add(r, Mul(Mul(r, z), Series<kSineTerms>(z))); }
DoubleDouble CosineOfReduced(DoubleDouble z) { return Add(DoubleDouble{1.0, 0.0}, Mul(z, Series<kCosineTerms>(z))); }

// A multi-word unsigned number, most significant word first.
struct Product {
  uint64_t words[kProductWords] = {};

  // Word i counted from the least significant (0 beyond either end).
  uint64_t Word(int i) const { return i >= 0 && i < kProductWords ? words[kProductWords - 1 - i] : 0; }
  bool Bit(int b) const { return b >= 0 && ((Word(b / 64) >> (b % 64)) & 1u) != 0; }
  // The 64 bits from bit b upwards (bits below 0 read as 0).
  uint64_t Bits64(int b) const {
    if (b < 0) return b <= -64 ? 0 : Word(0) << -b;
    const int i = b / 64, shift = b % 64;
    return shift == 0 ? Word(i) : (Word(i) >> shift) | (Word(i + 1) << (64 - shift));
  }
  int HighestBit() const {
    for (int w = 0; w < kProductWords; ++w) {
      if (words[w] != 0) return 64 * (kProductWords - w) - 1 - std::countl_zero(words[w]);
    }
    return -1;
  }
  // Clears bit b and everything above it.
  void KeepBelow(int b) {
    for (int i = b < 0 ? 0 : b / 64; i < kProductWords; ++i) {
      uint64_t& w = words[kProductWords - 1 - i];
      const int from = b - 64 * i;  // the word's first bit to clear
      w = from <= 0 ? 0 : from >= 64 ? w : w & ((uint64_t{1} << from) - 1);
    }
  }
  // 2^b - this, for this below 2^b.
  void ComplementTo(int b) {
    uint64_t borrow = 0;
    for (int w = kProductWords - 1; w >= 0; --w) {
      const uint64_t v = words[w];
      words[w] = 0 - v - borrow;
      borrow = (v != 0 || borrow != 0) ? 1 : 0;
    }
    KeepBelow(b);  // what the subtraction from 0 left above bit b
  }
};

// The value m x 2^scale of this number as a double-double: its top 128
// bits, the first 53 in hi.
DoubleDouble ToDoubleDouble(const Product& p, int scale) {
  const int lead = p.HighestBit();
  if (lead < 0) return {0.0, 0.0};
  const uint64_t high = p.Bits64(lead - 63);
  const uint64_t low = p.Bits64(lead - 127);
  const int unit = lead - 127 + scale;  // weight of low's last bit
  const double hi = static_cast<double>(high & ~uint64_t{0x7FF}) * PowerOfTwo(unit + 64);
  const double lo = (static_cast<double>(high & 0x7FF) * 0x1p64 + static_cast<double>(low)) * PowerOfTwo(unit);
  return QuickTwoSum(hi, lo);
}

// x = q pi/2 + r with |r| <= pi/4, for x > 0 of 40 significant bits: r in
// radians and q mod 4.
DoubleDouble Reduce(double x, int& quadrant) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const int e = static_cast<int>(bits >> 52) - 1023;
  // x = m 2^shift with m a 40-bit integer.
  const uint64_t m = ((bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52)) >> 13;
  const int shift = e - 39;
  // x 2/pi = m 2^shift sum of bit i of 2/pi x 2^-i: the bits with
  // shift - i >= 2 add multiples of 4, which change neither the quarter turn
  // nor the angle; the window starts at the first bit that counts.
  const int first = shift >= 2 ? shift - 1 : 1;
  const int offset = first - 1, word = offset / 64, bit = offset % 64;
  uint64_t window[kWindowWords];
  for (int k = 0; k < kWindowWords; ++k) {
    window[k] = kTwoOverPiBits[word + k] << bit;
    if (bit != 0) window[k] |= kTwoOverPiBits[word + k + 1] >> (64 - bit);
  }
  Product p;
  unsigned __int128 carry = 0;
  for (int k = kWindowWords - 1; k >= 0; --k) {
    const unsigned __int128 t = static_cast<unsigned __int128>(m) * window[k] + carry;
    p.words[k + 1] = static_cast<uint64_t>(t);
    carry = t >> 64;
  }
  p.words[0] = static_cast<uint64_t>(carry);
  // x 2/pi = p 2^-fractionBits, to within 2^-214 (the window's last bit
  // times m).
  const int fractionBits = first + 64 * kWindowWords - 1 - shift;
  quadrant = (p.Bit(fractionBits) ? 1 : 0) + (p.Bit(fractionBits + 1) ? 2 : 0);
  p.KeepBelow(fractionBits);
  bool below = false;
  if (p.Bit(fractionBits - 1)) {  // half a quarter turn or more: from the next one down
    p.ComplementTo(fractionBits);
    below = true;
    quadrant = (quadrant + 1) & 3;
  }
  const DoubleDouble r = Mul(ToDoubleDouble(p, -fractionBits), kHalfPi);
  return below ? Negated(r) : r;
}

}  // namespace

DoubleDouble PreciseSine(double x) {
  if (x == 0.0) return {x, 0.0};
  int quadrant = 0;
  const DoubleDouble r = Reduce(std::fabs(x), quadrant);
  const DoubleDouble z = Mul(r, r);
  DoubleDouble v = (quadrant & 1) != 0 ? CosineOfReduced(z) : SineOfReduced(r, z);
  if ((quadrant & 2) != 0) v = Negated(v);
  return x < 0 ? Negated(v) : v;
}

namespace {

using real48_sine::kHalfPi1;
using real48_sine::kHalfPi2;
using real48_sine::kHalfPi3;

// x - k pi/2 for the k nearest x 2/pi, and k mod 4; false for |x| above
// kFastArgumentLimit. x - k kHalfPi1 and k kHalfPi2 are exact (see
// PolynomialSine), the rest is summed with its errors. What pi/2 lacks
// beyond its three parts (2^-122 of it) times k, and the last rounding,
// stay below 2^-101; no 6-byte x comes closer than 2^-45 to a nonzero
// multiple of pi/2 (see kRelativeError), so the reduced angle is good to
// 2^-56 of itself even there.
bool QuickReduce(double x, DoubleDouble& r, int& quadrant) {
  using namespace real48_sine;
  if (!(std::fabs(x) <= kFastArgumentLimit)) return false;
  const double shifted = x * kTwoOverPi + kRoundingShift;
  const double k = shifted - kRoundingShift;
  const DoubleDouble first = TwoSum(x - k * kHalfPi1, -(k * kHalfPi2));
  const double third = k * kHalfPi3;
  const DoubleDouble second = TwoSum(first.hi, -third);
  r = QuickTwoSum(second.hi, (first.lo + second.lo) + ProductError(k, kHalfPi3, third));
  quadrant = static_cast<int>(std::bit_cast<uint64_t>(shifted) & 3u);
  return true;
}

// How far v lies from the nearest 40-bit midpoint, in ulps of v.hi.
double UlpsFromMidpoint(DoubleDouble v) {
  const int64_t low = static_cast<int64_t>(std::bit_cast<uint64_t>(v.hi) & 0x1FFFu) - 0x1000;
  const double ulp = std::bit_cast<double>((std::bit_cast<uint64_t>(std::fabs(v.hi)) >> 52) << 52) * 0x1p-52;
  return std::fabs(static_cast<double>(low) + (v.hi < 0 ? -v.lo : v.lo) / ulp);
}

}  // namespace

bool QuickSine(double x, DoubleDouble& sine) {
  using namespace real48_sine;
  DoubleDouble r;
  int quadrant = 0;
  if (!QuickReduce(x, r, quadrant)) return false;
  const double z = r.hi * r.hi;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  DoubleDouble v;
  if ((quadrant & 1) == 0) {
    // sin(rh + rl) = rh + (rh z S(z) + rl cos rh): the second term is below
    // 0.11 of the first, so its rounding is small against the result.
    const double s = ((kSine[0] + kSine[1] * z) + z2 * (kSine[2] + kSine[3] * z)) +
                     z4 * ((kSine[4] + kSine[5] * z) + z2 * (kSine[6] + kSine[7] * z));
    v = QuickTwoSum(r.hi, (r.hi * z) * s + r.lo * (1.0 - 0.5 * z));
  } else {
    // cos(rh + rl) = (1 - z/2) + (z^2 C(z) - rl sin rh), with z/2 and its
    // own error exact.
    const DoubleDouble square{z, ProductError(r.hi, r.hi, z)};
    const DoubleDouble head = TwoSum(1.0, -0.5 * square.hi);
    const double c = ((kCosine[1] + kCosine[2] * z) + z2 * (kCosine[3] + kCosine[4] * z)) +
                     z4 * ((kCosine[5] + kCosine[6] * z) + z2 * kCosine[7]);
    v = QuickTwoSum(head.hi, head.lo + ((z2 * c - 0.5 * square.lo) - r.lo * r.hi));
  }
  sine = (quadrant & 2) != 0 ? Negated(v) : v;
  return true;
}

double RoundedSine(double x) {
  DoubleDouble v;
  if (QuickSine(x, v) && UlpsFromMidpoint(v) > 2 * kQuickErrorUlps) return real48_detail::Round40(v.hi);
  return Round40(PreciseSine(x));
}

double Round40(DoubleDouble v) {
  using namespace real48_detail;
  // v.hi is the double nearest v; it lies on the same side of every 40-bit
  // midpoint as v unless it is one (they are doubles), and there v.lo says.
  return IsMidpoint(v.hi) ? RoundMidpoint(v.hi, v.lo) : real48_detail::Round40(v.hi);
}

}  // namespace kmx2::precise_sine
