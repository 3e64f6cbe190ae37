/*
 * Implements lane operations with SSE2 intrinsics for two doubles and, when the tier allows, AVX2
 * intrinsics for four. Lane 0 sits in the lowest bits of a register. Comparisons produce
 * full-width bit masks, which the logical operations combine and Select or KeepWhere apply to
 * values. Operations called with an explicit width specialize the templates of lanes.h; many
 * others are ordinary overloads, which win over the template when the width is deduced from the
 * arguments.
 */
#pragma once
// The register forms of Lanes<N> (common/lanes.h, which includes this where
// the processor has SSE2): two lanes in an SSE2 register and, on the AVX2
// tiers, four in an AVX2 register. Each does what the plain form in lanes.h
// does lane by lane.
#include <immintrin.h>

#include <cstring>

#include "common/lanes.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace lanes {

template <>
struct Lanes<2> {
  __m128d v;
};
// Each lane must be all ones or all zeros, since Select and KeepWhere use it as a bitwise mask
// over a double.
template <>
struct Mask<2> {
  __m128d v;
};
// Only the low 64 bits carry the two integers; the upper half is not part of the value.
template <>
struct Whole<2> {
  __m128i v;
};

template <>
inline Lanes<2> Broadcast<2>(double x) {
  return {_mm_set1_pd(x)};
}
template <>
inline Lanes<2> Load<2>(const double* p) {
  return {_mm_loadu_pd(p)};
}
template <>
inline void Store<2>(double* p, Lanes<2> x) {
  _mm_storeu_pd(p, x.v);
}
template <>
inline Lanes<2> LoadDownward<2>(const double* p) {
  // _mm_set_pd takes the high lane first, so p[0] lands in lane 0 and p[-1] in lane 1.
  return {_mm_set_pd(p[-1], p[0])};
}
template <>
inline void LoadPairs<2>(const double* p, Lanes<2>& firsts, Lanes<2>& seconds) {
  const __m128d p0 = _mm_loadu_pd(p);
  const __m128d p1 = _mm_loadu_pd(p + 2);
  // From (a0, b0) and (a1, b1) the low halves give (a0, a1) and the high halves (b0, b1).
  firsts.v = _mm_unpacklo_pd(p0, p1);
  seconds.v = _mm_unpackhi_pd(p0, p1);
}
template <>
inline Mask<2> NoLanes<2>() {
  return {_mm_setzero_pd()};
}
template <>
inline void AddWrapped<2>(int32_t* sums, Whole<2> values) {
  // Loads and stores just 8 bytes, so sums[2] and beyond are neither read nor overwritten.
  const __m128i old = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values.v));
}
// Pass doubles: with two integers the variadic template in lanes.h is the better match, and its
// static assertion stops the build.
inline Lanes<2> Of(double a, double b) { return {_mm_set_pd(b, a)}; }
template <>
inline void LoadPairsAt<2>(const double* const (&c)[2], Lanes<2>& firsts, Lanes<2>& seconds) {
  const __m128d c0 = _mm_loadu_pd(c[0]);
  const __m128d c1 = _mm_loadu_pd(c[1]);
  firsts.v = _mm_unpacklo_pd(c0, c1);
  seconds.v = _mm_unpackhi_pd(c0, c1);
}
template <>
inline void PlacesAt<2>(const double* table, Whole<2> at, int32_t base, const double* (&places)[2]) {
  places[0] = table + (_mm_cvtsi128_si32(at.v) - base);
  // The shuffle brings integer 1 down to the lowest position, the one _mm_cvtsi128_si32 reads.
  places[1] = table + (_mm_cvtsi128_si32(_mm_shuffle_epi32(at.v, 1)) - base);
}
template <>
inline Lanes<2> TableAt<2>(const double* table, Whole<2> at) {
  return {_mm_setr_pd(table[_mm_cvtsi128_si32(at.v)], table[_mm_cvtsi128_si32(_mm_shuffle_epi32(at.v, 1))])};
}
template <>
inline bool AllAsFirst<2>(Whole<2> x, int32_t& first) {
  first = _mm_cvtsi128_si32(x.v);
  // Each integer yields four mask bits. The & 0xFF keeps those of the two lanes and ignores the
  // unused upper half, which would otherwise spoil the comparison whenever `first` is not 0.
  return (_mm_movemask_epi8(_mm_cmpeq_epi32(x.v, _mm_set1_epi32(first))) & 0xFF) == 0xFF;
}
inline double Lane0(Lanes<2> x) { return _mm_cvtsd_f64(x.v); }
inline double LastLane(Lanes<2> x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x.v, x.v)); }

