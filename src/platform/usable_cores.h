#pragma once

namespace kmx2 {

// The cores this process may run on: the affinity mask the process was
// started with (taskset, cgroups), not every core the machine has. At least 1.
int UsableCores();

}  // namespace kmx2
