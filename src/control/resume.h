#pragma once
// "KMX2 /C:" + a state file's name: the file is checked, given its WAV name
// back, every saved value is read back, and the work goes on where it stopped.
#include <cstdint>

namespace kmx2 {

struct Run;
struct SavedState;
struct PatternBuffer;

// Returns at once without continue mode (FADEOUT= and AMPLIFY= calls);
// otherwise when the WAV file is finished and closed, or ends the program.
void ResumeRun(Run&);

// The compensation pass from the saved block to lastCompensated, with the
// saved phase-1 values already in the run.
void ResumeCompensation(Run&, int32_t firstBlock);

// The beat is kept in the pattern, not in the state file: a pattern resumed at
// `resumeRow` takes the beat that its earlier rows' set-beat commands (global
// command 3) left, as the interrupted run had it. Nothing for row 0.
void RestoreBeat(PatternBuffer&, uint16_t resumeRow);

// The saved values back into the variables they came from.
void RestoreRenderState(Run&, const SavedState&);
void RestoreCompensationState(Run&, const SavedState&);

}  // namespace kmx2
