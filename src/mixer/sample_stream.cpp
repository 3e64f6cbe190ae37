#include "mixer/sample_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/wide_vectors.h"

#include "mixer/sample_fetch.h"
#include "module/loop_fold.h"

namespace kmx2 {
namespace {

// Beyond this step a run touches too many points to decode them ahead (up
// to it, decoding 512 points per few frames still costs less than fetching
// each frame the ordinary way).
constexpr double kLargestCachedStep = 32.0;

}  // namespace

// The points of bytes in the window's buffer: entry k the value of point k
// (8-bit points times 256) and the rise to point k + 1, for k < count - 1.
template <bool kSixteenBit>
inline double PointAt(const uint8_t* bytes, int32_t k) {
  if constexpr (kSixteenBit) return static_cast<double>(LoadI16(bytes + 2 * k));
  return static_cast<double>(static_cast<int8_t>(bytes[k]) * 256);
}

template <bool kSixteenBit>
void DecodeBytes(const uint8_t* bytes, int32_t count, CachedPoint* entries) {
  for (int32_t k = 0; k + 1 < count; ++k) {
    const double value = PointAt<kSixteenBit>(bytes, k);
    entries[k] = {value, PointAt<kSixteenBit>(bytes, k + 1) - value};
  }
}

#if defined(KMX2_AVX2_PATH)
// Four points k .. k + 3 as doubles (8-bit points times 256).
template <bool kSixteenBit>
KMX2_AVX2 inline __m256d FourPointsAt(const uint8_t* bytes, int32_t k) {
  if constexpr (kSixteenBit) {
    const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 2 * k));
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(words));
  } else {
    int32_t four;
    std::memcpy(&four, bytes + k, sizeof four);
    return _mm256_cvtepi32_pd(_mm_slli_epi32(_mm_cvtepi8_epi32(_mm_cvtsi32_si128(four)), 8));
  }
}

