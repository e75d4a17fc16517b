#pragma once

// The machinery every chain of the product line runs, and the modules at
// both ends of each: input stage and tube, the dry and key gains, output
// mix, phase rotator and limiter stage. The block is cut into chunks at
// control ticks (1 kHz); at a tick the chain polls its plug-in for changed
// parameters, runs the switch fader that makes bypass, solo and preset
// switches click-free, ticks or jumps its modules and hands the meter
// arrays over. Between ticks the working path runs in pieces of up to
// kPiece samples, each stage over the whole piece in turn; only moving
// settings are stepped. The chain (Derived) supplies:
//   void updateParameters();            parameter mapping
//   void latchSwitches();               take bypass/solo states (in silence)
//   void eachStage(Op);                 its own modules (keys, compressors,
//                                       matrices), each with reset, tick,
//                                       tock and a rate
//   void eachCompressor(Op);
//   void collectStages(front, keys, wet);  its moving settings, by the
//                                       stage that reads them
//   bool bypassed() const; bool soloed() const; bool keyInput() const;
//   void runStages(Piece&, bool solo, int meterMode, ChunkMeters&);
//                                       the piece from the inputs to the
//                                       rotator's input (bufL, bufR)
//   struct ChunkMeters;                 with outPre, outFinal, gainLim
//   void mergeMeters(const ChunkMeters&, int meterMode);
//   static constexpr T kFaderSilence;   fader gain below which it is silent

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <type_traits>

#include "vl_chaincontrol.h"
#include "vl_compressor.h"
#include "vl_filters.h"
#include "vl_gain.h"
#include "vl_limiterstage.h"
#include "vl_simd.h"

template <typename T, typename Derived>
class VLChainDriver {
public:
  static constexpr int kPiece = 128;
  using RampList = vl_rampList<T, 32>;

