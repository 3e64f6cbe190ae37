#include "mixer/sample_fetch.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/mixer_fixture.h"

namespace kmx2 {
namespace {

using testing::MixerFixture;

// Point n of the 16-bit test sample holds 10 x n, so a read names its points.
std::vector<int16_t> Ramp16(int length) {
  std::vector<int16_t> points(length);
  for (int n = 0; n < length; ++n) points[n] = static_cast<int16_t>(10 * n);
  return points;
}

class SampleFetchTest : public ::testing::Test {
 public:
  void SetUp() override {
    unlooped = f.AddSample16(Ramp16(1000));
    looped = f.AddSample16(Ramp16(300));
    f.Loop(looped, 100, 200);
    std::vector<int8_t> bytes(20, 0);
    bytes[10] = 100;
    bytes[11] = -100;
    eight = f.AddSample8(bytes);
    // Points 0 and 1 of the backwards case: 1000 and 3000.
    std::vector<int16_t> edge(10, 0);
    edge[0] = 1000;
    edge[1] = 3000;
    start = f.AddSample16(edge);
    f.Open();
  }

  int32_t Fetch(int number, double position, bool interpolationOn = true) {
    TrackState& r = f.Voice(1, number, position, 0.5, 255, 0);
    return FetchSample(r, f.run->song, f.run->window, interpolationOn);
  }

  MixerFixture f;
  int unlooped = 0, looped = 0, eight = 0, start = 0;
};

TEST_F(SampleFetchTest, ReadsPointsAndInterpolates) {
  struct Case {
    const char* name;
    int SampleFetchTest::*sample;
    double position;
    bool interpolationOn;
    int32_t expected;
  };
  const Case cases[] = {
      {"integer position, interpolation on", &SampleFetchTest::unlooped, 10.0, true, 100},
      {"integer position, interpolation off", &SampleFetchTest::unlooped, 10.0, false, 100},
      {"a quarter past: 0.75 x 100 + 0.25 x 110", &SampleFetchTest::unlooped, 10.25, true, 102},
      {"without interpolation the truncated point", &SampleFetchTest::unlooped, 10.75, false, 100},
      {"last point of an unlooped sample", &SampleFetchTest::unlooped, 999.0, true, 9990},
      {"8-bit halfway between 100 and -100", &SampleFetchTest::eight, 10.5, true, 0},
      {"8-bit quarter: 50 x 256", &SampleFetchTest::eight, 10.25, true, 12800},
      {"8-bit point scaled by 256", &SampleFetchTest::eight, 11.0, true, -25600},
      {"8-bit without interpolation", &SampleFetchTest::eight, 10.25, false, 25600},
      {"before the loop is read directly", &SampleFetchTest::looped, 50.5, true, 505},
      {"seam 199.5: points 199 and 100", &SampleFetchTest::looped, 199.5, true, 1495},
      {"loop end reads the loop start", &SampleFetchTest::looped, 200.0, true, 1000},
      {"250.0 reads point 150", &SampleFetchTest::looped, 250.0, true, 1500},
      {"299.0 reads point 199", &SampleFetchTest::looped, 299.0, true, 1990},
      {"1234.75: points 134 and 135", &SampleFetchTest::looped, 1234.75, true, 1347},
      {"1234.75 without interpolation: point 134", &SampleFetchTest::looped, 1234.75, false, 1340},
      // Backwards past point 0 of a looped sample: counted back from the loop end.
      {"-1.0 in the loop reads point 199", &SampleFetchTest::looped, -1.0, true, 1990},
      {"-100.0 reads point 100", &SampleFetchTest::looped, -100.0, true, 1000},
      {"-101.0 reads point 199 again", &SampleFetchTest::looped, -101.0, true, 1990},
      // a = -2 -> 198, b = -1 -> 199, weights 1.25 and -0.25 of the unwrapped pair.
      {"-2.25 extrapolates from points 198 and 199", &SampleFetchTest::looped, -2.25, true, 1977},
      // Trunc(-0.5) = 0, so the pair is 0 and 1 with weights 1.5 and -0.5.
      {"-0.5 on an unlooped sample", &SampleFetchTest::start, -0.5, true, 0},
      {"-0.25 on an unlooped sample", &SampleFetchTest::start, -0.25, true, 500},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fetch(this->*c.sample, c.position, c.interpolationOn), c.expected) << c.name;
    EXPECT_NE(f.run->tracks[1].sample, 0) << c.name;
  }
}

TEST_F(SampleFetchTest, UnloopedSampleEndsPastItsLastPoint) {
  for (double position : {999.5, 1000.0, 5000.25, -1.0, -3.5}) {
    EXPECT_EQ(Fetch(unlooped, position), 0) << position;
    EXPECT_EQ(f.run->tracks[1].sample, 0) << position;
  }
}

TEST_F(SampleFetchTest, APositionPastThe32BitRangeMovesBackByWholeLoops) {
  // Loop 100 .. 199: the fetch reads the points and weights of the unbounded
  // position, and keeps a position whole loops back from it.
  struct Case {
    const char* name;
    double position;
    int32_t expected;
    double kept;
  };
  const Case cases[] = {
      {"just past 2^31: points 182 and 183", 2147483682.75, 1827, 282.75},
      {"2^45: point 132", 35184372088832.0, 1320, 232.0},
      // a = -2147483658 -> 142, b -> 143, weights 1.5 and -0.5.
      {"below -2^31 backwards", -2147483658.5, 1415, -58.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fetch(looped, c.position), c.expected) << c.name;
    EXPECT_EQ(f.run->tracks[1].position.value(), c.kept) << c.name;
    EXPECT_EQ(Fetch(looped, c.kept), c.expected) << c.name << ": the kept position reads the same";
  }
  // Without a loop such a position is far past the end.
  for (double position : {2147483648.0, -2147483650.0}) {
    EXPECT_EQ(Fetch(unlooped, position), 0) << position;
    EXPECT_EQ(f.run->tracks[1].sample, 0) << position;
  }
}

TEST_F(SampleFetchTest, MutedTrackGivesZeroAndKeepsItsSample) {
  TrackState& r = f.Voice(1, unlooped, 10.0, 0.5, 255, 0);
  r.audible = false;
  EXPECT_EQ(FetchSample(r, f.run->song, f.run->window, true), 0);
  EXPECT_EQ(r.sample, unlooped);
}

TEST_F(SampleFetchTest, SampleWithoutDataEndsAtOnce) {
  // Sample 0, a number past the sample count, and a looped flag left on a
  // sample without a loop: all end at the first fetch without a read.
  for (int number : {0, 200}) {
    TrackState& r = f.Voice(1, unlooped, 0.0, 0.5, 255, 0);
    r.sample = static_cast<uint8_t>(number);
    r.looped = true;
    EXPECT_EQ(FetchSample(r, f.run->song, f.run->window, true), 0) << number;
    EXPECT_EQ(r.sample, 0) << number;
  }
  TrackState& r = f.Voice(1, unlooped, 999.5, 0.5, 255, 0);
  r.looped = true;  // the sample itself has no loop
  EXPECT_EQ(FetchSample(r, f.run->song, f.run->window, true), 0);
  EXPECT_EQ(r.sample, 0);
}

}  // namespace
}  // namespace kmx2
