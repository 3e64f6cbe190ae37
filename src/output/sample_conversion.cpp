#include "output/sample_conversion.h"

#include <algorithm>
#include <cstddef>

#include "common/byte_order.h"
#include "common/real48_fast.h"
#include "output/sample_scaling.h"

namespace kmx2 {
namespace {

// |x| as a 32-bit value: -2^31 stays negative and so is never a peak.
inline int32_t Magnitude(int32_t x) {
  return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x;
}

void ScanPortable(const int32_t* samples, int32_t n, PeakScan& scan) {
  int32_t peak = scan.peak;
  int32_t lowest = scan.lowest;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = samples[i];
    peak = std::max(peak, Magnitude(x));
    lowest = std::min(lowest, x);
  }
  scan.peak = peak;
  scan.lowest = lowest;
}

inline uint8_t Sample8(int32_t v) {
  const int32_t q = static_cast<int16_t>(v) / 256;  // toward zero: -255..255 give 0
  return static_cast<uint8_t>(q + 128);
}

template <bool kEightBit>
inline void StoreSample(uint8_t* at, int32_t v) {
  if constexpr (kEightBit) {
    *at = Sample8(v);
  } else {
    StoreU16(at, static_cast<uint16_t>(v));
  }
}

// Frames first..n-1, one by one.
template <bool kEightBit, bool kStereo, bool kFast>
void ConvertPortable(const int32_t* left, const int32_t* right, int32_t first, int32_t n, Real48 factor, uint8_t* out) {
  constexpr int kSampleBytes = kEightBit ? 1 : 2;
  constexpr int kFrameBytes = kSampleBytes * (kStereo ? 2 : 1);
  const double f = factor.value();
  const auto scale = [f, factor](int32_t x) { return kFast ? ScaleTruncFast(x, f) : ScaleTruncExact(x, factor); };
  for (int32_t i = first; i < n; ++i) {
    uint8_t* at = out + static_cast<size_t>(i) * kFrameBytes;
    StoreSample<kEightBit>(at, scale(left[i]));
    if constexpr (kStereo) StoreSample<kEightBit>(at + kSampleBytes, scale(right[i]));
  }
}

void RescalePortable(uint8_t* data, size_t samples, Real48 ratio) {
  const double r = ratio.value();
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* at = data + 2 * i;
    StoreU16(at, static_cast<uint16_t>(ScaleTruncFast(LoadI16(at), r)));
  }
}

#if defined(KMX2_AVX2_PATH)

// Scale and truncation of four samples, ScaleTruncFast lane for lane; the
// lanes whose product lies on a 40-bit midpoint are marked in `midpoints`
// (bits 0..3 shifted by `shift`) and must be done again the exact way.
KMX2_AVX2 inline __m128i ScaleQuad(__m128i v, __m256d f, int shift, int& midpoints) {
  const __m256d p = _mm256_mul_pd(_mm256_cvtepi32_pd(v), f);
  midpoints |= _mm256_movemask_pd(real48_fast::MidpointLanesQuad(p)) << shift;
  return _mm256_cvttpd_epi32(real48_fast::Round40Quad(p));
}

// Eight samples scaled; a midpoint among them takes the exact product.
KMX2_AVX2 inline void ScaleEight(const int32_t* x, __m256d f, Real48 factor, __m128i& low, __m128i& high) {
  int midpoints = 0;
  low = ScaleQuad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)), f, 0, midpoints);
  high = ScaleQuad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4)), f, 4, midpoints);
  if (midpoints == 0) [[likely]] return;
  alignas(16) int32_t v[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(v), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(v + 4), high);
  for (int k = 0; k < 8; ++k) {
    if (midpoints & (1 << k)) v[k] = ScaleTruncExact(x[k], factor);
  }
  low = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
  high = _mm_load_si128(reinterpret_cast<const __m128i*>(v + 4));
}

// The low 16 bits of each lane, sign-extended. The stores keep the low 16
// bits of a value, as the portable ones do: the values of a block lie within
// 16 bits, but the same bytes come out whatever the factor.
KMX2_AVX2 inline __m128i Low16Quad(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

// The low 16 bits of the four lanes of a and then of b: eight 16-bit samples.
KMX2_AVX2 inline __m128i Low16Eight(__m128i a, __m128i b) {
  const __m128i pick = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  return _mm_unpacklo_epi64(_mm_shuffle_epi8(a, pick), _mm_shuffle_epi8(b, pick));
}

// The 8-bit sample of the low 16 bits: divided by 256 toward zero, plus 128.
KMX2_AVX2 inline __m128i EightBitQuad(__m128i v) {
  v = Low16Quad(v);
  const __m128i bias = _mm_and_si128(_mm_srai_epi32(v, 31), _mm_set1_epi32(255));
  return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(v, bias), 8), _mm_set1_epi32(128));
}

KMX2_AVX2 void ScanWide(const int32_t* samples, int32_t n, PeakScan& scan) {
  // The AVX2 absolute value leaves -2^31 as it is, negative, as Magnitude does.
  __m256i peak = _mm256_set1_epi32(scan.peak);
  __m256i lowest = _mm256_set1_epi32(scan.lowest);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
    peak = _mm256_max_epi32(peak, _mm256_abs_epi32(x));
    lowest = _mm256_min_epi32(lowest, x);
  }
  __m128i p = _mm_max_epi32(_mm256_castsi256_si128(peak), _mm256_extracti128_si256(peak, 1));
  __m128i l = _mm_min_epi32(_mm256_castsi256_si128(lowest), _mm256_extracti128_si256(lowest, 1));
  p = _mm_max_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(1, 0, 3, 2)));
  l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
  p = _mm_max_epi32(p, _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1)));
  l = _mm_min_epi32(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
  scan.peak = _mm_cvtsi128_si32(p);
  scan.lowest = _mm_cvtsi128_si32(l);
  ScanPortable(samples + i, n - i, scan);
}

