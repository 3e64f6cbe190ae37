#include "console/status_screen.h"

namespace kmx2 {

// Placeholder until the status screen lands.
void ShowStatusScreen(Console&, const Settings&, const SongModel&, Real48) {}
void ShowFreeSpace(Console&, Real48) {}

}  // namespace kmx2
