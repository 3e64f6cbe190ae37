#pragma once
// A new render from the first to the last order entry, and the free-space
// check that a new and a resumed render make before writing.
#include <cstdint>
#include <string>

namespace kmx2 {

struct Run;

void RenderNew(Run&);

// RenderNew in its three stages, for callers that run the order loop
// themselves (tests, a resumed render's end):
// everything up to the first row (the overwrite question, loading, the
// estimate, the free-space check, the new WAV file, the status screen);
void StartNewRender(Run&);
// the order entries from `first` to the last;
void RenderOrders(Run&, uint16_t first);
// the end: final header, module closed, compensation, WAV file closed.
void FinishRender(Run&);
// Sets run.output.freeBytes; ends the run through Abort when the target drive
// is too small and the user does not go on anyway (batch mode never does).
void CheckFreeSpace(Run&);

// What follows "NOT ENOUGH FREE SPACE ON DRIVE ": "D:" for a target with a
// drive letter, else the target's directory part, or "." when it has none.
std::string DriveText(const std::string& targetName);

}  // namespace kmx2
