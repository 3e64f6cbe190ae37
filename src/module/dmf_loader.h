#pragma once
// The DMF loader: reads the header, the chunk heads, the pattern heads and the
// sample records once into run.song and passes every data block over by
// seeking. What cannot be rendered is refused here, before any count from the
// file sizes a table: the message, then AbortLoad.
#include <string>

#include "platform/dos_file.h"

namespace kmx2 {

struct Run;

void LoadModule(Run&, const std::string& dosName);

// Reads the next 4 bytes of `file`; unless they are `tag`, reports
// "Fehler in DDMF: " + tag + " --> " + the bytes read, closes the file and
// ends through AbortLoad.
void ExpectTag(Run&, DosFile& file, const char* tag);

}  // namespace kmx2
