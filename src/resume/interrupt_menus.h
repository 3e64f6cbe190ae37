#pragma once

namespace kmx2 {

struct Run;

void RenderMenu(Run&);
void CompensationMenu(Run&);

}  // namespace kmx2
