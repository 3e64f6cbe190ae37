#pragma once
// Loading the module for a render: the loader's verdict told to the user.
#include <string>

namespace kmx2 {

struct Run;

// Reads the module into run.song. An unknown version is asked about when the
// run is interactive ("Ja" goes on, "Nein" or Esc ends it); a refusal is
// reported (beep, box or batch line, the note on standard error) and ends the
// program through AbortLoad.
void LoadModule(Run&, const std::string& dosName);

}  // namespace kmx2
