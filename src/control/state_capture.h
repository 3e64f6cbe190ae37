#pragma once
// What a state file keeps of a run, taken from the run as it stands: between
// two rows of the render, or before a block of the compensation pass.
#include "resume/state_record.h"

namespace kmx2 {

struct Run;

SavedState CaptureRenderState(Run&);
SavedState CaptureCompensationState(Run&);

}  // namespace kmx2
