#pragma once

// The chain of the single-compressor editions: input gain and tube, one key
// filter over both key channels, one stereo-linked compressor, dry/wet,
// phase rotator, look-ahead delay and limiter. An edition (Derived) adds
// what lies between the key filter and the compressor and between the
// compressor and the dry/wet mix, and any modules that needs:
//   static constexpr T kFaderSilence;
//   static constexpr VLLinkedParamIndex kParams;
//   void keys(T& left, T& right, T meter[2]);   filtered key to compressor keys,
//                                                plus what the "ctrl" meter shows
//   void wet(T& left, T& right);                 compressed pair before dry/wet
//   void updateStages();  void setStagesRate(T);  void resetStages();
//   void tickStages();  void tockStages();  void collectStages(keyList, wetList);
// Speed as in the dual chain: only moving settings are stepped, and the
// stages run piece by piece over up to 128 samples.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <type_traits>

#include "vl_chaindriver.h"
#include "vl_compressor.h"
#include "vl_filters.h"
#include "vl_gain.h"
#include "vl_limiterstage.h"

// Indices of the parameters the linked chain reads, per edition.
struct VLLinkedParamIndex {
  int bypass, inGain, scEq, solo, source, hpCutoff, lpCutoff, threshold, ratio, attack, release, dryWet, outGain,
      limOn, limType, limRelease, outAttenuation;
};

template <typename T, typename Derived>
class VLLinkedChain : public VLChainDriver<T, Derived> {
  using Driver = VLChainDriver<T, Derived>;
  friend Driver;

public:
  static constexpr int kPiece = 128;
  using RampList = vl_rampList<T, 32>;

  VLLimiterStage<T> limiters;
  vl_amplifier<T> inputStage;
  vl_amplifier<T> dryStage;
  vl_amplifier<T> sidechainStage;
  vl_tube<T> tube;
  vl_sceq<T, 1, 1> sidechainFilter;
  vl_compressor<T> compressor;
  vl_amplifier<T> outputMix;
  vl_polerotator<T, 4> rotator;

  void setSampleRate(T rate) {
    this->setControlRate(rate);
    sidechainFilter.setSampleRate(rate);
    compressor.setSampleRate(rate);
    rotator.setSampleRate(rate);
    limiters.setSampleRate(rate);
    tube.rate = rate;
    tube.reset();
    for (auto* a : {&inputStage, &dryStage, &sidechainStage, &outputMix}) {
      a->rate = rate;
      a->reset();
    }
    self().setStagesRate(rate);
  }

  void Reset(bool resetFader) {
    inputStage.reset();
    dryStage.reset();
    sidechainStage.reset();
    if (resetFader) this->resetFader();
    tube.reset();
    sidechainFilter.reset();
    compressor.reset();
    outputMix.reset();
    rotator.reset();
    limiters.reset();
    self().resetStages();
    this->resetControl();
  }

  void doFadeOut() { limiters.fadeOut(); }
  void doFadeIn() { limiters.fadeIn(); }

  bool bypassLatched() const { return mBypass; }
  bool soloLatched() const { return mSolo; }
  bool externalKey() const { return mExternal; }

protected:
  explicit VLLinkedChain(VLChainOwner* plug) : Driver(plug) {}

  Derived& self() { return static_cast<Derived&>(*this); }
  T param(int index) const { return static_cast<T>(this->mPlug->chainParamValue(index)); }
  static bool on(T v) { return v >= static_cast<T>(0.5); }

  // Nothing between the stages by default (processPiece then skips them).
  void keys(T&, T&, T*) {}
  void wet(T&, T&) {}
  void updateStages() {}
  void setStagesRate(T) {}
  void resetStages() {}
  void tickStages() {}
  void tockStages() {}
  void collectStages(RampList&, RampList&) {}

  void latchSwitches() {
    mBypass = on(param(Derived::kParams.bypass));
    mSolo = on(param(Derived::kParams.solo));
  }

