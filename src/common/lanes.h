#pragma once
// Lanes<N>: N doubles worked on at once, on the vector registers of the
// instruction tier the including code is compiled for where the processor
// has them (N = 2 an SSE2 register, 4 an AVX2 register, the latter only on
// the AVX2 tiers; common/lanes_registers.h), else N doubles one after the
// other (one lane, or every lane on a processor without SSE2). A fast form
// written once over Lanes<N> serves every width; its width is a template
// parameter. Mask<N> holds one truth value per lane, Whole<N> the 32-bit
// truncations of N lanes. Every operation is the IEEE operation of each
// lane, so each width gives the same values: the forms below, lane by lane,
// are what the register forms do.
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/byte_order.h"
#include "common/real48.h"
#include "common/wide_vectors.h"

#if defined(__SSE2__)
#define KMX2_LANE_REGISTERS 1
#else
#define KMX2_LANE_REGISTERS 0
#endif

namespace kmx2 {
KMX2_TIER_BEGIN
namespace lanes {

// The widest lanes of this tier.
constexpr int kWidest = KMX2_TIER_AVX2 ? 4 : 2;

template <int N>
struct Lanes {
  double v[N];
};
// All ones in a true lane, all zeros in a false one (in the registers).
template <int N>
struct Mask {
  bool v[N];
};
// The lanes truncated to 32-bit integers.
template <int N>
struct Whole {
  int32_t v[N];
};

// Lanes held in a vector register (the forms of common/lanes_registers.h).
template <int N>
constexpr bool kInRegister = KMX2_LANE_REGISTERS && (N == 2 || (N == 4 && KMX2_TIER_AVX2));

// The lanes of r set to f(0), ..., f(N - 1): the plain form of an operation.
template <class R, int N = sizeof(R::v) / sizeof(R::v[0]), class F>
inline R EachLane(F&& f) {
  static_assert(!kInRegister<N>, "a register form is missing");
  R r;
  for (int k = 0; k < N; ++k) r.v[k] = f(k);
  return r;
}

// ---------------------------------------------------------------------------
// Moving lanes in and out.

template <int N>
inline Lanes<N> Broadcast(double x) {
  return EachLane<Lanes<N>>([&](int) { return x; });
}
template <int N>
inline Lanes<N> Load(const double* p) {
  return EachLane<Lanes<N>>([&](int k) { return p[k]; });
}
template <int N>
inline void Store(double* p, Lanes<N> x) {
  static_assert(!kInRegister<N>, "a register form is missing");
  for (int k = 0; k < N; ++k) p[k] = x.v[k];
}
// p[0], p[-1], ..., p[-(N - 1)]: a table read downward.
template <int N>
inline Lanes<N> LoadDownward(const double* p) {
  return EachLane<Lanes<N>>([&](int k) { return p[-k]; });
}
// N 16-bit signed integers stored low byte first at p, as doubles.
template <int N>
inline Lanes<N> LoadInt16s(const uint8_t* p) {
  return EachLane<Lanes<N>>([&](int k) { return static_cast<double>(LoadI16(p + 2 * k)); });
}
// N signed bytes at p, as doubles.
template <int N>
inline Lanes<N> LoadInt8s(const uint8_t* p) {
  return EachLane<Lanes<N>>([&](int k) { return static_cast<double>(static_cast<int8_t>(p[k])); });
}
// Pairs side by side, (a0, b0, a1, b1, ...): the firsts and the seconds of
// N of them.
template <int N>
inline void LoadPairs(const double* p, Lanes<N>& firsts, Lanes<N>& seconds) {
  firsts = EachLane<Lanes<N>>([&](int k) { return p[2 * k]; });
  seconds = EachLane<Lanes<N>>([&](int k) { return p[2 * k + 1]; });
}
// Lanes of the values given, the first in lane 0.
template <class... Values>
inline Lanes<sizeof...(Values)> Of(Values... x) {
  static_assert(!kInRegister<sizeof...(Values)>, "a register form is missing");
  return {{static_cast<double>(x)...}};
}
// The pair at c[k] (c[k][0], c[k][1]) in lane k of the firsts and the seconds.
template <int N>
inline void LoadPairsAt(const double* const (&c)[N], Lanes<N>& firsts, Lanes<N>& seconds) {
  firsts = EachLane<Lanes<N>>([&](int k) { return c[k][0]; });
  seconds = EachLane<Lanes<N>>([&](int k) { return c[k][1]; });
}
// The places table + (at_k - base) of a table's entries (every at_k - base
// inside it).
template <int N>
inline void PlacesAt(const double* table, Whole<N> at, int32_t base, const double* (&places)[N]) {
  static_assert(!kInRegister<N>, "a register form is missing");
  for (int k = 0; k < N; ++k) places[k] = table + (at.v[k] - base);
}
// table[at_k] in lane k (every at_k inside the table).
template <int N>
inline Lanes<N> TableAt(const double* table, Whole<N> at) {
  return EachLane<Lanes<N>>([&](int k) { return table[at.v[k]]; });
}
// True when every lane holds the value of lane 0, which goes to `first`.
template <int N>
inline bool AllAsFirst(Whole<N> x, int32_t& first) {
  static_assert(!kInRegister<N>, "a register form is missing");
  first = x.v[0];
  for (int k = 1; k < N; ++k) {
    if (x.v[k] != first) return false;
  }
  return true;
}
template <int N>
inline Mask<N> NoLanes() {
  return EachLane<Mask<N>>([](int) { return false; });
}
// The truncations added to sums[0 .. N - 1], wrapping as 32-bit sums do.
template <int N>
inline void AddWrapped(int32_t* sums, Whole<N> values) {
  static_assert(!kInRegister<N>, "a register form is missing");
  for (int k = 0; k < N; ++k) {
    sums[k] = static_cast<int32_t>(static_cast<uint32_t>(sums[k]) + static_cast<uint32_t>(values.v[k]));
  }
}

// The first lane and the last.
template <int N>
inline double Lane0(Lanes<N> x) {
  return x.v[0];
}
template <int N>
inline double LastLane(Lanes<N> x) {
  return x.v[N - 1];
}

// Lanes moved up by K, lane k taking lane k - K, +0 in the first K.
template <int K, int N>
inline Lanes<N> ShiftUp(Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int k) { return k < K ? 0.0 : x.v[k - K]; });
}
// The last lane in every lane.
template <int N>
inline Lanes<N> SpreadLast(Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int) { return x.v[N - 1]; });
}

