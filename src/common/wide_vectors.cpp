#include "common/wide_vectors.h"

#include <algorithm>

namespace kmx2 {
namespace {

InstructionTier DetectTier() {
#if defined(KMX2_AVX2_PATH)
  __builtin_cpu_init();  // may run before the library's own set-up
  if (!__builtin_cpu_supports("avx2")) return InstructionTier::kPortable;
  return __builtin_cpu_supports("fma") ? InstructionTier::kAvx2Fma : InstructionTier::kAvx2;
#else
  return InstructionTier::kPortable;
#endif
}

const InstructionTier kMachineTier = DetectTier();

}  // namespace

namespace wide_vectors_detail {
std::atomic<InstructionTier> tier{kMachineTier};
std::atomic<bool> wide{kMachineTier >= InstructionTier::kAvx2};
std::atomic<bool> fused{kMachineTier == InstructionTier::kAvx2Fma};
}  // namespace wide_vectors_detail

InstructionTier MachineTier() { return kMachineTier; }

InstructionTier UseTier(InstructionTier tier) {
  using namespace wide_vectors_detail;
  const InstructionTier chosen = std::min(tier, kMachineTier);
  wide.store(chosen >= InstructionTier::kAvx2, std::memory_order_relaxed);
  fused.store(chosen == InstructionTier::kAvx2Fma, std::memory_order_relaxed);
  return wide_vectors_detail::tier.exchange(chosen, std::memory_order_relaxed);
}

}  // namespace kmx2
