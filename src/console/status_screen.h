#pragma once
// The fixed frame of the screen while a module renders: the banner on row 1,
// the source and target names on rows 3 and 5, the bottom bar with the Esc
// hint and the free disk space on row 25.
#include <string>

#include "common/real48.h"
#include "console/console.h"
#include "module/song_model.h"

namespace kmx2 {

// The names as typed: the module's shows in brackets when the song has no name.
void ShowStatusScreen(Console&, const std::string& moduleName, const std::string& targetName, const SongModel&,
                      Real48 freeBytes);
// Rewrites the free-space figure on row 25 (after every block written).
void ShowFreeSpace(Console&, Real48 freeBytes);
// The figure: "2097152 KB"; above 7 digits in MB, then GB.
std::string FreeSpaceText(Real48 freeBytes);

// The pieces of ShowStatusScreen.
void DrawBanner(Console&);
void DrawBottomLine(Console&, Real48 freeBytes);
void ShowSourceName(Console&, const std::string& moduleName, const SongModel&);
void ShowTargetName(Console&, const std::string& targetName);

// The banner's text, centred on row 1.
std::string BannerText();

}  // namespace kmx2
