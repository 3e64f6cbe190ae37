#pragma once
#include "common/real48.h"
#include "console/console.h"
#include "control/settings.h"
#include "module/song_model.h"

namespace kmx2 {

void ShowStatusScreen(Console&, const Settings&, const SongModel&, Real48 freeBytes);
void ShowFreeSpace(Console&, Real48 freeBytes);

}  // namespace kmx2
