#pragma once
// A run prepared for the mixer's tests: raw sample points written to a file
// in the test's own temporary folder, the module window open on it, the mix
// buffers allocated and the block length set. No DMF file is needed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "control/mix_parts_of.h"
#include "control/run.h"
#include "mixer/block_mixer.h"
#include "mixer/mixer_state.h"
#include "mixer/track_mixing.h"
#include "support/fake_host.h"
#include "support/temp_folder.h"

namespace kmx2::testing {

// The current track alone into the run's mix buffers, as MixBlock mixes each
// track on one thread (HoldTrack: a tick-delay block).
inline void MixTrack(Run& run) {
  const int t = run.loop.currentTrack;
  const uint8_t list[1] = {static_cast<uint8_t>(t)};
  PrepareFractionsFor(run.mixer.fractions, run.tracks, run.timing.blockLength, list, 1);
  MixVoice(run.tracks[t], MakeVoiceSetup(MixPartsOf(run), t),
           VoiceTarget{run.left.data(), run.right.data(), &TrackWindow(run.mixer, run.window, t)});
}
inline void HoldTrack(Run& run) {
  const int t = run.loop.currentTrack;
  HoldVoice(run.tracks[t], MakeVoiceSetup(MixPartsOf(run), t),
            VoiceTarget{run.left.data(), run.right.data(), &TrackWindow(run.mixer, run.window, t)});
}

// The fades of one row on their own, as the row loop mixes them after the tracks.
inline void MixDecay(Run& run) { MixBlock(MixPartsOf(run), BlockKind::kRow, 0, {}); }

class MixerFixture {
 public:
  MixerFixture() {
    if (!temp_.made()) ADD_FAILURE() << "no temporary folder";
    run = std::make_unique<Run>(host);
  }
  ~MixerFixture() { run.reset(); }
  MixerFixture(const MixerFixture&) = delete;
  MixerFixture& operator=(const MixerFixture&) = delete;

  // Appends a sample's points to the data file; returns its sample number.
  int AddSample16(const std::vector<int16_t>& points) {
    SampleInfo& info = NewSample(static_cast<int32_t>(points.size()), true);
    for (int16_t v : points) {
      data_.push_back(static_cast<uint8_t>(v & 0xFF));
      data_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    (void)info;
    return run->song.sampleCount;
  }
  int AddSample8(const std::vector<int8_t>& points) {
    NewSample(static_cast<int32_t>(points.size()), false);
    for (int8_t v : points) data_.push_back(static_cast<uint8_t>(v));
    return run->song.sampleCount;
  }
  SampleInfo& sample(int number) { return run->song.samples[number]; }
  void Loop(int number, int32_t loopStart, int32_t loopEnd) {
    sample(number).looped = true;
    sample(number).loopStart = loopStart;
    sample(number).loopEnd = loopEnd;
  }

  // Writes the data file and opens the window on it; sizes the buffers.
  void Open(int32_t largestBlock = 16380) {
    // A few bytes after the last sample, as in a module file.
    std::vector<uint8_t> bytes = data_;
    bytes.insert(bytes.end(), 7, 0x5A);
    const std::filesystem::path path = folder_ / "SAMPLES.DAT";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    run->window.Open(path.string());
    run->timing.largestBlock = largestBlock;
    run->left.Allocate(largestBlock);
    run->right.Allocate(largestBlock);
    SetBlockLength(largestBlock);
  }

  void SetBlockLength(int32_t frames) {
    run->timing.blockLength = frames;
    run->left.Clear(frames);
    run->right.Clear(frames);
  }

  // A track playing `number` from `position` at a steady step, volume and pan.
  TrackState& Voice(int track, int number, double position, double step, uint8_t volume, uint8_t pan) {
    TrackState& r = run->tracks[track];
    r = TrackState{};
    r.sample = number;
    r.lastSample = number;
    r.looped = sample(number).looped;
    r.position = Real48::FromDouble(position);
    r.stepStart = r.step = Real48::FromDouble(step);
    r.noteStart = r.note = Real48(37);
    r.volumeStart = r.volume = volume;
    r.panStart = r.pan = pan;
    r.direction = 1;
    r.advancing = true;
    r.audible = true;
    return r;
  }

  const std::filesystem::path& folder() const { return folder_; }

  FakeHost host;
  std::unique_ptr<Run> run;

 private:
  SampleInfo& NewSample(int32_t length, bool sixteenBit) {
    const int number = ++run->song.sampleCount;
    SampleInfo& info = run->song.samples[number];
    info = SampleInfo{};
    info.length = length;
    info.sixteenBit = sixteenBit;
    info.dataPos = static_cast<int32_t>(data_.size());
    info.frequency = 8363;
    info.volume = 255;
    return info;
  }

  TempFolder temp_{TempFolder::kStay};
  std::filesystem::path folder_ = temp_.path();
  std::vector<uint8_t> data_ = std::vector<uint8_t>(3, 0x11);  // point 0 is never at file position 0
};

}  // namespace kmx2::testing
