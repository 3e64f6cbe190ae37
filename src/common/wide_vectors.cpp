#include "common/wide_vectors.h"

namespace kmx2 {
namespace {

bool ProcessorHasAvx2() {
#if defined(KMX2_AVX2_PATH)
  __builtin_cpu_init();  // may run before the library's own set-up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const bool kProcessorHasAvx2 = ProcessorHasAvx2();

}  // namespace

namespace wide_vectors_detail {
std::atomic<bool> on{kProcessorHasAvx2};
}  // namespace wide_vectors_detail

bool AllowWideVectors(bool allowed) {
  return wide_vectors_detail::on.exchange(allowed && kProcessorHasAvx2, std::memory_order_relaxed);
}

}  // namespace kmx2
