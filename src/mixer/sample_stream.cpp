#include "mixer/sample_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/byte_order.h"
#include "common/lanes.h"
#include "common/wide_vectors.h"

#include "mixer/sample_fetch.h"
#include "module/loop_fold.h"

namespace kmx2 {
KMX2_TIER_BEGIN
namespace {

// Beyond this step a run touches too many points to decode them ahead (up
// to it, decoding 512 points per few frames still costs less than fetching
// each frame the ordinary way).
constexpr double kLargestCachedStep = 32.0;

}  // namespace

// Point k of bytes in the window's buffer (8-bit points times 256).
template <bool kSixteenBit>
inline double PointAt(const uint8_t* bytes, int32_t k) {
  if constexpr (kSixteenBit) return static_cast<double>(LoadI16(bytes + 2 * k));
  return static_cast<double>(static_cast<int8_t>(bytes[k]) * 256);
}

// Points k .. k + N - 1 as doubles (8-bit points times 256).
template <bool kSixteenBit, int N>
inline lanes::Lanes<N> DecodedPoints(const uint8_t* bytes, int32_t k) {
  if constexpr (kSixteenBit) return lanes::LoadInt16s<N>(bytes + 2 * k);
  return lanes::LoadInt8s<N>(bytes + k) * 256.0;
}

// (The portable tier decodes one point at a time.)
template <bool kSixteenBit>
void DecodeBytes(const uint8_t* bytes, int32_t count, double* out) {
  int32_t k = 0;
  if constexpr (lanes::kWidest > 2) {
    constexpr int N = lanes::kWidest;
    for (; k + N - 1 < count; k += N) lanes::Store<N>(out + k, DecodedPoints<kSixteenBit, N>(bytes, k));
  }
  for (; k < count; ++k) out[k] = PointAt<kSixteenBit>(bytes, k);
}

template <bool kSixteenBit>
void PointCache::Decode(int32_t first, int32_t count, double* out) {
  // File positions wrap like the 32-bit sums they are.
  uint32_t pos = static_cast<uint32_t>(SamplePointPos(info_, first));
  ModuleWindow& window = window_;
  // Points the window holds already (unless their file positions wrap) are
  // read straight from its buffer; the same bytes, without a test for each.
  const int64_t start = static_cast<int32_t>(pos);
  const int64_t size = kSixteenBit ? 2 * int64_t{count} : count;
  if (start + size - 1 <= INT32_MAX) {
    if (const uint8_t* bytes = window.LoadedBytes(start, size)) {
      DecodeBytes<kSixteenBit>(bytes, count, out);
      return;
    }
  }
  const auto at = [](uint32_t p) { return static_cast<int32_t>(p); };
  if constexpr (kSixteenBit) {
    for (int32_t k = 0; k < count; ++k, pos += 2) out[k] = static_cast<int16_t>(window.ReadWord(at(pos)));
  } else {
    // 8-bit points two at a time: a word read is the two bytes' reads.
    const auto scaled = [](uint32_t byte) { return static_cast<double>(static_cast<int8_t>(byte) * 256); };
    int32_t k = 0;
    for (; k + 1 < count; k += 2, pos += 2) {
      const uint16_t pair = window.ReadWord(at(pos));
      out[k] = scaled(pair & 0xFFu);
      out[k + 1] = scaled(pair >> 8);
    }
    if (k < count) out[k] = scaled(window.ReadByte(at(pos)));
  }
}

void PointCache::DecodeThroughLoop(int32_t first, int32_t count) {
  // Runs of points up to the loop's end, each followed by the loop from its
  // start: so point loopEnd - 1 is paired with loopStart (and a one-point
  // loop's point with itself: a rise of 0, the point alone).
  int32_t k = 0;
  int32_t point = first;
  while (k < count) {
    const int32_t run = std::min(count - k, info_.loopEnd - point);
    if (info_.sixteenBit) {
      Decode<true>(point, run, points_ + k);
    } else {
      Decode<false>(point, run, points_ + k);
    }
    k += run;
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
    // Forward through a loop the points run on across its seam (however
    // short the loop), points_[k] for the unwrapped point a + k.
    DecodeThroughLoop(folded, count);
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
    Decode<true>(first, count, points_);
  } else {
    Decode<false>(first, count, points_);
  }
  base_ = shift + first;
  last_ = count - 1;
  return true;
}

KMX2_TIER_END
}  // namespace kmx2
