#pragma once
// What mixing a block touches, handed in by the row loop: the song and its
// file, the tracks, the fades, the mix buffers, the mixer's own state and the
// few options it reads. The mixer owns none of it.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mixer/mix_buffer.h"
#include "mixer/mixer_state.h"
#include "mixer/sample_decay.h"
#include "module/module_window.h"
#include "module/song_model.h"
#include "sequencer/track_state.h"

namespace kmx2 {

// The options a block is mixed with, as the command line set them.
struct MixOptions {
  bool stereo = true;
  int32_t sampleRate = 44100;
  int32_t rateDiv80 = 0;                   // sampleRate div 80
  int32_t decayLength = 0;                 // frames a fade lasts; 0: no fades
  std::array<bool, 32> interpolationOn{};  // index t - 1 for track t
  // Tracks left out of the mix (/MUTE, /SOLO): mixed as ever, with their
  // fades, so that every record moves as in the full mix, into sums unheard.
  std::array<bool, 32> silenced{};
};

// The tracks summed each into buffers of their own as well (/STEMS): a
// stem's track and its fades are one job, into its own sums only; the mix
// then adds every stem of a heard track into its buffers, so that its sums
// are those it has without stems.
struct StemSums {
  std::vector<uint8_t> tracks;  // the track of each stem, in order
  std::vector<MixBuffer> left;  // each stem's sums (both channels, also in mono)
  std::vector<MixBuffer> right;
  // What becomes of the sums, set by the owner: once the block's mix is
  // summed, mixDone on the calling thread (the mix is written, its factor
  // known); then stemDone(k) for each stem, on the mixing threads when
  // there are any (each stem once; its sums may be changed).
  std::function<void()> mixDone;
  std::function<void(int stem, int32_t* left, int32_t* right)> stemDone;

  bool On() const { return !tracks.empty(); }
  // The stem of track t, or -1.
  int StemOf(int t) const {
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i] == t) return static_cast<int>(i);
    }
    return -1;
  }
  void Allocate(const std::vector<uint8_t>& stemTracks, int32_t largestBlock) {
    tracks = stemTracks;
    left.assign(tracks.size(), MixBuffer());
    right.assign(tracks.size(), MixBuffer());
    for (size_t i = 0; i < tracks.size(); ++i) {
      left[i].Allocate(largestBlock);
      right[i].Allocate(largestBlock);
    }
  }
};

struct MixParts {
  const SongModel& song;
  ModuleWindow& window;  // the module's own; the tracks' windows open on its file
  TrackStates& tracks;
  DecayArea& decay;
  MixBuffer& left;
  MixBuffer& right;
  MixerState& mixer;
  MixOptions options;
  int32_t blockLength = 0;   // frames of the block being mixed
  uint8_t currentTrack = 0;  // the track whose record the fades borrow
  int mixThreads = 0;        // 0 follows the machine, 1 mixes on the calling thread
  StemSums* stems = nullptr; // with /STEMS: the sums of each stem track of its own
};

}  // namespace kmx2