// The fast plan eight frames at a time; the frames left over one by one.
template <bool kEightBit, bool kStereo>
KMX2_AVX2 void ConvertWide(const int32_t* left, const int32_t* right, int32_t n, Real48 factor, uint8_t* out) {
  constexpr int kFrameBytes = (kEightBit ? 1 : 2) * (kStereo ? 2 : 1);
  const __m256d f = _mm256_set1_pd(factor.value());
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint8_t* at = out + static_cast<size_t>(i) * kFrameBytes;
    __m128i l0, l1;
    ScaleEight(left + i, f, factor, l0, l1);
    if constexpr (kStereo) {
      __m128i r0, r1;
      ScaleEight(right + i, f, factor, r0, r1);
      if constexpr (kEightBit) {
        // Left and right side by side: frames 0-3 and 4-7.
        l0 = EightBitQuad(l0), l1 = EightBitQuad(l1), r0 = EightBitQuad(r0), r1 = EightBitQuad(r1);
        const __m128i a = _mm_packs_epi32(_mm_unpacklo_epi32(l0, r0), _mm_unpackhi_epi32(l0, r0));
        const __m128i b = _mm_packs_epi32(_mm_unpacklo_epi32(l1, r1), _mm_unpackhi_epi32(l1, r1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(a, b));
      } else {
        const __m128i l = Low16Eight(l0, l1), r = Low16Eight(r0, r1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi16(l, r));
      }
    } else if constexpr (kEightBit) {
      const __m128i a = _mm_packs_epi32(EightBitQuad(l0), EightBitQuad(l1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(a, a));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Low16Eight(l0, l1));
    }
  }
  ConvertPortable<kEightBit, kStereo, true>(left, right, i, n, factor, out);
}

KMX2_AVX2 void RescaleWide(uint8_t* data, size_t samples, Real48 ratio) {
  const __m256d f = _mm256_set1_pd(ratio.value());
  size_t i = 0;
  for (; i + 8 <= samples; i += 8) {
    uint8_t* at = data + 2 * i;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    int midpoints = 0;
    const __m128i low = ScaleQuad(_mm_cvtepi16_epi32(v), f, 0, midpoints);
    const __m128i high = ScaleQuad(_mm_cvtepi16_epi32(_mm_srli_si128(v, 8)), f, 4, midpoints);
    if (midpoints == 0) [[likely]] {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Low16Eight(low, high));
    } else {
      RescalePortable(at, 8, ratio);
    }
  }
  RescalePortable(data + 2 * i, samples - i, ratio);
}

#endif  // KMX2_AVX2_PATH

template <bool kEightBit, bool kStereo>
void ConvertPortableFast(const int32_t* left, const int32_t* right, int32_t n, Real48 factor, uint8_t* out) {
  ConvertPortable<kEightBit, kStereo, true>(left, right, 0, n, factor, out);
}

constexpr ConversionKernels kPortableKernels{
    ScanPortable,
    {{ConvertPortableFast<false, false>, ConvertPortableFast<false, true>},
     {ConvertPortableFast<true, false>, ConvertPortableFast<true, true>}},
    RescalePortable,
    false,
};

#if defined(KMX2_AVX2_PATH)
// No form here takes the fused multiply-add: both AVX2 tiers share one table.
constexpr ConversionKernels kAvx2Kernels{
    ScanWide,
    {{ConvertWide<false, false>, ConvertWide<false, true>}, {ConvertWide<true, false>, ConvertWide<true, true>}},
    RescaleWide,
    true,
};
#endif

}  // namespace

const ConversionKernels& ConversionKernelsFor(InstructionTier tier) {
#if defined(KMX2_AVX2_PATH)
  return TableOfTier(tier, kPortableKernels, kAvx2Kernels, kAvx2Kernels);
#else
  (void)tier;
  return kPortableKernels;
#endif
}

const ConversionKernels& MachineConversionKernels() {
  static const ConversionKernels& kernels = ConversionKernelsFor(MachineTier());
  return kernels;
}

void ScanChannel(const int32_t* samples, int32_t n, PeakScan& scan, const ConversionKernels& kernels) {
  kernels.scan(samples, n, scan);
}

void ConvertFrames(SampleLayout layout, const int32_t* left, const int32_t* right, int32_t n, Real48 factor, bool fast,
                   uint8_t* out, const ConversionKernels& kernels) {
  if (fast) {
    kernels.convertFast[layout.eightBit][layout.stereo](left, right, n, factor, out);
  } else if (layout.eightBit) {
    (layout.stereo ? ConvertPortable<true, true, false> : ConvertPortable<true, false, false>)(left, right, 0, n,
                                                                                             factor, out);
  } else {
    (layout.stereo ? ConvertPortable<false, true, false> : ConvertPortable<false, false, false>)(left, right, 0, n,
                                                                                               factor, out);
  }
}

void RescaleSamples16(uint8_t* data, size_t samples, Real48 ratio, const ConversionKernels& kernels) {
  kernels.rescale16(data, samples, ratio);
}

}  // namespace kmx2
