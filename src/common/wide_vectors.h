#pragma once
// The mixer's loops come in a portable form (SSE2 pairs of frames, single
// frames elsewhere) and, on x86-64, in an AVX2 form of four frames at a
// time, some of whose exact-error tests take the fused multiply-add where
// the processor has it. The AVX2 code is compiled for that instruction set
// alone (the KMX2_AVX2 attribute, no build flag), so the program still runs
// on a processor without it. The tier is chosen once, at start, from what
// the processor has; every tier gives the same values.
#include <atomic>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KMX2_AVX2_PATH 1
#define KMX2_AVX2 __attribute__((target("avx2")))
#endif

namespace kmx2 {

// The instruction sets the fast forms are written for, plainest first.
enum class InstructionTier : uint8_t { kPortable, kAvx2, kAvx2Fma };

namespace wide_vectors_detail {
// The tier, and the two questions the forms ask of it, each kept as it is
// asked on the per-frame paths.
extern std::atomic<InstructionTier> tier;
extern std::atomic<bool> wide;
extern std::atomic<bool> fused;
}  // namespace wide_vectors_detail

// The best tier this processor has.
InstructionTier MachineTier();

// The tier the fast forms run on: the machine's, unless UseTier chose a
// plainer one.
inline InstructionTier ActiveTier() { return wide_vectors_detail::tier.load(std::memory_order_relaxed); }

// True when the AVX2 forms run.
inline bool WideVectorsOn() { return wide_vectors_detail::wide.load(std::memory_order_relaxed); }

// True when the AVX2 forms run with the fused multiply-add (which some of
// them take to find the exact error of a product).
inline bool FusedErrorsOn() { return wide_vectors_detail::fused.load(std::memory_order_relaxed); }

// Runs the mixer's fast forms (and the sequencer's, which take ActiveTier
// unless given a tier) on `tier`, or on the machine's best when it lacks
// that one, so that the mixer's tests can check every tier on one machine
// and the benchmark a plainer one; returns the tier before. Set it while no
// mixing runs. The block writer's kernels are the machine's, chosen once;
// its tests, and the sequencer's, ask each tier's table instead.
InstructionTier UseTier(InstructionTier tier);

}  // namespace kmx2
