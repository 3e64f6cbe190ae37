#include "control/album_scale.h"

#include "control/run.h"

namespace kmx2 {

void TakeAlbumScale(Run& run) {
  CompensationState& c = run.compensation;
  const uint16_t count = run.output.blockCount;
  if (count == 0 || !(c.minFactor > Real48(0))) return;  // silent: nothing to scale, nothing to tell
  double album = 0;
  int songs = 0;
  if (!run.host.ShareAlbumFactor(c.minFactor.value(), album, songs)) return;
  const Real48 factor = Real48::FromDouble(album);
  // The album's factor is the smallest of the songs', this one's among
  // them: a larger one would push samples past full scale.
  if (!(factor > Real48(0)) || c.minFactor < factor) return;
  c.minFactor = factor;
  c.lastCompensated = static_cast<int32_t>(count) - 1;
  run.settings.levels.albumSongs = songs;
}

}  // namespace kmx2