  void updateParameters() {
    const VLLinkedParamIndex& k = Derived::kParams;
    const T one = static_cast<T>(1);
    // Bypass and solo change only in the fader's silence.
    if (mBypass != on(param(k.bypass))) this->requestFade();
    mFilterOn = on(param(k.scEq));
    mExternal = on(param(k.source)) && this->mPlug->chainInputChannels() > 2;
    if (mSolo != on(param(k.solo))) this->requestFade();
    self().updateStages();

    limiters.update(on(param(k.limOn)), on(param(k.limType)), param(k.limRelease),
                    static_cast<T>(this->mPlug->chainParamMin(k.limRelease)), param(k.outAttenuation));

    const T thr = param(k.threshold), knob = param(k.ratio);
    compressor.setControls(thr, knob, param(k.attack), param(k.release));
    tube.enabled = !mSolo;
    const T ratio = compressor.effectiveRatio();
    sidechainFilter.setKeyCutoffs(mFilterOn, mSolo, param(k.hpCutoff), param(k.lpCutoff), thr, knob);

    const T inGain = param(k.inGain);
    inputStage.setGainRed(inGain, static_cast<T>(-3), thr, static_cast<T>(-30), ratio, static_cast<T>(10));
    // Positive input gain drives the compressed path only; a negative one
    // also lowers the dry path and the key.
    const T g = inGain > static_cast<T>(0) ? one : conv_dB2V(inGain);
    dryStage.gain.target = g;
    sidechainStage.gain.target = g;

    const T dryWet = param(k.dryWet);
    outputMix.mix.target = (dryWet + static_cast<T>(100)) * static_cast<T>(0.005);
    outputMix.setGainAdd(param(k.outGain), static_cast<T>(0), thr, static_cast<T>(-30), ratio, static_cast<T>(10));
    tube.setMaxLevels(static_cast<T>(0.75) * std::max(inGain, static_cast<T>(0)) + inputStage.autoGain,
                      static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30), one, static_cast<T>(10));

