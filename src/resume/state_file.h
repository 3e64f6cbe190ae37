/*
 * Declares the writers that save an interrupted run and never return.
 */
#pragma once

namespace kmx2 {

struct Run;

[[noreturn]] void WriteRenderState(Run&);
[[noreturn]] void WriteCompensationState(Run&);

}  // namespace kmx2
