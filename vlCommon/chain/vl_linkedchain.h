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
//   void updateStages();  void eachEditionModule(Op);
//   void collectEditionStages(keyList, wetList);
// The machinery, the piece frame and the modules at both ends are the
// shared driver's.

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
  int bypass, inGain, scEq, solo, source, hpCutoff, lpCutoff, threshold, ratio, attack, release, dryWet, outGain, limOn,
      limType, limRelease, outAttenuation;
};

template <typename T, typename Derived>
class VLLinkedChain : public VLChainDriver<T, Derived> {
  using Driver = VLChainDriver<T, Derived>;
  friend Driver;

public:
  using Driver::kPiece;
  using Driver::limiters, Driver::inputStage, Driver::dryStage, Driver::sidechainStage, Driver::tube, Driver::outputMix,
      Driver::rotator;
  using typename Driver::RampList;

  vl_sceq<T, 1, 1> sidechainFilter;
  vl_compressor<T> compressor;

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
  template <typename Op>
  void eachEditionModule(Op&&) {}
  void collectEditionStages(RampList&, RampList&) {}

  using Driver::mKeys, Driver::mWet;

  template <typename Op>
  void eachStage(Op&& op) {
    op(sidechainFilter), op(compressor);
    self().eachEditionModule(op);
  }
  template <typename Op>
  void eachCompressor(Op&& op) {
    op(compressor);
  }
  void collectStages(RampList& front, RampList& keys, RampList& wet) {
    for (auto* p : {&sidechainFilter.cutoffHP, &sidechainFilter.cutoffLP, &sidechainFilter.cutoffHPEffective})
      front.add(*p);
    self().collectEditionStages(keys, wet);
  }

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

  bool bypassed() const { return mBypass; }
  bool soloed() const { return mSolo; }
  bool keyInput() const { return mExternal; }

  // Meter values of one chunk, merged into the period's arrays at its end.
  struct ChunkMeters {
    T in[2] = {}, ctrl[2] = {}, outPre[2] = {}, outFinal[2] = {};
    T gainComp = static_cast<T>(1), gainLim = static_cast<T>(1);
  };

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

  // The piece's scratch arrays are filled up to `n` only; see vl_compressor.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // The piece up to the rotator: input stage, tube and key filter, the
  // edition's key stage, the compressor, the edition's wet stage, dry/wet.
  void runStages(typename Driver::Piece& p, bool solo, int meterMode, ChunkMeters& m) {
    const T *keyL = p.keyL, *keyR = p.keyR;
    T *bufL = p.bufL, *bufR = p.bufR;
    const T eps = vl::kDenormalEps<T>;
    const bool ctrlMeters = meterMode == 0, gainMeters = meterMode == 1 && !solo;
    constexpr bool kKeyStage = !std::is_same_v<decltype(&Derived::keys), void (VLLinkedChain::*)(T&, T&, T*)>;
    constexpr bool kWetStage = !std::is_same_v<decltype(&Derived::wet), void (VLLinkedChain::*)(T&, T&)>;
    const int n = p.n;
    T dryL[kPiece], dryR[kPiece], keysL[kPiece], keysR[kPiece], gains[kPiece];

    // Input stage, tube and key filter; then the edition's key stage. An
    // external key takes the denormal guard the raw input already has.
    using V = typename vl_sceq<T, 1, 1>::ChannelPair::V;
    this->runFront(p, sidechainFilter, 0, sidechainFilter, 1, dryL, dryR, bufL, bufR, keysL, keysR, m.in,
                   [keyL, keyR, eps](int i, T rawL, T rawR) {
                     return V{keyL ? keyL[i] + eps : rawL, keyR ? keyR[i] + eps : rawR};
                   });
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
      this->advanceUnrun(n);
      std::copy_n(keysL, n, bufL);
      std::copy_n(keysR, n, bufR);
    } else {
      // One gain from both keys over the piece, then the mix.
      compressor.processBlock(keysL, keysR, bufL, bufR, gains, n);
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
      this->runMix(p, dryL, dryR);
      if (gainMeters) m.gainComp = vl::floorOf(gains, n, m.gainComp);
    }
  }
#pragma GCC diagnostic pop

  bool mBypass = false;
  bool mFilterOn = false;
  bool mExternal = false;
  bool mSolo = false;
};
