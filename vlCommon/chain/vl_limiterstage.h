#pragma once

// The last stage of every chain: the 0.73 ms look-ahead delay followed by
// the peak or the look-ahead ("RMS") limiter, with the limiter part of the
// parameter mapping and the fades that act on the limiters' output gains.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "vl_limiter.h"

template <typename T>
class VLLimiterStage {
public:
  vl_llimiter<T> lookaheadLimiter;
  vl_limiter<T> peakLimiter;
  vl_lookahead<T> lookahead;
  bool rms = false;  // limiter type: look-ahead ("RMS") or peak
  // From a fade-out to the next fade-in the output gains stay silent,
  // whatever parameter updates come in between.
  bool fadedOut = false;

  // Samples the stage delays its input at a rate: the chains' latency.
  static constexpr int latency(double rate) { return vl::lookaheadLength(rate); }

  void setSampleRate(T rate) {
    peakLimiter.setSampleRate(rate);
    // The window always equals the delay length computed from the same rate.
    lookaheadLimiter.rate = rate;
    lookaheadLimiter.setupWindow();
    lookahead.rate = rate;
    lookahead.reset();
  }
  void reset() {
    peakLimiter.reset();
    lookaheadLimiter.reset();
    lookahead.reset();
  }
  // Silences the delay's lines without moving its position (the look-ahead
  // limiter's rings stay aligned with it).
  void clearDelay() {
    std::fill_n(lookahead.lineL, delayLength(), static_cast<T>(0));
    std::fill_n(lookahead.lineR, delayLength(), static_cast<T>(0));
  }
  int delayLength() const { return std::min(lookahead.length, vl_lookahead<T>::kLineSize); }

  void tick() {
    peakLimiter.tick();
    lookaheadLimiter.tick();
  }
  void tock() {
    peakLimiter.tock();
    lookaheadLimiter.tock();
  }
  void advance() {
    peakLimiter.advance();
    lookaheadLimiter.advance();
  }

  // The negated ceilings follow their ramps (per sample, while they move).
  void followCeilings() {
    peakLimiter.negativeCeiling = -peakLimiter.ceiling.current;
    lookaheadLimiter.negativeCeiling = -lookaheadLimiter.ceiling.current;
  }

  // Chooses and sets the active limiter; the other is switched off and keeps
  // its state. A limiter switched on again is reset (peak) or re-windowed.
  void update(bool on, bool rmsType, T releasePercent, T releaseMin, T attenuationDb) {
    const bool wasRms = rms;
    const bool wasOn = wasRms ? lookaheadLimiter.on : peakLimiter.on;
    const bool wasClip = wasRms ? lookaheadLimiter.clipMode : peakLimiter.clipMode;
    const T wasGain = wasRms ? lookaheadLimiter.heldGain() : peakLimiter.heldGain();
    rms = rmsType;
    lookahead.length = vl::lookaheadLength(lookahead.rate);
    mOutputGain = static_cast<T>(std::pow(10.0, static_cast<double>(attenuationDb) * 0.05));
    const T outputGain = fadedOut ? kFadedGain : mOutputGain;
    if (rms) {
      if (!lookaheadLimiter.on && on) lookaheadLimiter.setupWindow();
      select(lookaheadLimiter, peakLimiter, on, releasePercent, releaseMin, static_cast<T>(0.003), outputGain);
    } else {
      if (!peakLimiter.on && on) peakLimiter.reset();
      select(peakLimiter, lookaheadLimiter, on, releasePercent, releaseMin, static_cast<T>(50), outputGain);
    }
    if (on && wasOn && (rms != wasRms || wasClip)) {
      if (rms)
        handOver(lookaheadLimiter, peakLimiter, rms != wasRms, wasGain);
      else
        handOver(peakLimiter, lookaheadLimiter, rms != wasRms, wasGain);
    }
  }

  // One sample: the pair goes into the delay, the delayed pair comes out
  // limited. The look-ahead limiter's detector sees the undelayed pair.
  [[gnu::always_inline]] inline void process(T& left, T& right) {
    T dl, dr;
    lookahead.step(left, right, dl, dr);
    if (rms)
      lookaheadLimiter.process(&dl, &dr, &left, &right, lookahead.position);
    else
      peakLimiter.process(&dl, &dr);
    left = dl;
    right = dr;
  }

  // Delay, limiter and switch fader over a piece of the path; without
  // `limit` (a soloed key) the pair only goes through the fader. `advance`
  // steps the settings they read, once per sample; `store(i, left, right)`
  // writes a result. Peaks before the delay and after the fader and the
  // limiter's lowest gain go to the meter values asked for.
  template <typename Advance, typename Store>
  void run(const T* bufL, const T* bufR, int frames, const T& fader, bool limit, bool outMeters, bool gainMeters,
           T* peakBefore, T* peakAfter, T& lowestGain, Advance&& advance, Store&& store) {
    if (limit && rms && lookaheadLimiter.on && !lookaheadLimiter.clipMode) {
      runLookahead(bufL, bufR, frames, fader, outMeters, gainMeters, peakBefore, peakAfter, lowestGain, advance, store);
      return;
    }
    for (int i = 0; i < frames; ++i) {
      advance();
      T left = bufL[i], right = bufR[i];
      if (limit) {
        if (outMeters) {
          peakBefore[0] = std::max(peakBefore[0], std::abs(left));
          peakBefore[1] = std::max(peakBefore[1], std::abs(right));
        }
        process(left, right);
      }
      left = left * fader;
      right = right * fader;
      store(i, left, right);
      if (outMeters) {
        peakAfter[0] = std::max(peakAfter[0], std::abs(left));
        peakAfter[1] = std::max(peakAfter[1], std::abs(right));
      }
      if (gainMeters) lowestGain = std::min(lowestGain, std::abs(gainMeter()));
    }
  }

