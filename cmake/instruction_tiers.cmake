# The mixer's fast path compiled once per instruction tier. The portable
# tier is the ordinary build of these files (in kmx2core with every other
# source); on x86-64 each wider tier compiles them again with its
# definitions, which put their code into that tier's namespace and compile
# it for that tier's instruction set (common/wide_vectors.h).
set(KMX2_TIER_SOURCES
  src/mixer/fading_voice.cpp
  src/mixer/frame_levels.cpp
  src/mixer/level_ramp.cpp
  src/mixer/level_vibratos.cpp
  src/mixer/mixer_kernels_tier.cpp
  src/mixer/sample_stream.cpp
  src/mixer/voice_span.cpp)

function(kmx2_add_tier core name)
  add_library(kmx2_tier_${name} OBJECT ${KMX2_TIER_SOURCES})
  target_include_directories(kmx2_tier_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(kmx2_tier_${name} PRIVATE ${ARGN})
  target_sources(${core} PRIVATE $<TARGET_OBJECTS:kmx2_tier_${name}>)
endfunction()

function(kmx2_add_wide_tiers core)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    kmx2_add_tier(${core} avx2 KMX2_TIER_AVX2=1)
    kmx2_add_tier(${core} avx2_fma KMX2_TIER_AVX2=1 KMX2_TIER_FMA=1)
  endif()
endfunction()
