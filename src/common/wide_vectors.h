#pragma once
// The fast forms come in a portable form (SSE2, the x86-64 baseline) and, on
// x86-64, in AVX2 forms, some of whose exact-error tests take the fused
// multiply-add. The mixer's fast path is compiled once per instruction tier
// (KMX2_TIER_AVX2 / KMX2_TIER_FMA set by the build for the wide tiers) into
// a namespace of that tier, and hands out one table of kernels per tier; the
// tier is chosen once, at start, from what the processor has. Every tier
// gives the same values.
#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KMX2_AVX2_PATH 1
#define KMX2_AVX2 __attribute__((target("avx2")))
#endif

// What the tier of this translation unit has (a translation unit outside the
// mixer's fast path is portable).
#if !defined(KMX2_TIER_AVX2)
#define KMX2_TIER_AVX2 0
#endif
#if !defined(KMX2_TIER_FMA)
#define KMX2_TIER_FMA 0
#endif

// The code of a tier: KMX2_TIER_BEGIN ... KMX2_TIER_END inside namespace
// kmx2 puts it into the tier's own (inline) namespace, compiled for the
// tier's instruction set. Only what lies between the two is compiled for
// it: a flag for the whole translation unit would also compile the shared
// inline functions of the headers (Real48's, the library's) for AVX2, and
// the linker could then keep that copy for the portable code too.
#if defined(__clang__)
#define KMX2_TIER_TARGET_PUSH(isa) \
  _Pragma(KMX2_TIER_STRING(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define KMX2_TIER_TARGET_POP _Pragma("clang attribute pop")
#else
#define KMX2_TIER_TARGET_PUSH(isa) _Pragma("GCC push_options") _Pragma(KMX2_TIER_STRING(GCC target(isa)))
#define KMX2_TIER_TARGET_POP _Pragma("GCC pop_options")
#endif
#define KMX2_TIER_STRING(x) #x

#if KMX2_TIER_FMA
#define KMX2_TIER_BEGIN KMX2_TIER_TARGET_PUSH("avx2,fma") inline namespace avx2_fma {
#define KMX2_TIER_END } KMX2_TIER_TARGET_POP
#define KMX2_TIER_NAME(name) name##Avx2Fma
#elif KMX2_TIER_AVX2
#define KMX2_TIER_BEGIN KMX2_TIER_TARGET_PUSH("avx2") inline namespace avx2 {
#define KMX2_TIER_END } KMX2_TIER_TARGET_POP
#define KMX2_TIER_NAME(name) name##Avx2
#else
#define KMX2_TIER_BEGIN inline namespace portable {
#define KMX2_TIER_END }
#define KMX2_TIER_NAME(name) name##Portable
#endif

namespace kmx2 {

// The instruction sets the fast forms are written for, plainest first.
enum class InstructionTier : uint8_t { kPortable, kAvx2, kAvx2Fma };

// The tier this translation unit is compiled for.
constexpr InstructionTier kThisTier = KMX2_TIER_FMA    ? InstructionTier::kAvx2Fma
                                      : KMX2_TIER_AVX2 ? InstructionTier::kAvx2
                                                       : InstructionTier::kPortable;

// The best tier this processor has (found on first use).
InstructionTier MachineTier();

// Of one table of fast forms per tier, `tier`'s, or the machine's best
// tier's when it lacks that one (so that the tests can ask for every tier on
// one machine).
template <typename Table>
const Table& TableOfTier(InstructionTier tier, const Table& portable, const Table& avx2, const Table& avx2Fma) {
  switch (std::min(tier, MachineTier())) {
    case InstructionTier::kAvx2Fma: return avx2Fma;
    case InstructionTier::kAvx2: return avx2;
    case InstructionTier::kPortable: break;
  }
  return portable;
}

}  // namespace kmx2

// A table of fast forms built in each tier's translation unit as
// KMX2_TIER_NAME(name): KMX2_TIER_TABLES(Type, name) declares the tables
// there are, KMX2_TABLE_OF_TIER(name, tier) is TableOfTier of them (the
// portable one where the processor has no wider tier).
#if defined(KMX2_AVX2_PATH)
#define KMX2_TIER_TABLES(Type, name) \
  extern const Type name##Portable;  \
  extern const Type name##Avx2;      \
  extern const Type name##Avx2Fma
#define KMX2_TABLE_OF_TIER(name, tier) ::kmx2::TableOfTier(tier, name##Portable, name##Avx2, name##Avx2Fma)
#else
#define KMX2_TIER_TABLES(Type, name) extern const Type name##Portable
#define KMX2_TABLE_OF_TIER(name, tier) ((void)(tier), name##Portable)
#endif
