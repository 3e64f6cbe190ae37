#pragma once

namespace kmx2 {

struct Run;

void RenderNew(Run&);
void CheckFreeSpace(Run&);

}  // namespace kmx2
