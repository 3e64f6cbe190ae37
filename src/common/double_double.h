#pragma once
// Double-double arithmetic: a value carried as the unevaluated sum of two
// doubles, about 106 significant bits. Each operation carries the exact
// rounding error of its double operation in the low part (TwoSum; Dekker's
// product of the Veltkamp halves, exact for magnitudes far from overflow and
// underflow), so no library function takes part.

#define KMX2_DD_INLINE __attribute__((always_inline)) inline

namespace kmx2::double_double {

// hi + lo, |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

KMX2_DD_INLINE DoubleDouble QuickTwoSum(double a, double b) {  // |a| >= |b| or a = 0
  const double s = a + b;
  return {s, b - (s - a)};
}
KMX2_DD_INLINE DoubleDouble TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}
KMX2_DD_INLINE DoubleDouble Add(DoubleDouble a, DoubleDouble b) {
  DoubleDouble s = TwoSum(a.hi, b.hi);
  const DoubleDouble t = TwoSum(a.lo, b.lo);
  s = QuickTwoSum(s.hi, s.lo + t.hi);
  return QuickTwoSum(s.hi, s.lo + t.lo);
}
KMX2_DD_INLINE DoubleDouble Split(double a) {  // 26 and 27 significant bits
  const double c = a * 134217729.0;  // 2^27 + 1
  const double high = c - (c - a);
  return {high, a - high};
}
KMX2_DD_INLINE double ProductError(double a, double b, double p) {
  const DoubleDouble x = Split(a), y = Split(b);
  return ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
}
KMX2_DD_INLINE DoubleDouble Mul(DoubleDouble a, DoubleDouble b) {
  const double p = a.hi * b.hi;
  const double e = ProductError(a.hi, b.hi, p) + (a.hi * b.lo + a.lo * b.hi);
  return QuickTwoSum(p, e);
}
KMX2_DD_INLINE DoubleDouble Negated(DoubleDouble a) { return {-a.hi, -a.lo}; }


}  // namespace kmx2::double_double
