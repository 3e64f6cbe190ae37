#include "module/pattern_decoder.h"

namespace kmx2 {

// Placeholder until module input lands.
void AllocatePatternBuffers(const SongModel&, PatternBuffer&) {}
void DecodePattern(ModuleWindow&, const SongModel&, PatternBuffer&, uint16_t) {}

}  // namespace kmx2
