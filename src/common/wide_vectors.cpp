#include "common/wide_vectors.h"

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

}  // namespace

InstructionTier MachineTier() {
  static const InstructionTier tier = DetectTier();
  return tier;
}

}  // namespace kmx2