  T gainMeter() const { return rms ? lookaheadLimiter.gainMeter : peakLimiter.gainMeter; }

  void endOfBlock() {
    if (peakLimiter.heldPeak < static_cast<T>(1e-10)) peakLimiter.heldPeak = static_cast<T>(0);
  }

  // Output fades on the limiters' output gains: the smoother runs as if the
  // rate were 30 Hz (pole e^-pi per tick) towards silence, or 350 Hz back up
  // to the output gain of the last parameter update.
  void fadeOut() {
    fadedOut = true;
    for (auto* g : {&peakLimiter.outputGain, &lookaheadLimiter.outputGain}) {
      g->rate = static_cast<T>(30);
      g->smoother.setSmootherFrequency(g->smoother.frequency, g->rate);
      g->target = kFadedGain;
    }
  }
  void fadeIn() {
    fadedOut = false;
    for (auto* g : {&peakLimiter.outputGain, &lookaheadLimiter.outputGain}) {
      g->rate = static_cast<T>(350);
      g->smoother.setSmootherFrequency(g->smoother.frequency, g->rate);
      g->target = mOutputGain;
    }
  }

private:
  static constexpr T kFadedGain = static_cast<T>(1e-12);
  T mOutputGain = static_cast<T>(1);  // from the last update()

  // run() with the look-ahead limiter limiting: the same steps, with the
  // delay position, the limiter's state and the meters on locals (the
  // stores to the lines, rings and outputs could alias them all).
  template <typename Advance, typename Store>
  void runLookahead(const T* bufL, const T* bufR, int frames, const T& fader, bool outMeters, bool gainMeters,
                    T* peakBefore, T* peakAfter, T& lowestGain, Advance& advance, Store& store) {
    vl_llimiter<T>& lim = lookaheadLimiter;
    typename vl_llimiter<T>::State s = lim.state();
    T* lineL = lookahead.lineL;
    T* lineR = lookahead.lineR;
    const int len = std::min(lookahead.length, vl_lookahead<T>::kLineSize);
    int position = lookahead.position;
    T before0 = peakBefore[0], before1 = peakBefore[1], after0 = peakAfter[0], after1 = peakAfter[1];
    T lowest = lowestGain;
    T g = lim.gainMeter;
    for (int i = 0; i < frames; ++i) {
      advance();
      T left = bufL[i], right = bufR[i];
      if (outMeters) {
        before0 = std::max(before0, std::abs(left));
        before1 = std::max(before1, std::abs(right));
      }
      T dl = lineL[position], dr = lineR[position];
      lineL[position] = left;
      lineR[position] = right;
      position = position + 1 >= len ? 0 : position + 1;
      g = lim.limit(s, &dl, &dr, std::max(std::abs(left), std::abs(right)), position);
      left = dl * fader;
      right = dr * fader;
      store(i, left, right);
      if (outMeters) {
        after0 = std::max(after0, std::abs(left));
        after1 = std::max(after1, std::abs(right));
      }
      if (gainMeters) lowest = std::min(lowest, std::abs(g));
    }
    lim.setState(s);
    lim.gainMeter = g;
    lookahead.position = position;
    peakBefore[0] = before0;
    peakBefore[1] = before1;
    peakAfter[0] = after0;
    peakAfter[1] = after1;
    lowestGain = lowest;
  }

  // While the stage stays on, a limiter that starts to run (the other type,
  // or this one out of clip mode) carries on from what ran, so no sample of
  // the switch passes the ceiling and the gain does not jump: a new type
  // takes over the ceiling and output gain as they stand (its own were left
  // wherever it last ran), the release is at its setting at once, and the
  // limiter's state starts from the outgoing gain and, for the look-ahead
  // limiter, from the audio already in the delay, which it has not seen.
  template <typename Active, typename Other>
  void handOver(Active& active, const Other& other, bool newType, T gain) {
    if (newType) {
      carry(active.ceiling, other.ceiling);
      carry(active.outputGain, other.outputGain);
      active.negativeCeiling = -active.ceiling.current;
    }
    if (active.clipMode) return;
    active.releaseCoef.tock();
    if constexpr (std::is_same_v<Active, vl_llimiter<T>>)
      active.takeOver(lookahead.lineL, lookahead.lineR, delayLength(),
                      static_cast<T>(1) - gain / active.ceiling.current);
    else
      active.takeOver(gain);
  }
  // A setting's ramp as it stands, towards its own new target.
  static void carry(vl_componentparameter<T>& to, const vl_componentparameter<T>& from) {
    const T target = to.target;
    to = from;
    to.target = target;
  }

  template <typename Active, typename Other>
  static void select(Active& active, Other& other, bool on, T releasePercent, T releaseMin, T releaseMinMs,
                     T outputGain) {
    other.on = false;
    other.gainMeter = static_cast<T>(1);
    active.on = on;
    active.gainMeter = static_cast<T>(1);
    active.ceiling.target = static_cast<T>(std::pow(10.0, -static_cast<double>(static_cast<T>(0.005))));  // -0.1 dB
    active.setRelease(releasePercent, releaseMin, releaseMinMs, static_cast<T>(1500));
    active.outputGain.target = outputGain;
  }
};
