#pragma once
// Lanes<N>: N doubles worked on at once, on the vector registers of the
// instruction tier the including code is compiled for (N = 1 a plain double,
// 2 an SSE2 register, 4 an AVX2 register, the latter only on the AVX2
// tiers). A fast form written once over Lanes<N> serves every width; its
// width is a template parameter. Mask<N> holds one truth value per lane,
// Whole<N> the 32-bit truncations of N lanes. Every operation is the IEEE
// operation of each lane, so each width gives the same values.
#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

#include "common/real48.h"
#include "common/wide_vectors.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace lanes {

// The widest lanes of this tier.
constexpr int kWidest = KMX2_TIER_AVX2 ? 4 : 2;

template <int N>
struct Lanes;
template <>
struct Lanes<1> {
  double v;
};
template <>
struct Lanes<2> {
  __m128d v;
};
template <>
struct Lanes<4> {
  __m256d v;
};

// All ones in a true lane, all zeros in a false one (a bool for one lane).
template <int N>
struct Mask;
template <>
struct Mask<1> {
  bool v;
};
template <>
struct Mask<2> {
  __m128d v;
};
template <>
struct Mask<4> {
  __m256d v;
};

// The lanes truncated to 32-bit integers (in the low lanes of a register).
template <int N>
struct Whole;
template <>
struct Whole<1> {
  int32_t v;
};
template <>
struct Whole<2> {
  __m128i v;
};
template <>
struct Whole<4> {
  __m128i v;
};

// ---------------------------------------------------------------------------
// Moving lanes in and out.

template <int N>
inline Lanes<N> Broadcast(double x) {
  if constexpr (N == 1) return {x};
  else if constexpr (N == 2) return {_mm_set1_pd(x)};
  else return {_mm256_set1_pd(x)};
}
template <int N>
inline Lanes<N> Zero() {
  return Broadcast<N>(0.0);
}
template <int N>
inline Lanes<N> Load(const double* p) {
  if constexpr (N == 1) return {*p};
  else if constexpr (N == 2) return {_mm_loadu_pd(p)};
  else return {_mm256_loadu_pd(p)};
}
template <int N>
inline void Store(double* p, Lanes<N> x) {
  if constexpr (N == 1) *p = x.v;
  else if constexpr (N == 2) _mm_storeu_pd(p, x.v);
  else _mm256_storeu_pd(p, x.v);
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
// p[0], p[-1], ..., p[-(N - 1)]: a table read downward.
template <int N>
inline Lanes<N> LoadDownward(const double* p) {
  if constexpr (N == 1) return {*p};
  else if constexpr (N == 2) return {_mm_set_pd(p[-1], p[0])};
  else return {_mm256_permute4x64_pd(_mm256_loadu_pd(p - 3), 0x1B)};
}

// Pairs side by side, (a0, b0, a1, b1, ...): the firsts and the seconds of
// N of them.
template <int N>
inline void LoadPairs(const double* p, Lanes<N>& firsts, Lanes<N>& seconds) {
  if constexpr (N == 1) {
    firsts.v = p[0];
    seconds.v = p[1];
  } else if constexpr (N == 2) {
    const __m128d p0 = _mm_loadu_pd(p);
    const __m128d p1 = _mm_loadu_pd(p + 2);
    firsts.v = _mm_unpacklo_pd(p0, p1);
    seconds.v = _mm_unpackhi_pd(p0, p1);
  } else {
    // Pairs 0, 1 and 2, 3 in two registers; the lanes put back in order.
    const __m256d p01 = _mm256_loadu_pd(p);
    const __m256d p23 = _mm256_loadu_pd(p + 4);
    firsts.v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(p01, p23), 0xD8);
    seconds.v = _mm256_permute4x64_pd(_mm256_unpackhi_pd(p01, p23), 0xD8);
  }
}

// The first lane and the last.
template <int N>
inline double Lane0(Lanes<N> x) {
  if constexpr (N == 1) return x.v;
  else if constexpr (N == 2) return _mm_cvtsd_f64(x.v);
  else return _mm256_cvtsd_f64(x.v);
}
template <int N>
inline double LastLane(Lanes<N> x) {
  if constexpr (N == 1) {
    return x.v;
  } else if constexpr (N == 2) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v));
  } else {
    const __m128d high = _mm256_extractf128_pd(x.v, 1);
    return _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
  }
}

// ---------------------------------------------------------------------------
// Arithmetic, lane by lane.

