#pragma once
#include <string>

namespace kmx2 {

struct Run;

// Reads the DMF file's header, chunk heads, pattern heads and sample records
// into run.song; refuses what cannot be rendered (AbortLoad).
void LoadModule(Run&, const std::string& dosName);

}  // namespace kmx2