inline Lanes<2> operator+(Lanes<2> a, Lanes<2> b) { return {_mm_add_pd(a.v, b.v)}; }
inline Lanes<2> operator-(Lanes<2> a, Lanes<2> b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Lanes<2> operator*(Lanes<2> a, Lanes<2> b) { return {_mm_mul_pd(a.v, b.v)}; }
// Keep the operand order here and in Max: the instruction returns its second operand for equal
// zeros and for NaN, so swapping a and b changes those results.
inline Lanes<2> Min(Lanes<2> a, Lanes<2> b) { return {_mm_min_pd(a.v, b.v)}; }
inline Lanes<2> Max(Lanes<2> a, Lanes<2> b) { return {_mm_max_pd(a.v, b.v)}; }
inline Lanes<2> Magnitude(Lanes<2> x) {
  return {_mm_and_pd(x.v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)))};
}
// All 64 bits are XORed, so `sign` should hold +0 or -0; a lane of -1.0 would alter exponent bits
// of x as well.
inline Lanes<2> FlipSign(Lanes<2> x, Lanes<2> sign) { return {_mm_xor_pd(x.v, sign.v)}; }
// (SSE2 converts, hence |x| < 2^31.)
inline Lanes<2> TruncateWhole(Lanes<2> x) { return {_mm_cvtepi32_pd(_mm_cvttpd_epi32(x.v))}; }
// The conversion follows the current rounding mode; by default 2.5 gives 2 and 3.5 gives 4. Beyond
// the 32-bit range it yields the integer -2^31 instead of the value.
inline Lanes<2> NearestWhole(Lanes<2> x) { return {_mm_cvtepi32_pd(_mm_cvtpd_epi32(x.v))}; }
inline Whole<2> Truncate(Lanes<2> x) { return {_mm_cvttpd_epi32(x.v)}; }

