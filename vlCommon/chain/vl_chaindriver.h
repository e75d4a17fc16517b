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
//   void endOfBlock();
//   void doFadeOut(); void doFadeIn();  output fades (run at a tick on request)
//   bool delayIdle() const;             bypass or a solo latched (the
//                                       look-ahead delay unused)
//   VLLimiterStage<T> limiters;         its delay is cleared and refilled
//                                       when the working path returns
// and for the chunks between ticks (see processChunk):
//   void collectRamps();                note the settings that move
//   bool bypassed() const; bool settled() const; void advanceAll();
//   struct ChunkMeters; static constexpr int kPiece;
//   void processPiece(T** in, T** out, int offset, int frames, int meterMode, ChunkMeters&);
//   void mergeMeters(const ChunkMeters&, int meterMode);
//   static constexpr T kFaderSilence;   fader gain below which it is silent

#include <algorithm>
#include <atomic>
#include <type_traits>

#include "vl_chaincontrol.h"
#include "vl_compressor.h"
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

  // The plug-in's fade notices: the next tick starts the fade, after any
  // parameter update of that tick, so the update cannot undo it.
  void requestFadeOut() { mFadeRequest = kFadeOutRequested; }
  void requestFadeIn() { mFadeRequest = kFadeInRequested; }

  void Process(T** inputs, T** outputs, int frames) {
    int done = 0;
    while (done < frames) {
      if (mClock.tickDue()) {
        controlTick();
        mClock.completeTick();
      }
      const int chunk = std::min(frames - done, mClock.samplesToTick());
      processChunk(inputs, outputs, done, chunk, mPlug->chainMeterMode());
      done += chunk;
      mClock.advance(chunk);
    }
    self().endOfBlock();
  }

  T controlPeriod() const { return mClock.period(); }
  T tickCounter() const { return mClock.counter(); }
  const VLMeterBank& meters() const { return mMeters; }
  T faderGain() const { return mSwitchFader.gain.current; }

  // Writes one output pair. Where both outputs are one buffer (a single
  // connected output, routed) it gets the mean of the pair, which is either
  // value when they are equal, and both values become that mean.
  static void storePair(T* outL, T* outR, int i, T& left, T& right) {
    if (outL == outR) {
      left = right = (left + right) * static_cast<T>(0.5);
      outL[i] = left;
    } else {
      outL[i] = left;
      outR[i] = right;
    }
  }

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

  // One stretch between ticks: bypassed as a whole, or the working path in
  // pieces of up to kPiece samples (each of the chain's stages runs over a
  // piece in turn), then the chunk's meter values.
  void processChunk(T** inputs, T** outputs, int offset, int frames, int meterMode) {
    self().collectRamps();
    if (self().bypassed()) {
      bypassChunk(inputs, outputs, offset, frames);
      return;
    }
    if (!self().delayIdle()) mRefill = std::max(0, mRefill - frames);
    // The compressors' block forms keep scratch arrays of kBlock samples.
    static_assert(Derived::kPiece <= vl_compressor<T>::kBlock);
    typename Derived::ChunkMeters meters;
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, Derived::kPiece);
      self().processPiece(inputs, outputs, offset + done, n, meterMode, meters);
      done += n;
    }
    self().mergeMeters(meters, meterMode);
  }

  // The bypassed path over a chunk: the inputs times the fader, undelayed
  // (a non-finite input sample as 0, as on the working path).
  // Both inputs of a sample are read before its outputs are written, so
  // in-place and routed buffers are faded once. Settings that still move
  // keep stepping.
  void bypassChunk(T** inputs, T** outputs, int offset, int frames) {
    const T* inL = inputs[0] + offset;
    const T* inR = inputs[1] + offset;
    T* outL = outputs[0] + offset;
    T* outR = outputs[1] + offset;
    if (self().settled()) {
      const T g = mSwitchFader.gain.current;
      for (int i = 0; i < frames; ++i) {
        T left = vl::finiteOrZero(inL[i]) * g, right = vl::finiteOrZero(inR[i]) * g;
        storePair(outL, outR, i, left, right);
      }
      return;
    }
    const T& fader = mSwitchFader.gain.current;
    for (int i = 0; i < frames; ++i) {
      self().advanceAll();
      T left = vl::finiteOrZero(inL[i]) * fader, right = vl::finiteOrZero(inR[i]) * fader;
      storePair(outL, outR, i, left, right);
    }
  }

  void controlTick() {
    if (mPlug->takeChainParamsChanged(kChainSlot)) self().updateParameters();
    if (mFadeRequest.load(std::memory_order_relaxed) != kNoFadeRequest) {
      const int fade = mFadeRequest.exchange(kNoFadeRequest);
      if (fade == kFadeOutRequested) self().doFadeOut();
      if (fade == kFadeInRequested) self().doFadeIn();
    }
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
        mPlug->clearChainParamsChanged(kChainSlot);
        self().updateParameters();
        self().Reset(false);
        jumpToTargets = true;
      } else {
        const bool wasIdle = self().delayIdle();
        self().latchSwitches();
        self().updateParameters();
        // Back from bypass or solo the delay still holds the audio of the
        // moment they began: it is silenced, and the fader stays down until
        // the delay holds only audio written since, so nothing stale and no
        // step reaches the output.
        if (wasIdle && !self().delayIdle()) {
          self().limiters.clearDelay();
          mRefill = self().limiters.delayLength();
        }
      }
      if (mRefill > 0) requestFade();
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

  // Which of its owner's parameters-changed flags this chain takes.
  static constexpr int kChainSlot = std::is_same<T, double>::value ? 1 : 0;
  enum { kNoFadeRequest, kFadeOutRequested, kFadeInRequested };

  VLChainOwner* mPlug;
  std::atomic<int> mFadeRequest{kNoFadeRequest};
  VLControlClock<T> mClock;
  vl_amplifier<T> mSwitchFader;
  VLMeterBank mMeters;
  int mRefill = 0;  // samples the delay takes before the fader may rise
};
