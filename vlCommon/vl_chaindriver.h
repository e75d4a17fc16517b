#pragma once

// The control machinery every chain of the product line runs: the block is
// cut into chunks at control ticks (1 kHz); at a tick the chain polls its
// plug-in for changed parameters, runs the switch fader that makes bypass,
// solo and preset switches click-free, ticks or jumps its modules and hands
// the meter arrays over. The chain (Derived) supplies:
//   void updateParameters();            parameter mapping
//   void latchSwitches();               take bypass/solo states (in silence)
//   void Reset(bool resetFader);        module reset, calling resetControl()
//   void tickModules(); void tockModules();   all modules but the fader
//   void processChunk(T** in, T** out, int offset, int frames, int meterMode);
//   void endOfBlock();
//   static constexpr T kFaderSilence;   fader gain below which it is silent

#include <algorithm>
#include <atomic>

#include "vl_chaincontrol.h"
#include "vl_gain.h"

template <typename T, typename Derived>
class VLChainDriver {
public:
  // Set by the plug-in to switch presets while audio runs: the chain fades
  // out, makes the staged values live at the silent tick and fades back in.
  std::atomic<bool> pendingPresetSwitch{false};
  // Set by the plug-in (or by Reset): the next tick jumps every module to
  // its targets instead of ramping.
  std::atomic<bool> jumpToTargets{false};

  void Process(T** inputs, T** outputs, int frames) {
    int done = 0;
    while (done < frames) {
      if (mClock.tickDue()) {
        controlTick();
        mClock.completeTick();
      }
      const int chunk = std::min(frames - done, mClock.samplesToTick());
      self().processChunk(inputs, outputs, done, chunk, mPlug->chainMeterMode());
      done += chunk;
      mClock.advance(chunk);
    }
    self().endOfBlock();
  }

  T controlPeriod() const { return mClock.period(); }
  T tickCounter() const { return mClock.counter(); }
  const VLMeterBank& meters() const { return mMeters; }
  T faderGain() const { return mSwitchFader.gain.current; }

protected:
  explicit VLChainDriver(VLChainOwner* plug) : mPlug(plug) { mMeters.clear(); }

  Derived& self() { return static_cast<Derived&>(*this); }

  // Part of the chain's setSampleRate: the next sample begins with a tick.
  void setControlRate(T rate) {
    mClock.setPeriod(static_cast<T>(static_cast<double>(rate) * 0.001));
    mSwitchFader.rate = rate;
    mSwitchFader.reset();
  }

  // The fader at unity at once; its gain smoother runs at 3500 Hz, so a fade
  // takes about 20 ticks.
  void resetFader() {
    mSwitchFader.reset();
    auto& g = mSwitchFader.gain;
    g.rate = static_cast<T>(mPlug->chainSampleRate());
    g.smoother.setSmootherFrequency(static_cast<T>(3500), g.rate);
    g.target = static_cast<T>(1);
    mSwitchFader.wetGain.target = mSwitchFader.mix.target;
    mSwitchFader.tock();
  }

  // End of the chain's Reset: meters at rest, a tick at the next sample, and
  // that tick jumps to the targets.
  void resetControl() {
    mMeters.clear();
    mClock.arm();
    jumpToTargets = true;
  }

  // Fade out; the tick at which the fader is silent latches the switches.
  void requestFade() {
    mSwitchFader.gain.target = static_cast<T>(0);
    mSwitchFader.wetGain.target = static_cast<T>(0);
  }

  void controlTick() {
    if (mPlug->takeParamsChanged()) self().updateParameters();
    const bool pending = pendingPresetSwitch.load();
    if (pending) requestFade();
    if (mSwitchFader.gain.current < Derived::kFaderSilence) {
      mSwitchFader.gain.target = static_cast<T>(1);
      mSwitchFader.wetGain.target = mSwitchFader.mix.target;
      if (pending) {
        // Cleared before the switch: a request made while it runs is kept
        // for the next fade rather than lost.
        pendingPresetSwitch = false;
        mPlug->SwitchPreset();
        mPlug->clearParamsChanged();
        self().updateParameters();
        self().Reset(false);
        jumpToTargets = true;
      } else {
        self().latchSwitches();
        self().updateParameters();
      }
    }
    if (jumpToTargets.exchange(false)) {
      self().tockModules();
    } else {
      self().tickModules();
      mSwitchFader.tick();
    }
    mMeters.template ballistics<T>();
    mPlug->updateMeters(mMeters.levels, mMeters.maxima, mMeters.minima, int(mClock.period()));
    mMeters.rest();
  }

  VLChainOwner* mPlug;
  VLControlClock<T> mClock;
  vl_amplifier<T> mSwitchFader;
  VLMeterBank mMeters;
};
