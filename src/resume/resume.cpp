#include "resume/resume.h"

#include "control/run.h"

namespace kmx2 {

// Placeholder until resume lands.
void ResumeRun(Run&) {}

}  // namespace kmx2
