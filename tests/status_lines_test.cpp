// The status lines under the frame: the texts kept from row to row show what
// freshly made ones would.
#include "control/status_lines.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "control/run.h"
#include "support/fake_host.h"

namespace kmx2 {
namespace {

using testing::FakeHost;

// A run whose timer started at second 0 of its host's clock.
struct TimedRun {
  TimedRun() : run(std::make_unique<Run>(host)) {
    run->song.orderCount = 12;
    run->pattern.rows = 64;
    run->timing.totalSeconds = Real48(600);
    run->timer.HookTimer();
  }
  // The lines for a row at `clock` seconds with `done` seconds of audio, on
  // a cleared screen: only the run's kept texts carry over.
  const ScreenMemory& LinesAt(double clock, Real48 done, uint16_t row) {
    run->console.ClearScreen();
    host.seconds = clock;
    run->output.secondsDone = done;
    run->loop.currentRow = row;
    WriteStatusLines(*run);
    return run->console.screen();
  }
  FakeHost host;
  std::unique_ptr<Run> run;
};

TEST(StatusLines, KeptTextsShowWhatFreshOnesWould) {
  struct Step {
    double clock;
    double done;
  };
  // Seconds that stay, move on, come back, and pass the minute and the hour;
  // the remaining time rises and falls with them.
  const Step steps[] = {{0.5, 0.0}, {1.5, 0.5}, {1.9, 0.75}, {61.5, 20.0}, {61.7, 20.5}, {3725.0, 300.0},
                        {1.5, 0.5}, {7322.0, 599.0}, {7323.0, 600.0}};
  TimedRun kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.clock);
    const Real48 done = Real48::FromDouble(step.done);
    const uint16_t row = static_cast<uint16_t>(step.clock) % 64;
    const ScreenMemory& shown = kept.LinesAt(step.clock, done, row);
    TimedRun fresh;
    const ScreenMemory& expected = fresh.LinesAt(step.clock, done, row);
    for (int y = 15; y <= 20; ++y) {
      EXPECT_EQ(FakeHost::TextAt(shown, 1, y, 80), FakeHost::TextAt(expected, 1, y, 80)) << "row " << y;
    }
    EXPECT_EQ(shown.cells, expected.cells);
    EXPECT_EQ(shown.cursorY, expected.cursorY);
  }
  // What the last step showed, spelled out.
  const ScreenMemory& last = kept.LinesAt(61.5, Real48(20), 3);
  EXPECT_EQ(FakeHost::TextAt(last, 4, 16, 31), "    Sequenzer: 0/12  Zeile 4/64");
  EXPECT_EQ(FakeHost::TextAt(last, 1, 18, 55), "    Verstrichene Zeit: 0:01:01 (1 Minute und 1 Sekunde)");
  EXPECT_EQ(FakeHost::TextAt(last, 4, 20, 55), "    0:29:29 (29 Minuten und 29 Sekunden)               ");
}

}  // namespace
}  // namespace kmx2
