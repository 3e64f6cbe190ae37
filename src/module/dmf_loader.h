#pragma once
// The DMF loader: reads the header, the chunk heads, the pattern heads and the
// sample records once into the song model and passes every data block over by
// seeking. What cannot be rendered is refused here, before any count from the
// file sizes a table. The loader only reads: it hands its verdict (or its
// question about an unknown version) to the caller, which tells the user.
// A failed read or seek is a run-time error, as everywhere.
#include <cstdint>
#include <string>

#include "module/song_model.h"
#include "platform/dos_file.h"

namespace kmx2 {

// The version of the DMF format this program knows.
constexpr uint8_t kKnownDmfVersion = 8;

// Why a module cannot be rendered, as the user is told: the box's title and
// text, and a note for standard error after it ("" for none).
struct LoadRefusal {
  std::string title;
  std::string text;
  std::string note;
};

struct LoadVerdict {
  enum Kind {
    kLoaded,          // the song model is complete
    kRefused,         // see refusal
    kUnknownVersion,  // stopped after the header: ask, then read again accepting any version
  };
  Kind kind = kLoaded;
  LoadRefusal refusal;
};

// Reads the module named dosName into song (which starts afresh). With
// acceptAnyVersion a version other than kKnownDmfVersion is read like it.
// With `opened`, a module loaded hands over its open file there: the render
// reads on from the very file that was checked, whatever its name names by then.
LoadVerdict ReadModule(SongModel& song, const std::string& dosName, bool acceptAnyVersion, DosFile* opened = nullptr);

}  // namespace kmx2
