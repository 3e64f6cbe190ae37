#pragma once

namespace kmx2 {

struct Run;

void ResumeRun(Run&);

}  // namespace kmx2