// ---------------------------------------------------------------------------
// Arithmetic, lane by lane.

template <int N>
inline Lanes<N> operator+(Lanes<N> a, Lanes<N> b) {
  return EachLane<Lanes<N>>([&](int k) { return a.v[k] + b.v[k]; });
}
template <int N>
inline Lanes<N> operator-(Lanes<N> a, Lanes<N> b) {
  return EachLane<Lanes<N>>([&](int k) { return a.v[k] - b.v[k]; });
}
template <int N>
inline Lanes<N> operator*(Lanes<N> a, Lanes<N> b) {
  return EachLane<Lanes<N>>([&](int k) { return a.v[k] * b.v[k]; });
}
// As minpd: b unless a < b (so b where they are equal, -0 and +0, or
// either is not a number).
template <int N>
inline Lanes<N> Min(Lanes<N> a, Lanes<N> b) {
  return EachLane<Lanes<N>>([&](int k) { return a.v[k] < b.v[k] ? a.v[k] : b.v[k]; });
}
// As maxpd: b unless a > b.
template <int N>
inline Lanes<N> Max(Lanes<N> a, Lanes<N> b) {
  return EachLane<Lanes<N>>([&](int k) { return a.v[k] > b.v[k] ? a.v[k] : b.v[k]; });
}
// |x|, the sign bit cleared.
template <int N>
inline Lanes<N> Magnitude(Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int k) { return std::fabs(x.v[k]); });
}
// x with its sign bit flipped where `sign` has it (x times +1 or -1).
template <int N>
inline Lanes<N> FlipSign(Lanes<N> x, Lanes<N> sign) {
  return EachLane<Lanes<N>>([&](int k) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x.v[k]) ^ std::bit_cast<uint64_t>(sign.v[k]));
  });
}
// x toward zero to a whole number, for |x| < 2^31.
template <int N>
inline Lanes<N> TruncateWhole(Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int k) { return static_cast<double>(static_cast<int32_t>(x.v[k])); });
}
// x to the nearest whole number, ties to even, for |x| < 2^31 (in the
// default rounding).
template <int N>
inline Lanes<N> NearestWhole(Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int k) { return std::nearbyint(x.v[k]); });
}
// The 32-bit truncations (each lane below 2^31 in magnitude).
template <int N>
inline Whole<N> Truncate(Lanes<N> x) {
  return EachLane<Whole<N>>([&](int k) { return static_cast<int32_t>(x.v[k]); });
}

// ---------------------------------------------------------------------------
// Comparisons (each named after the one instruction it is; an unordered lane
// is false in Less, Greater and Equal, true in the Not forms).

template <int N>
inline Mask<N> Less(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] < b.v[k]; });
}
template <int N>
inline Mask<N> Greater(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] > b.v[k]; });
}
template <int N>
inline Mask<N> Equal(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] == b.v[k]; });
}
template <int N>
inline Mask<N> NotEqual(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] != b.v[k]; });
}
template <int N>
inline Mask<N> NotLess(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return !(a.v[k] < b.v[k]); });
}
template <int N>
inline Mask<N> NotGreaterEqual(Lanes<N> a, Lanes<N> b) {
  return EachLane<Mask<N>>([&](int k) { return !(a.v[k] >= b.v[k]); });
}

