# Code compiled once per instruction tier. The portable tier is the ordinary
# build of these files (they are sources of their target like any other);
# on x86-64 each wider tier compiles them again with its definitions, which
# put their code into that tier's namespace and compile it for that tier's
# instruction set (common/wide_vectors.h).

# The mixer's fast path.
set(KMX2_MIXER_TIER_SOURCES
  src/mixer/fading_voice.cpp
  src/mixer/frame_levels.cpp
  src/mixer/level_ramp.cpp
  src/mixer/level_vibratos.cpp
  src/mixer/mixer_kernels_tier.cpp
  src/mixer/sample_stream.cpp
  src/mixer/voice_span.cpp)
# The note vibrato's steps.
set(KMX2_SEQUENCER_TIER_SOURCES
  src/sequencer/note_step_kernels_tier.cpp
  src/sequencer/vibrato_kernels_tier.cpp)
set(KMX2_TIER_SOURCES ${KMX2_MIXER_TIER_SOURCES} ${KMX2_SEQUENCER_TIER_SOURCES})

# kmx2_add_wide_tiers(TARGET SOURCES file... [LIBRARIES library...]): the
# wider tiers' objects of those sources, added to TARGET.
function(kmx2_add_wide_tiers target)
  cmake_parse_arguments(TIER "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    return()
  endif()
  foreach(tier avx2 avx2_fma)
    set(objects ${target}_${tier})
    add_library(${objects} OBJECT ${TIER_SOURCES})
    target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    if(TIER_LIBRARIES)
      target_link_libraries(${objects} PRIVATE ${TIER_LIBRARIES})
    endif()
    target_compile_definitions(${objects} PRIVATE KMX2_TIER_AVX2=1)
    if(tier STREQUAL avx2_fma)
      target_compile_definitions(${objects} PRIVATE KMX2_TIER_FMA=1)
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
endfunction()
