#include "mixer/sample_stream.h"

#include <algorithm>
#include <cstdint>

#include "mixer/sample_fetch.h"
#include "module/loop_fold.h"

namespace kmx2 {
namespace {

// Beyond this step a run touches too many points to decode them ahead.
constexpr double kLargestCachedStep = 3.0;

}  // namespace

template <bool kSixteenBit>
void PointCache::Decode(int32_t first, int32_t count) {
  // File positions wrap like the 32-bit sums they are.
  uint32_t pos = static_cast<uint32_t>(SamplePointPos(info_, first));
  ModuleWindow& window = window_;
  const auto at = [](uint32_t p) { return static_cast<int32_t>(p); };
  if constexpr (kSixteenBit) {
    double previous = static_cast<int16_t>(window.ReadWord(at(pos)));
    for (int32_t k = 0; k + 1 < count; ++k) {
      pos += 2;
      const double next = static_cast<int16_t>(window.ReadWord(at(pos)));
      entries_[k] = {previous, next - previous};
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
      entries_[k] = {previous, middle - previous};
      entries_[k + 1] = {middle, next - middle};
      previous = next;
    }
    for (; k + 1 < count; ++k) {
      pos += 1;
      const double next = scaled(window.ReadByte(at(pos)));
      entries_[k] = {previous, next - previous};
      previous = next;
    }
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
  if (folded < 0 || folded + 1 >= limit || stepSize_ > kLargestCachedStep) return false;
  // Near the top of the 32-bit range the pairs are read the ordinary way: a
  // run's points (up to a + kPoints) and a + 1 must stay inside it.
  if (a > INT32_MAX - kPoints - 2) return false;
  const int32_t shift = a - folded;
  // The points the rest of the block can reach, in the direction it moves.
  const double reach = stepSize_ * static_cast<double>(frames) + 3.0;
  int32_t count = reach < kPoints ? static_cast<int32_t>(reach) : kPoints;
  int32_t first = folded;
  if (step_ < 0.0) {
    const int32_t low = shift > 0 ? info_.loopStart : 0;
    first = std::max(low, folded + 2 - count);
  }
  count = std::min(count, limit - first);
  if (info_.sixteenBit) {
    Decode<true>(first, count);
  } else {
    Decode<false>(first, count);
  }
  base_ = shift + first;
  last_ = count - 1;
  return true;
}

}  // namespace kmx2
