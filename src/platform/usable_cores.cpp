/*
 * Counts the affinity mask's CPUs, else asks the standard library.
 */
#include "platform/usable_cores.h"

#include <sched.h>

#include <thread>

namespace kmx2 {

int UsableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Fails, for one, when the kernel's mask is larger than cpu_set_t.
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? static_cast<int>(machine) : 1;
}

}  // namespace kmx2