    // Rotation grows with wetness, threshold depth and ratio.
    T amount = (static_cast<T>(100) + dryWet) * static_cast<T>(0.44) * static_cast<T>(0.005);
    if (thr >= static_cast<T>(-37)) amount = amount * (thr / static_cast<T>(-37));
    if (knob <= static_cast<T>(0.5)) amount = amount * (static_cast<T>(2) * knob);
    rotator.amount.target = amount + static_cast<T>(1e-6);
  }

  // Every module but the fader, in the order the control tick takes them.
  template <typename Op>
  void eachModule(Op&& op) {
    op(inputStage), op(dryStage), op(sidechainStage), op(outputMix), op(tube);
    op(sidechainFilter), op(compressor), op(rotator), op(limiters);
  }
  void tickModules() {
    eachModule([](auto& m) { m.tick(); });
    self().tickStages();
  }
  void tockModules() {
    eachModule([](auto& m) { m.tock(); });
    self().tockStages();
  }

  void endOfBlock() { limiters.endOfBlock(); }

  // Meter values of one chunk, merged into the period's arrays at its end.
  struct ChunkMeters {
    T in[2] = {}, ctrl[2] = {}, outPre[2] = {}, outFinal[2] = {};
    T gainComp = static_cast<T>(1), gainLim = static_cast<T>(1);
  };

  // Settings that move during the coming chunk; settled ones are not
  // stepped, which leaves every value as stepping them would. The front
  // list holds what the path reads up to the rotator, the key and wet lists
  // what the edition's own stages read (each stage steps its list), the mix
  // list what dry/wet reads, the back list what delay, limiter and fader
  // read. Settings nothing reads (the key and dry
  // stages' mix and wet gain, the balances) are left out.
  void collectRamps() {
    auto any = [](auto& list, std::initializer_list<vl_componentparameter<T>*> params) {
      bool moved = false;
      for (auto* p : params) moved |= list.add(*p);
      return moved;
    };
    mFront.clear();
    any(mFront, {&inputStage.gain, &sidechainStage.gain, &tube.drive, &tube.makeup, &sidechainFilter.cutoffHP,
                 &sidechainFilter.cutoffLP, &sidechainFilter.cutoffHPEffective, &rotator.amount});
    mCompMoves = compressor.moving();
    mMix.clear();
    any(mMix, {&dryStage.gain, &outputMix.wetGain});
    mDryMoves = any(mMix, {&outputMix.gain, &outputMix.mix});
    mKeys.clear();
    mWet.clear();
    self().collectStages(mKeys, mWet);

    auto& pk = limiters.peakLimiter;
    auto& la = limiters.lookaheadLimiter;
    mBack.clear();
    mCeilingMoves = any(mBack, {&pk.ceiling, &la.ceiling});
    any(mBack, {&this->mSwitchFader.gain, &pk.releaseCoef, &pk.outputGain, &la.releaseCoef, &la.outputGain});
  }

  // One sample's steps of the listed settings and of the values derived
  // from them. The compressor steps its own while it runs (block form).
  [[gnu::always_inline]] inline void advanceCompressor() {
    if (mCompMoves) compressor.advance();
  }
  [[gnu::always_inline]] inline void advanceMix() {
    mMix.advance();
    if (mDryMoves) outputMix.updateDryGain();
  }
  [[gnu::always_inline]] inline void advanceBack() {
    mBack.advance();
    if (mCeilingMoves) limiters.followCeilings();
  }

  bool bypassed() const { return mBypass; }
  bool delayIdle() const { return mBypass || mSolo; }
  bool settled() const {
    return mFront.empty() && mKeys.empty() && !mCompMoves && mMix.empty() && mWet.empty() && mBack.empty();
  }
  void advanceAll() {
    mFront.advance();
    mKeys.advance();
    mWet.advance();
    advanceCompressor();
    advanceMix();
    advanceBack();
  }

  void mergeMeters(const ChunkMeters& meters, int meterMode) {
    VLMeterBank& mb = this->mMeters;
    for (int c = 0; c < 2; ++c) {
      mb.raise(0, 0, c, meters.in[c]);
      if (meterMode == 0) mb.raise(0, 1, c, meters.ctrl[c]);
      if (meterMode == 2) {
        mb.raise(2, 0, c, meters.outPre[c]);
        mb.raise(2, 1, c, meters.outFinal[c]);
      }
      if (meterMode == 1 && !mSolo) {
        mb.lower(1, 0, c, meters.gainComp);
        mb.lower(1, 1, c, meters.gainLim);
      }
    }
  }

  // The piece's scratch arrays are filled up to `frames` only; see vl_compressor.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // The working path reads all inputs of a piece before it writes any
  // output, so in-place buffers and channels routed onto one another are
  // each read once, unprocessed.
  void processPiece(T** inputs, T** outputs, int offset, int frames, int meterMode, ChunkMeters& m) {
    const T* inL = inputs[0] + offset;
    const T* inR = inputs[1] + offset;
    T* outL = outputs[0] + offset;
    T* outR = outputs[1] + offset;
    const T eps = vl::kDenormalEps<T>;
    const bool solo = mSolo;
    const T* keyL = mExternal ? inputs[2] + offset : nullptr;
    const T* keyR = mExternal ? inputs[3] + offset : nullptr;
    // A non-finite input sample is taken as 0 where it enters.
    T finiteIn[2][kPiece], finiteKey[2][kPiece];
    vl::finiteRun(inL, inR, finiteIn[0], finiteIn[1], frames);
    if (keyL) vl::finiteRun(keyL, keyR, finiteKey[0], finiteKey[1], frames);
    const bool ctrlMeters = meterMode == 0, gainMeters = meterMode == 1 && !solo, outMeters = meterMode == 2;
    constexpr bool kKeyStage = !std::is_same_v<decltype(&Derived::keys), void (VLLinkedChain::*)(T&, T&, T*)>;
    constexpr bool kWetStage = !std::is_same_v<decltype(&Derived::wet), void (VLLinkedChain::*)(T&, T&)>;
    const int n = frames;
    T bufL[kPiece], bufR[kPiece], dryL[kPiece], dryR[kPiece], keysL[kPiece], keysR[kPiece], gains[kPiece];

    // Input stage, tube and key filter in one loop, the filter's state in
    // registers; then the edition's key stage. The settings' values are
    // constants while nothing moves, else recorded per sample first.
    // With the vector kernels the tube's knee runs over the piece in vector
    // form (its exponential in double, as the scalar form has it).
    void (*knee)(float*, int) = nullptr;
    if constexpr (std::is_same_v<T, float>)
      if (const vl::simd::Kernels* k = tube.enabled ? vl::simd::active() : nullptr) knee = k->tubeKnee;
    auto front = [&](auto deferred, auto gainIn, auto gainKey, auto drive, auto makeup) {
      // Locals for everything the loop touches (what the closure holds by
      // reference would be reloaded after every store).
      const T *const in0 = inL, *const in1 = inR, *const key0 = keyL, *const key1 = keyR;
      T *const dry0 = dryL, *const dry1 = dryR, *const out0 = bufL, *const out1 = bufR;
      T *const k0 = keysL, *const k1 = keysR;
      const int count = n;
      using Pair = typename vl_sceq<T, 1, 1>::ChannelPair;
      Pair filter(sidechainFilter, 0, sidechainFilter, 1);
      VLInputRun<T, decltype(deferred)::value> input(inputStage, tube, m.in);
      for (int i = 0; i < count; ++i) {
        T rawL, rawR, l, r;
        input.step(in0[i], in1[i], gainIn[i], drive[i], makeup[i], rawL, rawR, l, r);
        dry0[i] = rawL;
        dry1[i] = rawR;
        out0[i] = l;
        out1[i] = r;
        // The key comes from the raw input, before input gain and tube.
        const T sL = key0 ? key0[i] + eps : rawL;
        const T sR = key1 ? key1[i] + eps : rawR;
        const typename Pair::V k = filter.step(typename Pair::V{sL * gainKey[i], sR * gainKey[i]});
        k0[i] = k[0];
        k1[i] = k[1];
      }
      filter.store();
      if constexpr (decltype(deferred)::value) input.finish(knee, out0, out1, makeup, count);
      input.store(m.in);
    };
    auto run = [&](auto... values) {
      if constexpr (std::is_same_v<T, float>)
        if (knee) return front(std::true_type{}, values...);
      front(std::false_type{}, values...);
    };
    if (mFront.empty()) {
      run(vl_same<T>{inputStage.gain.current}, vl_same<T>{sidechainStage.gain.current},
            vl_same<T>{tube.drive.current}, vl_same<T>{tube.makeup.current});
    } else {
      T gainIn[kPiece], gainKey[kPiece], drive[kPiece], makeup[kPiece];
      mFront.record(
          n, [this] { mFront.advance(); },
          {&inputStage.gain.current, &sidechainStage.gain.current, &tube.drive.current, &tube.makeup.current},
          {gainIn, gainKey, drive, makeup});
      run(gainIn, gainKey, drive, makeup);
    }
    if constexpr (kKeyStage) {
      T ctrlL[kPiece], ctrlR[kPiece];
      // Distinct arrays, held as such: with nothing to step the loop
      // vectorises.
      T* __restrict l = keysL;
      T* __restrict r = keysR;
      T* __restrict cl = ctrlL;
      T* __restrict cr = ctrlR;
      auto keysAt = [&](int i) {
        T ctrl[2] = {l[i], r[i]};
        self().keys(l[i], r[i], ctrl);
        cl[i] = ctrl[0];
        cr[i] = ctrl[1];
      };
      if (mKeys.empty()) {
        for (int i = 0; i < n; ++i) keysAt(i);
      } else {
        for (int i = 0; i < n; ++i) {
          mKeys.advance();
          keysAt(i);
        }
      }
      if (ctrlMeters) {
        m.ctrl[0] = vl::peakOf(ctrlL, n, m.ctrl[0]);
        m.ctrl[1] = vl::peakOf(ctrlR, n, m.ctrl[1]);
      }
    } else if (ctrlMeters) {
      m.ctrl[0] = vl::peakOf(keysL, n, m.ctrl[0]);
      m.ctrl[1] = vl::peakOf(keysR, n, m.ctrl[1]);
    }

    if (solo) {
      // The compressor and the mix do not run; their settings still step.
      for (int i = 0; i < n; ++i) {
        advanceCompressor();
        advanceMix();
        mWet.advance();
      }
      std::copy_n(keysL, n, bufL);
      std::copy_n(keysR, n, bufR);
    } else {
      // One gain from both keys over the piece, then the mix.
      compressor.processBlock(keysL, keysR, bufL, bufR, gains, frames);
      if constexpr (kWetStage) {
        T* __restrict l = bufL;
        T* __restrict r = bufR;
        if (mWet.empty()) {
          for (int i = 0; i < n; ++i) self().wet(l[i], r[i]);
        } else {
          for (int i = 0; i < n; ++i) {
            mWet.advance();
            self().wet(l[i], r[i]);
          }
        }
      }
      auto mix = [&](auto wet, auto dry, auto dryGain) {
        // Distinct arrays, held as such so that the loop vectorises.
        T* __restrict l = bufL;
        T* __restrict r = bufR;
        const T* __restrict dl = dryL;
        const T* __restrict dr = dryR;
        const int count = n;
        for (int i = 0; i < count; ++i) {
          l[i] = l[i] * wet[i] + dl[i] * dry[i] * dryGain[i];
          r[i] = r[i] * wet[i] + dr[i] * dry[i] * dryGain[i];
        }
      };
      if (mMix.empty()) {
        mix(vl_same<T>{outputMix.wetGain.current}, vl_same<T>{dryStage.gain.current}, vl_same<T>{outputMix.dryGain});
      } else {
        T wet[kPiece], dry[kPiece], dryGain[kPiece];
        mMix.record(n, [this] { advanceMix(); },
                    {&outputMix.wetGain.current, &dryStage.gain.current, &outputMix.dryGain}, {wet, dry, dryGain});
        mix(wet, dry, dryGain);
      }
      if (gainMeters) m.gainComp = vl::floorOf(gains, n, m.gainComp);
    }

    if (!solo) rotator.processBlock(bufL, bufR, frames);

    limiters.run(bufL, bufR, frames, this->mSwitchFader.gain.current, !solo, outMeters, gainMeters, m.outPre,
                 m.outFinal, m.gainLim, [this] { advanceBack(); },
                 [&](int i, T& left, T& right) { Driver::storePair(outL, outR, i, left, right); });
  }
#pragma GCC diagnostic pop

  bool mBypass = false;
  bool mFilterOn = false;
  bool mExternal = false;
  bool mSolo = false;
  RampList mFront;
  RampList mKeys;  // the edition's key stage
  RampList mMix;
  RampList mWet;  // the edition's stage before dry/wet
  vl_rampList<T, 8> mBack;
  bool mCompMoves = false;
  bool mDryMoves = false;
  bool mCeilingMoves = false;
};
