#pragma once
// The two Esc menus, and the points at which the render and the compensation
// pass hand control to them (or, after SIGINT, SIGTERM or SIGHUP, straight to
// the state-file writer: the signal acts as Esc followed by "1").

namespace kmx2 {

struct Run;

// Returns only when the user chooses "3) Continue calculation".
void RenderMenu(Run&);
// Returns only when the user chooses "2) Continue calculation".
void CompensationMenu(Run&);

// The row loop's hook for SIGINT, SIGTERM or SIGHUP taken between two rows,
// and the compensation pass's before a block: handled as Esc followed by "1".
// The state file is written and the program ends with 128 + the signal.
[[noreturn]] void InterruptRenderOnSignal(Run&, int signal);
[[noreturn]] void InterruptCompensationOnSignal(Run&, int signal);

// Cuts whatever lies behind the samples (the record of an earlier state file)
// and closes the WAV file.
void CloseFinishedWav(Run&);

}  // namespace kmx2
