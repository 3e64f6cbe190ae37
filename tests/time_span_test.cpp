/*
 * Checks TimeSpanText against a table of second counts: an H:MM:SS clock, then the German wording
 * in brackets, which skips zero units and is absent at zero or below.
 */
#include "console/time_span.h"

#include <gtest/gtest.h>

namespace kmx2 {
namespace {

TEST(TimeSpanText, ClockFormAndSpokenForm) {
  struct Case { int32_t seconds; const char* text; };
  // 360000000 / 3600 gives 100000 hours; "100000:00:00" has 12 characters and loses two, while the
  // bracketed words stay whole.
  const Case cases[] = {
      {0, "0:00:00"},
      {1, "0:00:01 (1 Sekunde)"},
      {59, "0:00:59 (59 Sekunden)"},
      {60, "0:01:00 (1 Minute)"},
      {61, "0:01:01 (1 Minute und 1 Sekunde)"},
      {125, "0:02:05 (2 Minuten und 5 Sekunden)"},
      {3600, "1:00:00 (1 Stunde)"},
      {3601, "1:00:01 (1 Stunde und 1 Sekunde)"},
      {3660, "1:01:00 (1 Stunde und 1 Minute)"},
      {3661, "1:01:01 (1 Stunde, 1 Minute und 1 Sekunde)"},
      {7322, "2:02:02 (2 Stunden, 2 Minuten und 2 Sekunden)"},
      {36000, "10:00:00 (10 Stunden)"},
      {-1, "0:00:00"},
      {-3661, "0:00:00"},
      {600, "0:10:00 (10 Minuten)"},
      {360000000, "100000:00: (100000 Stunden)"},  // the clock form is cut at 10
  };
  // A mismatch prints its seconds, and the remaining rows still run.
  for (const Case& c : cases) EXPECT_EQ(TimeSpanText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace kmx2