template <int N>
inline Mask<N> operator|(Mask<N> a, Mask<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] || b.v[k]; });
}
template <int N>
inline Mask<N> operator&(Mask<N> a, Mask<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] && b.v[k]; });
}
// The lanes of a that are not in b.
template <int N>
inline Mask<N> AndNot(Mask<N> a, Mask<N> b) {
  return EachLane<Mask<N>>([&](int k) { return a.v[k] && !b.v[k]; });
}
// Bit k set for a true lane k.
template <int N>
inline int LaneBits(Mask<N> m) {
  static_assert(!kInRegister<N>, "a register form is missing");
  int bits = 0;
  for (int k = 0; k < N; ++k) bits |= m.v[k] ? 1 << k : 0;
  return bits;
}
// True when every lane of a has the bits of b's.
template <int N>
inline bool SameBits(Lanes<N> a, Lanes<N> b) {
  static_assert(!kInRegister<N>, "a register form is missing");
  bool same = true;
  for (int k = 0; k < N; ++k) same = same && std::bit_cast<uint64_t>(a.v[k]) == std::bit_cast<uint64_t>(b.v[k]);
  return same;
}
// Lanes of `yes` where m is true, of `no` elsewhere.
template <int N>
inline Lanes<N> Select(Mask<N> m, Lanes<N> yes, Lanes<N> no) {
  return EachLane<Lanes<N>>([&](int k) { return m.v[k] ? yes.v[k] : no.v[k]; });
}
// x in the true lanes, +0 in the others.
template <int N>
inline Lanes<N> KeepWhere(Mask<N> m, Lanes<N> x) {
  return EachLane<Lanes<N>>([&](int k) { return m.v[k] ? x.v[k] : 0.0; });
}

// The lanes whose double lies exactly halfway between two 6-byte values
// (IsMidpoint): only there can the double's own rounding have hidden the
// side of the exact result.
template <int N>
inline Mask<N> Midpoints(Lanes<N> d) {
  return EachLane<Mask<N>>([&](int k) { return real48_detail::IsMidpoint(d.v[k]); });
}

}  // namespace lanes
KMX2_TIER_END
}  // namespace kmx2

#if KMX2_LANE_REGISTERS
#include "common/lanes_registers.h"
#endif

namespace kmx2 {
KMX2_TIER_BEGIN
namespace lanes {

// ---------------------------------------------------------------------------
// Forms made of the operations above, the same for every width.

template <int N>
inline Lanes<N> Zero() {
  return Broadcast<N>(0.0);
}
// A table of 6-byte reals read and written as their doubles.
static_assert(sizeof(Real48) == sizeof(double), "a 6-byte real is its double");
template <int N>
inline Lanes<N> Load(const Real48* p) {
  return Load<N>(reinterpret_cast<const double*>(p));
}
template <int N>
inline void Store(Real48* p, Lanes<N> x) {
  Store<N>(reinterpret_cast<double*>(p), x);
}
template <int N>
inline Lanes<N> operator+(Lanes<N> a, double b) {
  return a + Broadcast<N>(b);
}
template <int N>
inline Lanes<N> operator*(Lanes<N> a, double b) {
  return a * Broadcast<N>(b);
}
template <int N>
inline Lanes<N> operator-(double a, Lanes<N> b) {
  return Broadcast<N>(a) - b;
}
template <int N>
inline Mask<N> NotZero(Lanes<N> x) {
  return NotEqual(x, Zero<N>());
}
template <int N>
inline Mask<N>& operator|=(Mask<N>& a, Mask<N> b) {
  return a = a | b;
}
template <int N>
inline bool Any(Mask<N> m) {
  return LaneBits(m) != 0;
}

// ---------------------------------------------------------------------------
// The 6-byte real's roundings and the tests of its fast forms.

// Each lane rounded to 40 significant bits (Round40).
template <int N>
inline Lanes<N> Round40(Lanes<N> x) {
  const Lanes<N> c = x * 8193.0;
  return c - (c - x);
}

// The exact error of the double sum s = a + b (TwoSum).
template <int N>
inline Lanes<N> SumError(Lanes<N> a, Lanes<N> b, Lanes<N> s) {
  const Lanes<N> bb = s - a;
  return (a - (s - bb)) + (b - bb);
}

// The lanes where the double product p = a x b is exact: the fused
// multiply-add gives its error where the tier has it, else the lanes whose
// error is 0 by Dekker's product (the split of each factor at 2^27 + 1).
template <int N>
inline Mask<N> ExactProducts(Lanes<N> a, Lanes<N> b, Lanes<N> p) {
#if KMX2_TIER_FMA
  if constexpr (N == 4) return Equal(FusedError(a, b, p), Zero<4>());
#endif
  const auto split = [](Lanes<N> x, Lanes<N>& high, Lanes<N>& low) {
    const Lanes<N> c = x * 134217729.0;
    high = c - (c - x);
    low = x - high;
  };
  Lanes<N> ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const Lanes<N> error = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
  return Equal(error, Zero<N>());
}

// The one way out of a lanes form: when any lane is unsure, every lane k
// of the group is done by plain(k), the plain operators, and true is
// returned (the group's lanes results then stand for nothing).
template <int N, class Plain>
inline bool PlainWhereUnsure(Mask<N> unsure, Plain&& plain) {
  if (!Any(unsure)) [[likely]] return false;
  for (int k = 0; k < N; ++k) plain(k);
  return true;
}

}  // namespace lanes
KMX2_TIER_END
}  // namespace kmx2