inline Mask<2> Less(Lanes<2> a, Lanes<2> b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Mask<2> Greater(Lanes<2> a, Lanes<2> b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Mask<2> Equal(Lanes<2> a, Lanes<2> b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
inline Mask<2> NotEqual(Lanes<2> a, Lanes<2> b) { return {_mm_cmpneq_pd(a.v, b.v)}; }
inline Mask<2> NotLess(Lanes<2> a, Lanes<2> b) { return {_mm_cmpnlt_pd(a.v, b.v)}; }
inline Mask<2> NotGreaterEqual(Lanes<2> a, Lanes<2> b) { return {_mm_cmpnge_pd(a.v, b.v)}; }
inline Mask<2> operator|(Mask<2> a, Mask<2> b) { return {_mm_or_pd(a.v, b.v)}; }
inline Mask<2> operator&(Mask<2> a, Mask<2> b) { return {_mm_and_pd(a.v, b.v)}; }
// The instruction inverts its first operand, hence b before a.
inline Mask<2> AndNot(Mask<2> a, Mask<2> b) { return {_mm_andnot_pd(b.v, a.v)}; }
inline int LaneBits(Mask<2> m) { return _mm_movemask_pd(m.v); }
// Compares bits, not values: +0 and -0 differ, while a NaN matches the same NaN. SSE2 has no
// 64-bit integer comparison, so all four 32-bit pieces must agree, which sets all 16 mask bits.
inline bool SameBits(Lanes<2> a, Lanes<2> b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castpd_si128(a.v), _mm_castpd_si128(b.v))) == 0xFFFF;
}
inline Lanes<2> Select(Mask<2> m, Lanes<2> yes, Lanes<2> no) {
  // SSE2 has no blend instruction; the mask keeps the bits of `yes`, its inverse those of `no`,
  // and the OR joins them.
  return {_mm_or_pd(_mm_and_pd(m.v, yes.v), _mm_andnot_pd(m.v, no.v))};
}
inline Lanes<2> KeepWhere(Mask<2> m, Lanes<2> x) { return {_mm_and_pd(m.v, x.v)}; }
// (SSE2 compares 32-bit halves: the low 13 bits lie in the low half of each
// lane.)
inline Mask<2> Midpoints(Lanes<2> d) {
  // A double has 53 significant bits, so rounding to 40 drops 13; the halfway pattern of those is
  // 0x1000. Low bits 0x3000 leave 0x1000 and hit, 0x2000 leaves 0 and does not.
  const __m128i low = _mm_and_si128(_mm_castpd_si128(d.v), _mm_set1_epi32(0x1FFF));
  const __m128i hit = _mm_cmpeq_epi32(low, _mm_set_epi32(0, 0x1000, 0, 0x1000));
  // Copies the verdict of each low half over its high half, discarding the meaningless high
  // comparison and making a full-width mask.
  return {_mm_castsi128_pd(_mm_shuffle_epi32(hit, _MM_SHUFFLE(2, 2, 0, 0)))};
}

#if KMX2_TIER_AVX2
// Lanes 0 and 1 form the low 128-bit half, 2 and 3 the high one. The unpack instructions work
// within each half, which is why some loads below need a permutation across the halves.
template <>
struct Lanes<4> {
  __m256d v;
};
template <>
struct Mask<4> {
  __m256d v;
};
// Four 32-bit integers fill this register completely, so unlike Whole<2> there is no unused half
// to mask out.
template <>
struct Whole<4> {
  __m128i v;
};

template <>
inline Lanes<4> Broadcast<4>(double x) {
  return {_mm256_set1_pd(x)};
}
template <>
inline Lanes<4> Load<4>(const double* p) {
  return {_mm256_loadu_pd(p)};
}
template <>
inline void Store<4>(double* p, Lanes<4> x) {
  _mm256_storeu_pd(p, x.v);
}
// (x86 stores low byte first.)
template <>
inline Lanes<4> LoadInt16s<4>(const uint8_t* p) {
  return {_mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))))};
}
template <>
inline Lanes<4> LoadInt8s<4>(const uint8_t* p) {
  int32_t four;
  // Copying exactly four bytes avoids any alignment demand and does not read past the fourth.
  std::memcpy(&four, p, sizeof four);
  return {_mm256_cvtepi32_pd(_mm_cvtepi8_epi32(_mm_cvtsi32_si128(four)))};
}
template <>
inline Lanes<4> LoadDownward<4>(const double* p) {
  // The load starts at p - 3 because it runs upward; 0x1B then reverses the four lanes, putting
  // p[0] first.
  return {_mm256_permute4x64_pd(_mm256_loadu_pd(p - 3), 0x1B)};
}
template <>
inline void LoadPairs<4>(const double* p, Lanes<4>& firsts, Lanes<4>& seconds) {
  // Pairs 0, 1 and 2, 3 in two registers; the lanes put back in order.
  const __m256d p01 = _mm256_loadu_pd(p);
  const __m256d p23 = _mm256_loadu_pd(p + 4);
  // Unpacking gives (a0, a2, a1, a3), as it works within each 128-bit half; 0xD8 swaps the middle
  // two lanes to restore (a0, a1, a2, a3).
  firsts.v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(p01, p23), 0xD8);
  seconds.v = _mm256_permute4x64_pd(_mm256_unpackhi_pd(p01, p23), 0xD8);
}
template <>
inline Mask<4> NoLanes<4>() {
  return {_mm256_setzero_pd()};
}
template <>
inline void AddWrapped<4>(int32_t* sums, Whole<4> values) {
  const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), _mm_add_epi32(old, values.v));
}
inline Lanes<4> Of(double a, double b, double c, double d) { return {_mm256_set_pd(d, c, b, a)}; }
template <>
inline void LoadPairsAt<4>(const double* const (&c)[4], Lanes<4>& firsts, Lanes<4>& seconds) {
  // Pairs 0 and 2 in one register, 1 and 3 in another.
  const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(c[0])), _mm_loadu_pd(c[2]), 1);
  const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(c[1])), _mm_loadu_pd(c[3]), 1);
  // With pairs 0 and 2 against 1 and 3, unpacking within the halves already yields the order 0, 1,
  // 2, 3, so no permutation follows.
  firsts.v = _mm256_unpacklo_pd(even, odd);
  seconds.v = _mm256_unpackhi_pd(even, odd);
}
template <>
inline Lanes<4> TableAt<4>(const double* table, Whole<4> at) {
  // (The masked form: the plain one leaves its first operand undefined.)
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  // The scale 8 is the size of a double, turning the signed indices into byte offsets.
  return {_mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, at.v, all, 8)};
}
template <>
inline bool AllAsFirst<4>(Whole<4> x, int32_t& first) {
  first = _mm_cvtsi128_si32(x.v);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(x.v, _mm_set1_epi32(first))) == 0xFFFF;
}
template <>
inline void PlacesAt<4>(const double* table, Whole<4> at, int32_t base, const double* (&places)[4]) {
  // The entries' byte offsets, two to a 64-bit register.
  const char* const bytes = reinterpret_cast<const char*>(table);
  // Shifting left by 3 multiplies by the 8 bytes of a double: index 5 with base 2 gives 24, entry
  // 3. The byte offset must fit in 32 signed bits.
  const __m128i offsets = _mm_slli_epi32(_mm_sub_epi32(at.v, _mm_set1_epi32(base)), 3);
  const uint64_t at01 = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
  const uint64_t at23 = static_cast<uint64_t>(_mm_extract_epi64(offsets, 1));
  // The cast keeps the low 32 bits as a signed number, so a negative offset stays negative when
  // added to the pointer; the shift by 32 fetches the odd-numbered offset.
  places[0] = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at01));
  places[1] = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at01 >> 32));
  places[2] = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at23));
  places[3] = reinterpret_cast<const double*>(bytes + static_cast<int32_t>(at23 >> 32));
}
template <>
inline Lanes<4> ShiftUp<1>(Lanes<4> x) {
  // 0x90 arranges (x0, x0, x1, x2), and blend bit 0 replaces the first lane with zero.
  return {_mm256_blend_pd(_mm256_permute4x64_pd(x.v, 0x90), _mm256_setzero_pd(), 0x1)};
}
template <>
inline Lanes<4> ShiftUp<2>(Lanes<4> x) {
  // 0x40 arranges (x0, x0, x0, x1), and the blend clears the lower two lanes.
  return {_mm256_blend_pd(_mm256_permute4x64_pd(x.v, 0x40), _mm256_setzero_pd(), 0x3)};
}
inline Lanes<4> SpreadLast(Lanes<4> x) { return {_mm256_permute4x64_pd(x.v, 0xFF)}; }
inline double Lane0(Lanes<4> x) { return _mm256_cvtsd_f64(x.v); }
inline double LastLane(Lanes<4> x) {
  // Lane 3 is the upper double of the high 128-bit half, so that half is extracted first.
  const __m128d high = _mm256_extractf128_pd(x.v, 1);
  return _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
}

