#include "control/album_scale.h"

#include "common/messages.h"
#include "control/end_routines.h"
#include "control/run.h"

namespace kmx2 {
namespace {

// The factor of the call, when it gives one no larger than `own`.
bool AskTheCall(Run& run, Real48 own, Real48& album) {
  double answer = 0;
  int songs = 0;
  if (!run.host.ShareAlbumFactor(own.value(), answer, songs)) return false;
  const Real48 factor = Real48::FromDouble(answer);
  // The album's factor is the smallest of the songs', this one's among
  // them: a larger one would push samples past full scale.
  if (!(factor > Real48(0)) || own < factor) return false;
  album = factor;
  run.settings.levels.albumSongs = songs;
  return true;
}

}  // namespace

void TakeAlbumScale(Run& run) {
  CompensationState& c = run.compensation;
  const uint16_t count = run.output.blockCount;
  if (count == 0 || !(c.minFactor > Real48(0))) return;  // silent: nothing to scale, nothing to tell
  // Blocks after the loudest one have its factor: their ratio stays 1
  // until the album's factor moves it.
  c.lastCompensated = static_cast<int32_t>(count) - 1;
  Real48 album;
  if (AskTheCall(run, c.minFactor, album)) c.minFactor = album;
}

void ResumeAlbumScale(Run& run) {
  CompensationState& c = run.compensation;
  const LevelOptions& levels = run.settings.levels;
  if (!run.host.IsSongOfMany() || !(c.minFactor > Real48(0))) return;
  const bool settled = levels.albumSongs > 0 || c.compensateIndex > 0;
  const int32_t songsBefore = levels.albumSongs;
  Real48 album;
  if (!AskTheCall(run, c.minFactor, album)) return;
  // Still told: the other songs' scale is this one's when it is the loudest.
  // A scale some blocks carry already stays, with the count it was given.
  if (settled) {
    run.settings.levels.albumSongs = songsBefore;
  } else {
    c.minFactor = album;
  }
}

void CheckAlbumPartAlone(Run& run) {
  LevelOptions& levels = run.settings.levels;
  if (!levels.album || levels.albumSongs > 0 || run.host.IsSongOfMany()) return;
  if (!levels.ownScale) {
    if (!run.settings.interactive) {
      ReportRefusal(run, Tr("Error:"),
                    Tr("\"%1\" is one song of an album: the album's scale needs the state files of all its "
                       "songs, resumed together in one call (kmx2 FIRST.kmx SECOND.kmx ..., or kmx2 \"*.kmx\").",
                       {run.settings.stateName}) +
                        " " + Tr("/OWNSCALE goes on with this song's own scale."));
      Abort(run);
    }
    // The box holds a short title and question; the whole reason is in the batch refusal.
    if (!run.console.AskYesNo(Tr("\"%1\" is one song of an album", {run.settings.stateName}),
                              Tr("The album's scale needs all its songs: go on with this song's own?"), false)) {
      Abort(run);
    }
  }
  levels.album = false;
}

}  // namespace kmx2