template <int N>
inline Lanes<N> operator+(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v + b.v};
  else if constexpr (N == 2) return {_mm_add_pd(a.v, b.v)};
  else return {_mm256_add_pd(a.v, b.v)};
}
template <int N>
inline Lanes<N> operator-(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v - b.v};
  else if constexpr (N == 2) return {_mm_sub_pd(a.v, b.v)};
  else return {_mm256_sub_pd(a.v, b.v)};
}
template <int N>
inline Lanes<N> operator*(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v * b.v};
  else if constexpr (N == 2) return {_mm_mul_pd(a.v, b.v)};
  else return {_mm256_mul_pd(a.v, b.v)};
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
inline Lanes<N> Min(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {b.v < a.v ? b.v : a.v};  // as minpd: b unless a < b
  else if constexpr (N == 2) return {_mm_min_pd(a.v, b.v)};
  else return {_mm256_min_pd(a.v, b.v)};
}
template <int N>
inline Lanes<N> Max(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v > b.v ? a.v : b.v};  // as maxpd: b unless a > b
  else if constexpr (N == 2) return {_mm_max_pd(a.v, b.v)};
  else return {_mm256_max_pd(a.v, b.v)};
}
// |x|, the sign bit cleared.
template <int N>
inline Lanes<N> Magnitude(Lanes<N> x) {
  if constexpr (N == 1) return {std::fabs(x.v)};
  else if constexpr (N == 2) return {_mm_and_pd(x.v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)))};
  else return {_mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)))};
}
// x with its sign bit flipped where `sign` has it (x times +1 or -1).
template <int N>
inline Lanes<N> FlipSign(Lanes<N> x, Lanes<N> sign) {
  if constexpr (N == 1) return {std::bit_cast<double>(std::bit_cast<uint64_t>(x.v) ^ std::bit_cast<uint64_t>(sign.v))};
  else if constexpr (N == 2) return {_mm_xor_pd(x.v, sign.v)};
  else return {_mm256_xor_pd(x.v, sign.v)};
}
// x toward zero to a whole number, for |x| < 2^31 (the SSE2 form converts).
template <int N>
inline Lanes<N> TruncateWhole(Lanes<N> x) {
  if constexpr (N == 1) return {static_cast<double>(static_cast<int32_t>(x.v))};
  else if constexpr (N == 2) return {_mm_cvtepi32_pd(_mm_cvttpd_epi32(x.v))};
  else return {_mm256_round_pd(x.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
}
// x to the nearest whole number, ties to even, for |x| < 2^31 (the SSE2
// form converts, in the default rounding).
template <int N>
inline Lanes<N> NearestWhole(Lanes<N> x) {
  if constexpr (N == 1) return {std::nearbyint(x.v)};
  else if constexpr (N == 2) return {_mm_cvtepi32_pd(_mm_cvtpd_epi32(x.v))};
  else return {_mm256_round_pd(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
// The 32-bit truncations (each lane below 2^31 in magnitude).
template <int N>
inline Whole<N> Truncate(Lanes<N> x) {
  if constexpr (N == 1) return {static_cast<int32_t>(x.v)};
  else if constexpr (N == 2) return {_mm_cvttpd_epi32(x.v)};
  else return {_mm256_cvttpd_epi32(x.v)};
}
// The truncations added to sums[0 .. N - 1], wrapping as 32-bit sums do.
template <int N>
inline void AddWrapped(int32_t* sums, Whole<N> values) {
  if constexpr (N == 1) {
    sums[0] = static_cast<int32_t>(static_cast<uint32_t>(sums[0]) + static_cast<uint32_t>(values.v));
  } else if constexpr (N == 2) {
    const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values.v));
  } else {
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values.v));
  }
}

// ---------------------------------------------------------------------------
// Comparisons (each named after the one instruction it is; an unordered lane
// is false in Less, Greater and Equal, true in the Not forms).

template <int N>
inline Mask<N> Less(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v < b.v};
  else if constexpr (N == 2) return {_mm_cmplt_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)};
}
template <int N>
inline Mask<N> Greater(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v > b.v};
  else if constexpr (N == 2) return {_mm_cmpgt_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)};
}
template <int N>
inline Mask<N> Equal(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v == b.v};
  else if constexpr (N == 2) return {_mm_cmpeq_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)};
}
template <int N>
inline Mask<N> NotEqual(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {a.v != b.v};
  else if constexpr (N == 2) return {_mm_cmpneq_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_UQ)};
}
template <int N>
inline Mask<N> NotLess(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {!(a.v < b.v)};
  else if constexpr (N == 2) return {_mm_cmpnlt_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_NLT_UQ)};
}
template <int N>
inline Mask<N> NotGreaterEqual(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) return {!(a.v >= b.v)};
  else if constexpr (N == 2) return {_mm_cmpnge_pd(a.v, b.v)};
  else return {_mm256_cmp_pd(a.v, b.v, _CMP_NGE_UQ)};
}
template <int N>
inline Mask<N> NotZero(Lanes<N> x) {
  return NotEqual(x, Zero<N>());
}