inline Lanes<4> operator+(Lanes<4> a, Lanes<4> b) { return {_mm256_add_pd(a.v, b.v)}; }
inline Lanes<4> operator-(Lanes<4> a, Lanes<4> b) { return {_mm256_sub_pd(a.v, b.v)}; }
inline Lanes<4> operator*(Lanes<4> a, Lanes<4> b) { return {_mm256_mul_pd(a.v, b.v)}; }
inline Lanes<4> Min(Lanes<4> a, Lanes<4> b) { return {_mm256_min_pd(a.v, b.v)}; }
inline Lanes<4> Max(Lanes<4> a, Lanes<4> b) { return {_mm256_max_pd(a.v, b.v)}; }
inline Lanes<4> Magnitude(Lanes<4> x) {
  return {_mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)))};
}
inline Lanes<4> FlipSign(Lanes<4> x, Lanes<4> sign) { return {_mm256_xor_pd(x.v, sign.v)}; }
inline Lanes<4> TruncateWhole(Lanes<4> x) { return {_mm256_round_pd(x.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)}; }
// The rounding mode is fixed in the instruction, so this form ignores the current mode that the
// two-lane form follows.
inline Lanes<4> NearestWhole(Lanes<4> x) {
  return {_mm256_round_pd(x.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)};
}
inline Whole<4> Truncate(Lanes<4> x) { return {_mm256_cvttpd_epi32(x.v)}; }