template <bool kSixteenBit>
KMX2_AVX2 void DecodeBytesFour(const uint8_t* bytes, int32_t count, CachedPoint* entries) {
  int32_t k = 0;
  // Points k .. k + 4 read: four entries.
  for (; k + 4 < count; k += 4) {
    const __m256d values = FourPointsAt<kSixteenBit>(bytes, k);
    const __m256d rises = _mm256_sub_pd(FourPointsAt<kSixteenBit>(bytes, k + 1), values);
    const __m256d lo = _mm256_unpacklo_pd(values, rises);  // entries k and k + 2
    const __m256d hi = _mm256_unpackhi_pd(values, rises);  // entries k + 1 and k + 3
    double* out = &entries[k].value;
    _mm256_storeu_pd(out, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
  }
  DecodeBytes<kSixteenBit>(bytes + (kSixteenBit ? 2 * k : k), count - k, entries + k);
}
#endif

template <bool kSixteenBit>
void PointCache::Decode(int32_t first, int32_t count, CachedPoint* out) {
  // File positions wrap like the 32-bit sums they are.
  uint32_t pos = static_cast<uint32_t>(SamplePointPos(info_, first));
  ModuleWindow& window = window_;
  // Points the window holds already (unless their file positions wrap) are
  // read straight from its buffer; the same bytes, without a test for each.
  const int64_t start = static_cast<int32_t>(pos);
  const int64_t size = kSixteenBit ? 2 * int64_t{count} : count;
  if (start + size - 1 <= INT32_MAX) {
    if (const uint8_t* bytes = window.LoadedBytes(start, size)) {
#if defined(KMX2_AVX2_PATH)
      if (WideVectorsOn()) {
        DecodeBytesFour<kSixteenBit>(bytes, count, out);
        return;
      }
#endif
      DecodeBytes<kSixteenBit>(bytes, count, out);
      return;
    }
  }
  const auto at = [](uint32_t p) { return static_cast<int32_t>(p); };
  if constexpr (kSixteenBit) {
    double previous = static_cast<int16_t>(window.ReadWord(at(pos)));
    for (int32_t k = 0; k + 1 < count; ++k) {
      pos += 2;
      const double next = static_cast<int16_t>(window.ReadWord(at(pos)));
      out[k] = {previous, next - previous};
      previous = next;
    }
  } else {
    // 8-bit points two at a time: a word read is the two bytes' reads.
    const auto scaled = [](uint32_t byte) { return static_cast<double>(static_cast<int8_t>(byte) * 256); };
    double previous = scaled(window.ReadByte(at(pos)));
    int32_t k = 0;
    for (; k + 2 < count; k += 2) {
      const uint16_t pair = window.ReadWord(at(pos + 1));
      pos += 2;
      const double middle = scaled(pair & 0xFFu);
      const double next = scaled(pair >> 8);
      out[k] = {previous, middle - previous};
      out[k + 1] = {middle, next - middle};
      previous = next;
    }
    for (; k + 1 < count; ++k) {
      pos += 1;
      const double next = scaled(window.ReadByte(at(pos)));
      out[k] = {previous, next - previous};
      previous = next;
    }
  }
}

double PointCache::PointValue(int32_t index) {
  const int32_t v = RawSamplePoint(info_, window_, index);
  return static_cast<double>(info_.sixteenBit ? v : v * 256);
}

void PointCache::DecodeThroughLoop(int32_t first, int32_t wanted) {
  int32_t k = 0;
  int32_t point = first;
  while (k < wanted) {
    // The entries before the seam pair points inside the loop.
    const int32_t inside = std::min(wanted - k, info_.loopEnd - 1 - point);
    if (inside > 0) {
      if (info_.sixteenBit) {
        Decode<true>(point, inside + 1, entries_ + k);
      } else {
        Decode<false>(point, inside + 1, entries_ + k);
      }
      k += inside;
      point += inside;
    }
    if (k == wanted) break;
    // Point loopEnd - 1: its pair is (loopEnd - 1, loopStart), and the
    // points after it are the loop's again. (A one-point loop's pair is the
    // point twice: a rise of 0, the point alone.)
    const double last = PointValue(point);
    entries_[k++] = {last, PointValue(info_.loopStart) - last};
    point = info_.loopStart;
  }
}

bool PointCache::Fill(int32_t a, int32_t frames) {
  // Cached pairs lie below this limit: before the loop end or the sample's end.
  const int32_t limit = looped_ ? info_.loopEnd : info_.length;
  // Past the loop end the points fold back by a whole number of loop lengths,
  // the same for every later point of the run.
  const int32_t folded = looped_ && a >= info_.loopEnd ? FoldLoopIndex(a, info_.loopStart, info_.loopEnd) : a;
  // A loop that starts below point 0 folds onto negative points: not cached
  // (and a - folded could leave the 32-bit range).
  if (folded < 0 || stepSize_ > kLargestCachedStep) return false;
  // Near the top of the 32-bit range the pairs are read the ordinary way: a
  // run's points (up to a + kPoints) and a + 1 must stay inside it.
  if (a > INT32_MAX - kPoints - 2) return false;
  // The points the rest of the block can reach, in the direction it moves.
  const double reach = stepSize_ * static_cast<double>(frames) + 3.0;
  int32_t count = reach < kPoints ? static_cast<int32_t>(reach) : kPoints;
  if (looped_ && step_ >= 0.0 && info_.loopStart >= 0) {
    // Forward through a loop the entries run on across its seam (however
    // short the loop), entry k for the unwrapped point a + k.
    DecodeThroughLoop(folded, count - 1);
    base_ = a;
    last_ = count - 1;
    return true;
  }
  if (folded + 1 >= limit) return false;
  const int32_t shift = a - folded;
  int32_t first = folded;
  if (step_ < 0.0) {
    const int32_t low = shift > 0 ? info_.loopStart : 0;
    first = std::max(low, folded + 2 - count);
  }
  count = std::min(count, limit - first);
  if (info_.sixteenBit) {
    Decode<true>(first, count, entries_);
  } else {
    Decode<false>(first, count, entries_);
  }
  base_ = shift + first;
  last_ = count - 1;
  return true;
}

}  // namespace kmx2