  VLLimiterStage<T> limiters;
  vl_amplifier<T> inputStage;
  vl_amplifier<T> dryStage;
  vl_amplifier<T> sidechainStage;
  vl_tube<T> tube;
  vl_amplifier<T> outputMix;
  vl_polerotator<T, 4> rotator;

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
  // The fades themselves, as a tick runs them.
  void doFadeOut() { limiters.fadeOut(); }
  void doFadeIn() { limiters.fadeIn(); }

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
    limiters.endOfBlock();
  }

  // Every module at the new rate and at rest; the next sample begins with a
  // tick.
  void setSampleRate(T rate) {
    mClock.setPeriod(static_cast<T>(static_cast<double>(rate) * 0.001));
    auto setRate = [rate](auto& m) {
      if constexpr (requires { m.setSampleRate(rate); }) {
        m.setSampleRate(rate);
      } else {
        m.rate = rate;
        m.reset();
      }
    };
    setRate(mSwitchFader);
    eachModule(setRate);
  }

  // Every module at rest (the fader too if asked), the meters at rest, and
  // a tick at the next sample that jumps to the targets.
  void Reset(bool resetFader) {
    if (resetFader) this->resetFader();
    eachModule([](auto& m) { m.reset(); });
    mMeters.clear();
    mClock.arm();
    jumpToTargets = true;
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

  bool delayIdle() const {
    const Derived& d = static_cast<const Derived&>(*this);
    return d.bypassed() || d.soloed();
  }

  template <typename Op>
  void eachModule(Op&& op) {
    op(inputStage), op(dryStage), op(sidechainStage), op(outputMix), op(tube), op(rotator), op(limiters);
    self().eachStage(op);
  }

  // Settings that move during the coming chunk; settled ones are not
  // stepped, which leaves every value as stepping them would. The front
  // list holds what the path reads up to the compressors' keys, the key
  // and wet lists what a stage of the edition steps itself, the mix list
  // what dry/wet reads, the back list what delay, limiter and fader read.
  // The compressors step their own (block form). Settings nothing reads
  // (the key and dry stages' mix and wet gain, the fader's but its gain,
  // the output mix's balances unless a stage reads them) are left out.
  void collectRamps() {
    auto any = [](auto& list, std::initializer_list<vl_componentparameter<T>*> params) {
      bool moved = false;
      for (auto* p : params) moved |= list.add(*p);
      return moved;
    };
    mFront.clear();
    mKeys.clear();
    mMix.clear();
    mWet.clear();
    any(mFront, {&inputStage.gain, &sidechainStage.gain, &tube.drive, &tube.makeup, &rotator.amount});
    bool comp = false;
    self().eachCompressor([&comp](auto& c) { comp = comp || c.moving(); });
    mCompMoves = comp;
    any(mMix, {&dryStage.gain, &outputMix.wetGain});
    mDryMoves = any(mMix, {&outputMix.gain, &outputMix.mix});
    self().collectStages(mFront, mKeys, mWet);

    auto& pk = limiters.peakLimiter;
    auto& la = limiters.lookaheadLimiter;
    mBack.clear();
    mCeilingMoves = any(mBack, {&pk.ceiling, &la.ceiling});
    any(mBack, {&mSwitchFader.gain, &pk.releaseCoef, &pk.outputGain, &la.releaseCoef, &la.outputGain});
  }

  // One sample's steps of the listed settings and of the values derived
  // from them.
  [[gnu::always_inline]] inline void advanceCompressors() {
    if (mCompMoves) self().eachCompressor([](auto& c) { c.advance(); });
  }
  [[gnu::always_inline]] inline void advanceMix() {
    mMix.advance();
    if (mDryMoves) outputMix.updateDryGain();
  }
  [[gnu::always_inline]] inline void advanceBack() {
    mBack.advance();
    if (mCeilingMoves) limiters.followCeilings();
  }
  bool settled() const {
    return mFront.empty() && mKeys.empty() && !mCompMoves && mMix.empty() && mWet.empty() && mBack.empty();
  }
  void advanceAll() {
    mFront.advance();
    mKeys.advance();
    mWet.advance();
    advanceCompressors();
    advanceMix();
    advanceBack();
  }
  // In solo the compressors and the mix do not run; their settings still
  // step.
  void advanceUnrun(int n) {
    for (int i = 0; i < n; ++i) {
      advanceCompressors();
      advanceMix();
      mWet.advance();
    }
  }

  // One piece's inputs (a non-finite sample taken as 0 where it enters),
  // the key inputs when a key path reads them, the tube's vector knee when
  // the vector kernels run it (its exponential in double, as the scalar
  // form has it), and the working pair the stages leave for the rotator.
  struct Piece {
    const T* inL;
    const T* inR;
    const T* keyL;
    const T* keyR;
    int n;
    void (*knee)(float*, int);
    T* bufL;
    T* bufR;
  };

  // Input stage, tube and a key filter pair over a piece in one loop, the
  // filters' state in registers: the raw input (what the dry path reads),
  // the input through gain and tube, and the filtered keys. Keys come from
  // the raw input, before input gain and tube: `source(i, rawL, rawR)` gives
  // the pair the filters take before the key gain. The settings' values
  // are constants while nothing moves, else recorded per sample first.
  template <typename Source>
  void runFront(const Piece& p, vl_sceq<T, 1, 1>& filterA, int channelA, vl_sceq<T, 1, 1>& filterB, int channelB,
                T* raw0, T* raw1, T* out0, T* out1, T* key0, T* key1, T (&meterIn)[2], Source source) {
    auto front = [&](auto deferred, auto gainIn, auto gainKey, auto drive, auto makeup) {
      // Locals for everything the loop touches (what the closure holds by
      // reference would be reloaded after every store).
      const T *const in0 = p.inL, *const in1 = p.inR;
      T *const r0 = raw0, *const r1 = raw1, *const o0 = out0, *const o1 = out1, *const k0 = key0, *const k1 = key1;
      const Source keyOf = source;
      const int count = p.n;
      using Pair = typename vl_sceq<T, 1, 1>::ChannelPair;
      Pair filter(filterA, channelA, filterB, channelB);
      VLInputRun<T, decltype(deferred)::value> input(inputStage, tube, meterIn);
      for (int i = 0; i < count; ++i) {
        T rawL, rawR, l, r;
        input.step(in0[i], in1[i], gainIn[i], drive[i], makeup[i], rawL, rawR, l, r);
        r0[i] = rawL;
        r1[i] = rawR;
        o0[i] = l;
        o1[i] = r;
        const typename Pair::V s = keyOf(i, rawL, rawR);
        const typename Pair::V k = filter.step(typename Pair::V{s[0] * gainKey[i], s[1] * gainKey[i]});
        k0[i] = k[0];
        k1[i] = k[1];
      }
      filter.store();
      if constexpr (decltype(deferred)::value) input.finish(p.knee, o0, o1, makeup, count);
      input.store(meterIn);
    };
    auto run = [&](auto... values) {
      if constexpr (std::is_same_v<T, float>)
        if (p.knee) return front(std::true_type{}, values...);
      front(std::false_type{}, values...);
    };
    if (mFront.empty()) {
      run(vl_same<T>{inputStage.gain.current}, vl_same<T>{sidechainStage.gain.current}, vl_same<T>{tube.drive.current},
          vl_same<T>{tube.makeup.current});
    } else {
      T gainIn[kPiece], gainKey[kPiece], drive[kPiece], makeup[kPiece];
      mFront.record(p.n, [this] { mFront.advance(); },
                    {&inputStage.gain.current, &sidechainStage.gain.current, &tube.drive.current, &tube.makeup.current},
                    {gainIn, gainKey, drive, makeup});
      run(gainIn, gainKey, drive, makeup);
    }
  }

  // Dry/wet in place on the working pair; the dry path takes the raw input
  // as the input stage had it.
  void runMix(const Piece& p, const T* dryL, const T* dryR) {
    auto mix = [&](auto wet, auto dry, auto dryGain) {
      // Distinct arrays, held as such so that the loop vectorises.
      T* __restrict l = p.bufL;
      T* __restrict r = p.bufR;
      const T* __restrict dl = dryL;
      const T* __restrict dr = dryR;
      const int count = p.n;
      for (int i = 0; i < count; ++i) {
        l[i] = l[i] * wet[i] + dl[i] * dry[i] * dryGain[i];
        r[i] = r[i] * wet[i] + dr[i] * dry[i] * dryGain[i];
      }
    };
    if (mMix.empty()) {
      mix(vl_same<T>{outputMix.wetGain.current}, vl_same<T>{dryStage.gain.current}, vl_same<T>{outputMix.dryGain});
    } else {
      T wet[kPiece], dry[kPiece], dryGain[kPiece];
      mMix.record(p.n, [this] { advanceMix(); },
                  {&outputMix.wetGain.current, &dryStage.gain.current, &outputMix.dryGain}, {wet, dry, dryGain});
      mix(wet, dry, dryGain);
    }
  }

  // The working path reads all inputs of a piece before it writes any
  // output, so in-place buffers and channels routed onto one another are
  // each read once, unprocessed.
  template <typename ChunkMeters>
  void processPiece(T** inputs, T** outputs, int offset, int frames, int meterMode, ChunkMeters& m) {
    const bool solo = self().soloed();
    const bool keyed = self().keyInput();
    T finiteIn[2][kPiece], finiteKey[2][kPiece], bufL[kPiece], bufR[kPiece];
    Piece p{inputs[0] + offset,
            inputs[1] + offset,
            keyed ? inputs[2] + offset : nullptr,
            keyed ? inputs[3] + offset : nullptr,
            frames,
            nullptr,
            bufL,
            bufR};
    vl::finiteRun(p.inL, p.inR, finiteIn[0], finiteIn[1], frames);
    if (p.keyL) vl::finiteRun(p.keyL, p.keyR, finiteKey[0], finiteKey[1], frames);
    if constexpr (std::is_same_v<T, float>)
      if (const vl::simd::Kernels* k = tube.enabled ? vl::simd::active() : nullptr) p.knee = k->tubeKnee;
    self().runStages(p, solo, meterMode, m);

    if (!solo) rotator.processBlock(bufL, bufR, frames);

    T* outL = outputs[0] + offset;
    T* outR = outputs[1] + offset;
    limiters.run(
        bufL, bufR, frames, mSwitchFader.gain.current, !solo, meterMode == 2, meterMode == 1 && !solo, m.outPre,
        m.outFinal, m.gainLim, [this] { advanceBack(); },
        [&](int i, T& left, T& right) { storePair(outL, outR, i, left, right); });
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

  // Fade out; the tick at which the fader is silent latches the switches.
  void requestFade() {
    mSwitchFader.gain.target = static_cast<T>(0);
    mSwitchFader.wetGain.target = static_cast<T>(0);
  }

  // One stretch between ticks: bypassed as a whole, or the working path in
  // pieces of up to kPiece samples (each of the chain's stages runs over a
  // piece in turn), then the chunk's meter values.
  // Defined apart (built with the edition's chain, with its optimisation).
  void processChunk(T** inputs, T** outputs, int offset, int frames, int meterMode);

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
    if (settled()) {
      const T g = mSwitchFader.gain.current;
      for (int i = 0; i < frames; ++i) {
        T left = vl::finiteOrZero(inL[i]) * g, right = vl::finiteOrZero(inR[i]) * g;
        storePair(outL, outR, i, left, right);
      }
      return;
    }
    const T& fader = mSwitchFader.gain.current;
    for (int i = 0; i < frames; ++i) {
      advanceAll();
      T left = vl::finiteOrZero(inL[i]) * fader, right = vl::finiteOrZero(inR[i]) * fader;
      storePair(outL, outR, i, left, right);
    }
  }

  void controlTick() {
    if (mPlug->takeChainParamsChanged(kChainSlot)) self().updateParameters();
    if (mFadeRequest.load(std::memory_order_relaxed) != kNoFadeRequest) {
      const int fade = mFadeRequest.exchange(kNoFadeRequest);
      if (fade == kFadeOutRequested) doFadeOut();
      if (fade == kFadeInRequested) doFadeIn();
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
        const bool wasIdle = delayIdle();
        self().latchSwitches();
        self().updateParameters();
        // Back from bypass or solo the delay still holds the audio of the
        // moment they began: it is silenced, and the fader stays down until
        // the delay holds only audio written since, so nothing stale and no
        // step reaches the output.
        if (wasIdle && !delayIdle()) {
          limiters.clearDelay();
          mRefill = limiters.delayLength();
        }
      }
      if (mRefill > 0) requestFade();
    }
    if (jumpToTargets.exchange(false)) {
      eachModule([](auto& m) { m.tock(); });
      // The fader is not jumped, but its last ramp ends here: with a switch
      // at every tick it would otherwise run on past silence without end.
      mSwitchFader.gain.increment = static_cast<T>(0);
    } else {
      eachModule([](auto& m) { m.tick(); });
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
  RampList mFront;
  RampList mKeys;
  RampList mMix;
  RampList mWet;
  vl_rampList<T, 8> mBack;
  bool mCompMoves = false;
  bool mDryMoves = false;
  bool mCeilingMoves = false;
};

template <typename T, typename Derived>
void VLChainDriver<T, Derived>::processChunk(T** inputs, T** outputs, int offset, int frames, int meterMode) {
  collectRamps();
  if (self().bypassed()) {
    bypassChunk(inputs, outputs, offset, frames);
    return;
  }
  if (!delayIdle()) mRefill = std::max(0, mRefill - frames);
  // The compressors' block forms keep scratch arrays of kBlock samples.
  static_assert(kPiece <= vl_compressor<T>::kBlock);
  typename Derived::ChunkMeters meters;
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, kPiece);
    processPiece(inputs, outputs, offset + done, n, meterMode, meters);
    done += n;
  }
  self().mergeMeters(meters, meterMode);
}
