#pragma once
// A call of many songs: the names checked before anything starts, the songs
// rendered side by side each in a process of its own (job_records.h), the
// screen or the plain lines meanwhile, signals and the Esc menu passed on to
// every running song, and the summary at the end.
#include <string>

#include "collection/collection_names.h"

namespace kmx2 {

struct Run;

// Returns the exit code; the summary, to be printed once the terminal is
// given back, in `summary`. Refusals before the start end the program as
// the single-module call's do.
int RunCollection(Run&, const CollectionPlan&, std::string& summary);

}  // namespace kmx2
