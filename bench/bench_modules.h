#pragma once
// The generated modules the render benchmark plays: order entries of one
// 64-row pattern at the default tempo (100 of them, 25 for the busy shape),
// rendered at 44100 Hz stereo 16-bit.
#include "support/module_builder.h"

namespace kmx2::bench {

// Steady notes: every track strikes one of two looped samples (16-bit and
// 8-bit, 20000 points, loop 1000..19900, 8363 Hz, volume 255) with a new
// note and volume every 4th row. TRACKS from 1 to 32.
testing::ModuleBuilder SteadyModule(int tracks);

// Busy music: 8 tracks, a note in every row of every track with one of the
// effects songs use most (the note vibrato in its three shapes, arpeggio,
// a slide toward a note, volume slides, the volume and the pan vibrato,
// a note cut, a periodic restart), on six samples with short loops of 32 to
// 2000 points.
testing::ModuleBuilder BusyModule();
inline constexpr int kBusyTracks = 8;

}  // namespace kmx2::bench
