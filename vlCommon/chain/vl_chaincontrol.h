#pragma once

#include <algorithm>

#include "vl_chainowner.h"

// Control-rate machinery shared by the signal chains: the cutting of blocks
// at control ticks and the meter arrays with their ballistics.

// Ticks every `period` samples, with a fractional period (44.1 at 44.1 kHz
// gives chunks of 44 or 45 samples). The counter is kept as the fractional
// value at the last tick plus an integer count of samples since, and the
// distance to the next tick is settled once per tick: so the schedule, and
// with it the audio, is the same whatever block sizes the host uses.
template <typename T>
class VLControlClock {
public:
  void setPeriod(T period) {
    mPeriod = period;
    arm();
  }
  // Next sample processed begins with a tick.
  void arm() {
    mOrigin = mPeriod;
    mElapsed = 0;
    mToTick = 0;
  }
  T period() const { return mPeriod; }
  // Samples counted since the last tick, fractional.
  T counter() const { return mOrigin + T(mElapsed); }
  bool tickDue() const { return mToTick <= 0; }
  int samplesToTick() const { return mToTick; }

  // Consumes a due tick and schedules the next one: chunks of
  // int(period - counter + 1) until the counter reaches the period.
  void completeTick() {
    mOrigin = counter() - mPeriod;
    mElapsed = 0;
    int n = 0;
    T c = mOrigin;
    do {
      const T room = mPeriod - c + T(1);
      // Below one sample per tick (rates under 1 kHz) still make progress.
      n += room >= T(1) ? int(room) : 1;
      c = mOrigin + T(n);
    } while (c < mPeriod);
    mToTick = n;
  }
  void advance(int samples) {
    mElapsed += samples;
    mToTick -= samples;
  }

private:
  T mPeriod = T(0);
  T mOrigin = T(0);
  int mElapsed = 0;
  int mToTick = 0;
};

// The three meter arrays handed to the plug-in at every tick, plus the
// smoothed state between ticks. View 1 holds gains (rest at 1, minimum of a
// period), views 0 and 2 levels (rest at 0, maximum of a period).
struct VLMeterBank {
  VLMeterArray levels;
  VLMeterArray maxima;
  VLMeterArray minima;
  VLMeterArray state;

  static constexpr int kGainView = 1;

  // A level's peak, a gain's minimum, over the period.
  void raise(int view, int row, int channel, double v) {
    levels[view][row][channel] = std::max(levels[view][row][channel], v);
  }
  void lower(int view, int row, int channel, double v) {
    levels[view][row][channel] = std::min(levels[view][row][channel], v);
  }

  // Accumulators of one period back to rest.
  void rest() {
    for (int v = 0; v < 3; ++v)
      for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 2; ++c) {
          levels[v][m][c] = v == kGainView ? 1.0 : 0.0;
          maxima[v][m][c] = 0.0;
          minima[v][m][c] = 1.0;
        }
  }
  // Everything at rest, including the smoothed state.
  void clear() {
    rest();
    for (int v = 0; v < 3; ++v)
      for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 2; ++c) state[v][m][c] = v == kGainView ? 1.0 : 0.0;
  }

  // Smooths the values accumulated in `levels` over the period just ended:
  // levels rise fast (0.3) and fall slowly (0.01), gains the reverse. The
  // coefficients are those of the chain's sample type.
  template <typename T>
  void ballistics() {
    const double fast = double(T(0.3));
    const double slow = double(T(0.01));
    const double floor = double(1e-18f);
    for (int v = 2; v >= 0; --v)
      for (int m = 0; m < 3; ++m)
        for (int c = 0; c < 2; ++c) {
          const double p = levels[v][m][c];
          const double s = state[v][m][c];
          const double k = v == kGainView ? (p > s ? slow : fast) : (p < s ? slow : fast);
          maxima[v][m][c] = std::max(maxima[v][m][c], p);
          minima[v][m][c] = std::min(minima[v][m][c], p);
          const double smoothed = k * p + (1.0 - k) * s;
          levels[v][m][c] = smoothed;
          state[v][m][c] = smoothed + floor;
        }
  }
};
