#pragma once
// A new render of a built module in its own temporary folder, run stage by
// stage on a fake host: the settings are set directly, so a test can stop
// between order entries and look at the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/program_exit.h"
#include "control/render_driver.h"
#include "control/run.h"
#include "support/exit_code.h"
#include "support/fake_host.h"
#include "support/module_builder.h"
#include "support/temp_folder.h"

namespace kmx2::testing {

class RenderFixture : public ::testing::Test {
 protected:
  RenderFixture() : run(std::make_unique<kmx2::Run>(host)) {
    host.terminal = false;
    SetUpSettings();
  }

  // Batch mode, the module and its target in the folder, 44100 Hz stereo 16-bit.
  void SetUpSettings() {
    Settings& s = run->settings;
    s.interactive = false;
    s.moduleName = (folder.path() / "SONG.DMF").string();
    s.targetName = (folder.path() / "OUT.WAV").string();
    s.stateName = (folder.path() / "SONG.KMX").string();
    SetRate(44100);
  }

  void SetRate(int32_t rate, int32_t decayTime = 50) {
    Settings& s = run->settings;
    s.sampleRate = rate;
    s.decayTime = decayTime;
    s.rateDiv80 = rate / 80;
    s.decayLength = rate / decayTime;
  }

  // Saves the module and runs everything up to the first row.
  void Start(const ModuleBuilder& module) {
    module.Save(folder.path() / "SONG.DMF");
    ASSERT_EQ(ExitCodeOf([&] { StartNewRender(*run); }), -1) << "the render did not start";
  }

  // One order entry, as the driver's loop runs it.
  void RenderEntry(uint16_t orderPosition) {
    run->loop.orderPosition = orderPosition;
    RenderOrderEntry(*run, static_cast<uint16_t>(run->song.orders[orderPosition] + 1));
  }

  // A whole new render; returns the exit code (-1 when it just returned).
  int RenderAll(const ModuleBuilder& module) {
    module.Save(folder.path() / "SONG.DMF");
    return ExitCodeOf([&] { RenderNew(*run); });
  }


  // The samples of the finished file, channels interleaved.
  std::vector<int16_t> Samples16() const {
    const std::vector<uint8_t> bytes = TempFolder::Read(folder.path() / "OUT.WAV");
    std::vector<int16_t> samples(bytes.size() < 44 ? 0 : (bytes.size() - 44) / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
  }

  TempFolder folder;
  FakeHost host;
  std::unique_ptr<kmx2::Run> run;
};

}  // namespace kmx2::testing
