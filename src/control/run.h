#pragma once
// One run of the program: every subsystem's state in one place, with the host
// it runs on. Operations take the parts they touch; a test builds a fresh Run,
// sets what it needs and calls one operation.
#include <memory>

#include "console/console.h"
#include "console/timer.h"
#include "control/failure_rescue.h"
#include "control/output_target.h"
#include "control/row_loop.h"
#include "control/settings.h"
#include "control/status_lines.h"
#include "mixer/mix_buffer.h"
#include "mixer/mix_parts.h"
#include "mixer/mixer_state.h"
#include "mixer/sample_decay.h"
#include "module/module_window.h"
#include "module/pattern_buffer.h"
#include "module/song_model.h"
#include "output/block_table.h"
#include "output/block_writer.h"
#include "output/stem_files.h"
#include "output/volume_compensation.h"
#include "platform/host.h"
#include "sequencer/row_timing.h"
#include "sequencer/track_state.h"

namespace kmx2 {

struct Run {
  explicit Run(Host& h) : host(h), console(h), timer(h) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  Host& host;
  Console console;
  Timer timer;
  Settings settings;
  SongModel song;
  PatternBuffer pattern;
  ModuleWindow window;
  Tempo tempo;
  RowTiming timing;
  RowLoopState loop;
  StatusLineTexts statusLines;
  TrackStates tracks{};
  DecayArea decay;
  MixBuffer left;
  MixBuffer right;
  bool mixBuffersClear = false;  // both all zero already (handed back by the block writer)
  BlockTable blocks;
  OutputState output;
  CompensationState compensation;
  FailureRescue rescue;  // what a failure must still do for the files
  OutputTarget target;   // where the samples go: the WAV file, or a working file and then the target
  // /STEMS: each stem track's sums and file beside the mix's.
  StemSums stemSums;
  StemFiles stems;

  // Host seconds when the render began, past the questions before it (for
  // the finished line).
  double startSeconds = 0;

  // Mixing threads: 0 follows the machine, 1 mixes on the calling thread.
  int mixThreads = 0;
  MixerState mixer;
};

}  // namespace kmx2
