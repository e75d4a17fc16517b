#include <gtest/gtest.h>

#include <vector>

#include "vl_chaincontrol.h"

namespace {

// Tick positions of a block loop cut as the chains do it, for a host that
// delivers blocks of `block` frames.
template <typename T>
std::vector<long> tickPositions(T period, long total, int block) {
  VLControlClock<T> clock;
  clock.setPeriod(period);
  std::vector<long> ticks;
  long pos = 0;
  while (pos < total) {
    const int frames = int(std::min<long>(block, total - pos));
    int done = 0;
    while (done < frames) {
      if (clock.tickDue()) {
        ticks.push_back(pos + done);
        clock.completeTick();
      }
      const int chunk = std::min(frames - done, clock.samplesToTick());
      EXPECT_GT(chunk, 0);
      done += chunk;
      clock.advance(chunk);
    }
    pos += frames;
  }
  return ticks;
}

// The same schedule from a plain fractional counter over one long block:
// chunk = int(period - counter + 1), tick when counter >= period.
template <typename T>
std::vector<long> referenceTicks(T period, long total) {
  std::vector<long> ticks;
  T counter = period;
  long done = 0;
  while (done < total) {
    if (counter >= period) {
      ticks.push_back(done);
      counter -= period;
    }
    const long chunk = std::min<long>(total - done, long(period - counter + T(1)));
    done += chunk;
    counter += T(chunk);
  }
  return ticks;
}

template <typename T>
void checkSchedule(double rate) {
  const T period = T(rate * 0.001);
  const long total = long(rate * 2);
  const auto reference = referenceTicks(period, total);
  for (int block : {1, 17, 64, 512, 4096})
    EXPECT_EQ(tickPositions(period, total, block), reference) << "rate " << rate << " block " << block;
}

TEST(ControlClock, ScheduleFollowsTheFractionalCounterForEveryBlockSize) {
  for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 22050.0, 192000.0}) {
    checkSchedule<float>(rate);
    checkSchedule<double>(rate);
  }
}

TEST(ControlClock, ChunksOf44Or45At44100) {
  const auto ticks = tickPositions(44.1f, 44100, 512);
  ASSERT_EQ(ticks.front(), 0);
  long sum = 0;
  for (size_t i = 1; i < ticks.size(); ++i) {
    const long d = ticks[i] - ticks[i - 1];
    EXPECT_TRUE(d == 44 || d == 45) << d;
    sum += d;
  }
  // 1000 ticks a second on average.
  EXPECT_NEAR(double(ticks.back()) / double(ticks.size() - 1), 44.1, 0.01);
}

TEST(ControlClock, CounterCarriesIntoTheNextBlock) {
  VLControlClock<double> clock;
  clock.setPeriod(44.1);
  EXPECT_TRUE(clock.tickDue());
  EXPECT_DOUBLE_EQ(clock.counter(), 44.1);
  clock.completeTick();  // counter 0, next tick after 45 samples
  clock.advance(45);
  ASSERT_TRUE(clock.tickDue());
  clock.completeTick();
  EXPECT_NEAR(clock.counter(), 0.9, 1e-12);
  // A block of 10 frames: one chunk, no tick, the counter ends at 10.9.
  EXPECT_GE(clock.samplesToTick(), 10);
  clock.advance(10);
  EXPECT_FALSE(clock.tickDue());
  EXPECT_NEAR(clock.counter(), 10.9, 1e-12);
}

TEST(ControlClock, RatesBelowOneTickPerSampleStillAdvance) {
  VLControlClock<float> clock;
  clock.setPeriod(0.5f);
  clock.completeTick();
  EXPECT_GE(clock.samplesToTick(), 1);
}

TEST(MeterBank, RestAndClear) {
  VLMeterBank m;
  m.clear();
  for (int v = 0; v < 3; ++v)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m.levels[v][r][c], v == 1 ? 1.0 : 0.0);
        EXPECT_EQ(m.state[v][r][c], v == 1 ? 1.0 : 0.0);
        EXPECT_EQ(m.maxima[v][r][c], 0.0);
        EXPECT_EQ(m.minima[v][r][c], 1.0);
      }
}

// Runs `ticks` periods in which every accumulated value is `level` for the
// level views and `gain` for the gain view; returns the smoothed values.
template <typename T>
void runPeriods(VLMeterBank& m, int ticks, double level, double gain) {
  for (int i = 0; i < ticks; ++i) {
    m.rest();
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) m.levels[v][r][c] = v == 1 ? gain : level;
    m.ballistics<T>();
  }
}

TEST(MeterBank, LevelsRiseFastAndFallSlowlyGainsTheReverse) {
  VLMeterBank m;
  m.clear();
  runPeriods<double>(m, 1, 0.5, 0.5);
  EXPECT_NEAR(m.levels[0][0][0], 0.3 * 0.5, 1e-15);
  EXPECT_NEAR(m.levels[1][1][1], 0.3 * 0.5 + 0.7, 1e-15);
  EXPECT_EQ(m.maxima[2][2][0], 0.5);
  EXPECT_EQ(m.minima[1][0][0], 0.5);
  runPeriods<double>(m, 1, 0.5, 0.5);
  EXPECT_NEAR(m.levels[0][0][0], 0.5 - 0.5 * 0.7 * 0.7, 1e-12);
  EXPECT_NEAR(m.levels[1][0][0], 0.5 + 0.5 * 0.7 * 0.7, 1e-12);
  runPeriods<double>(m, 60, 0.5, 0.5);
  EXPECT_NEAR(m.levels[2][1][0], 0.5, 1e-9);
  EXPECT_NEAR(m.levels[1][2][1], 0.5, 1e-9);
  // Signal gone: levels decay and gains recover by 0.01 of the distance.
  runPeriods<double>(m, 1, 0.0, 1.0);
  EXPECT_NEAR(m.levels[0][1][0], 0.99 * 0.5, 1e-8);
  EXPECT_NEAR(m.levels[1][1][0], 0.5 + 0.01 * 0.5, 1e-8);
  EXPECT_EQ(m.maxima[0][1][0], 0.0);
  EXPECT_EQ(m.minima[1][1][0], 1.0);
}

TEST(MeterBank, SinglePrecisionChainsUseSinglePrecisionCoefficients) {
  VLMeterBank a, b;
  a.clear();
  b.clear();
  runPeriods<float>(a, 1, 1.0, 0.0);
  runPeriods<double>(b, 1, 1.0, 0.0);
  EXPECT_EQ(a.levels[0][0][0], double(0.3f));
  EXPECT_EQ(b.levels[0][0][0], 0.3);
  EXPECT_EQ(a.state[0][0][0], double(0.3f) + double(1e-18f));
}

}  // namespace