// The O predicates are false when either operand is NaN, the U ones true; Q means a quiet NaN
// raises no invalid-operation flag.
inline Mask<4> Less(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask<4> Greater(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask<4> Equal(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
inline Mask<4> NotEqual(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_NEQ_UQ)}; }
inline Mask<4> NotLess(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_NLT_UQ)}; }
inline Mask<4> NotGreaterEqual(Lanes<4> a, Lanes<4> b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_NGE_UQ)}; }
inline Mask<4> operator|(Mask<4> a, Mask<4> b) { return {_mm256_or_pd(a.v, b.v)}; }
inline Mask<4> operator&(Mask<4> a, Mask<4> b) { return {_mm256_and_pd(a.v, b.v)}; }
inline Mask<4> AndNot(Mask<4> a, Mask<4> b) { return {_mm256_andnot_pd(b.v, a.v)}; }
inline int LaneBits(Mask<4> m) { return _mm256_movemask_pd(m.v); }
inline bool SameBits(Lanes<4> a, Lanes<4> b) {
  // All 32 byte bits set read as the int -1.
  return _mm256_movemask_epi8(_mm256_cmpeq_epi64(_mm256_castpd_si256(a.v), _mm256_castpd_si256(b.v))) == -1;
}
// The blend looks only at the sign bit of each mask lane and takes its second operand where that
// is set, hence `no` first.
inline Lanes<4> Select(Mask<4> m, Lanes<4> yes, Lanes<4> no) { return {_mm256_blendv_pd(no.v, yes.v, m.v)}; }
inline Lanes<4> KeepWhere(Mask<4> m, Lanes<4> x) { return {_mm256_and_pd(m.v, x.v)}; }
inline Mask<4> Midpoints(Lanes<4> d) {
  const __m256i low = _mm256_and_si256(_mm256_castpd_si256(d.v), _mm256_set1_epi64x(0x1FFF));
  // AVX2 compares whole 64-bit lanes, so the result is already a full mask without the shuffle of
  // the two-lane form.
  return {_mm256_castsi256_pd(_mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x1000)))};
}
#endif

#if KMX2_TIER_FMA
// a x b - p exactly, by the fused multiply-add.
inline Lanes<4> FusedError(Lanes<4> a, Lanes<4> b, Lanes<4> p) { return {_mm256_fmsub_pd(a.v, b.v, p.v)}; }
#endif

}  // namespace lanes
KMX2_TIER_END
}  // namespace kmx2