template <int N>
inline Mask<N> operator|(Mask<N> a, Mask<N> b) {
  if constexpr (N == 1) return {a.v || b.v};
  else if constexpr (N == 2) return {_mm_or_pd(a.v, b.v)};
  else return {_mm256_or_pd(a.v, b.v)};
}
template <int N>
inline Mask<N> operator&(Mask<N> a, Mask<N> b) {
  if constexpr (N == 1) return {a.v && b.v};
  else if constexpr (N == 2) return {_mm_and_pd(a.v, b.v)};
  else return {_mm256_and_pd(a.v, b.v)};
}
template <int N>
inline Mask<N>& operator|=(Mask<N>& a, Mask<N> b) {
  return a = a | b;
}
// The lanes of a that are not in b.
template <int N>
inline Mask<N> AndNot(Mask<N> a, Mask<N> b) {
  if constexpr (N == 1) return {a.v && !b.v};
  else if constexpr (N == 2) return {_mm_andnot_pd(b.v, a.v)};
  else return {_mm256_andnot_pd(b.v, a.v)};
}
template <int N>
inline Mask<N> NoLanes() {
  if constexpr (N == 1) return {false};
  else if constexpr (N == 2) return {_mm_setzero_pd()};
  else return {_mm256_setzero_pd()};
}
// Bit k set for a true lane k.
template <int N>
inline int LaneBits(Mask<N> m) {
  if constexpr (N == 1) return m.v ? 1 : 0;
  else if constexpr (N == 2) return _mm_movemask_pd(m.v);
  else return _mm256_movemask_pd(m.v);
}
template <int N>
inline bool Any(Mask<N> m) {
  return LaneBits(m) != 0;
}
// True when every lane of a has the bits of b's.
template <int N>
inline bool SameBits(Lanes<N> a, Lanes<N> b) {
  if constexpr (N == 1) {
    return std::bit_cast<uint64_t>(a.v) == std::bit_cast<uint64_t>(b.v);
  } else if constexpr (N == 2) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v))) == 0xFFFF;
  } else {
    return _mm256_movemask_epi8(_mm256_cmpeq_epi64(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v))) == -1;
  }
}
// Lanes of `yes` where m is true, of `no` elsewhere.
template <int N>
inline Lanes<N> Select(Mask<N> m, Lanes<N> yes, Lanes<N> no) {
  if constexpr (N == 1) return {m.v ? yes.v : no.v};
  else if constexpr (N == 2) return {_mm_or_pd(_mm_and_pd(m.v, yes.v), _mm_andnot_pd(m.v, no.v))};
  else return {_mm256_blendv_pd(no.v, yes.v, m.v)};
}
// x in the true lanes, +0 in the others.
template <int N>
inline Lanes<N> KeepWhere(Mask<N> m, Lanes<N> x) {
  if constexpr (N == 1) return {m.v ? x.v : 0.0};
  else if constexpr (N == 2) return {_mm_and_pd(m.v, x.v)};
  else return {_mm256_and_pd(m.v, x.v)};
}

// ---------------------------------------------------------------------------
// The 6-byte real's roundings and the tests of its fast forms.

// Each lane rounded to 40 significant bits (Round40).
template <int N>
inline Lanes<N> Round40(Lanes<N> x) {
  const Lanes<N> c = x * 8193.0;
  return c - (c - x);
}

// The lanes whose double lies exactly halfway between two 6-byte values
// (IsMidpoint): only there can the double's own rounding have hidden the
// side of the exact result. (SSE2 compares 32-bit halves: the low 13 bits
// lie in the low half of each lane.)
template <int N>
inline Mask<N> Midpoints(Lanes<N> d) {
  if constexpr (N == 1) {
    return {real48_detail::IsMidpoint(d.v)};
  } else if constexpr (N == 2) {
    const __m128i low = _mm_and_si128(_mm_castpd_si128(d.v), _mm_set1_epi32(0x1FFF));
    const __m128i hit = _mm_cmpeq_epi32(low, _mm_set_epi32(0, 0x1000, 0, 0x1000));
    return {_mm_castsi128_pd(_mm_shuffle_epi32(hit, _MM_SHUFFLE(2, 2, 0, 0)))};
  } else {
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d.v), _mm256_set1_epi64x(0x1FFF));
    return {_mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x1000)))};
  }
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
  if constexpr (N == 4) return Equal(Lanes<4>{_mm256_fmsub_pd(a.v, b.v, p.v)}, Zero<4>());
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
