#pragma once
// The mixer's loops come in a portable form (SSE2 pairs of frames, single
// frames elsewhere) and, on x86-64, in an AVX2 form of four frames at a
// time. The AVX2 code is compiled for that instruction set alone (the
// KMX2_AVX2 attribute, no build flag), so the program still runs on a
// processor without it; WideVectorsOn() says at run time which form runs.
// Both forms give the same values.
#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KMX2_AVX2_PATH 1
#define KMX2_AVX2 __attribute__((target("avx2")))
#endif

namespace kmx2 {

namespace wide_vectors_detail {
extern std::atomic<bool> on;
}  // namespace wide_vectors_detail

// True when the AVX2 forms run: the processor has AVX2 and they are allowed.
inline bool WideVectorsOn() { return wide_vectors_detail::on.load(std::memory_order_relaxed); }

// Allows the AVX2 forms (where the processor has AVX2) or keeps the mixer on
// the portable ones, so that tests can check both on one machine; returns
// whether they ran before. Set it while no mixing runs.
bool AllowWideVectors(bool allowed);

}  // namespace kmx2
