#pragma once

// The KZMS-1 XL signal chain: input gain and tube, two key paths (mid and
// side, or left and right) with their own filters and key mix, two
// compressors, mid/side decode with side pan, dry/wet, phase rotator,
// look-ahead delay and limiter. The machinery, the piece frame and the
// modules at both ends are the shared driver's.

#include <algorithm>
#include <cmath>

#include "KZMS1XL_Params.h"
#include "vl_chaindriver.h"
#include "vl_compressor.h"
#include "vl_filters.h"
#include "vl_gain.h"

template <typename T>
class KZMS1XL_Core : public VLChainDriver<T, KZMS1XL_Core<T>> {
  using Driver = VLChainDriver<T, KZMS1XL_Core<T>>;
  friend Driver;

public:
  static constexpr T kFaderSilence = static_cast<T>(3.0517578e-05);
  using Driver::kPiece;
  using Driver::limiters, Driver::inputStage, Driver::dryStage, Driver::sidechainStage, Driver::tube, Driver::outputMix,
      Driver::rotator;
  using typename Driver::RampList;

  vl_sceq<T, 1, 1> sidechainFilterM;
  vl_sceq<T, 1, 1> sidechainFilterS;
  vl_ms<T> sidechainMixM;
  vl_ms<T> sidechainMixS;
  vl_compressor<T> compressorM;
  vl_compressor<T> compressorS;
  vl_ms<T> outputMatrix;

  explicit KZMS1XL_Core(VLChainOwner* plug) : Driver(plug) {}

  // Latched and mode flags, for inspection.
  bool bypassLatched() const { return mBypass; }
  bool soloMLatched() const { return mSoloM; }
  bool soloSLatched() const { return mSoloS; }
  bool midSideMode() const { return mMidSide; }
  bool externalKeyM() const { return mExternalM; }
  bool externalKeyS() const { return mExternalS; }

private:
  T param(int index) const { return static_cast<T>(this->mPlug->chainParamValue(index)); }
  static bool on(T v) { return v >= static_cast<T>(0.5); }

  void updateParameters();
  void latchSwitches();

  template <typename Op>
  void eachStage(Op&& op) {
    op(sidechainFilterM), op(sidechainFilterS), op(compressorM), op(compressorS);
    op(outputMatrix), op(sidechainMixM), op(sidechainMixS);
  }
  template <typename Op>
  void eachCompressor(Op&& op) {
    op(compressorM), op(compressorS);
  }
  // Besides the shared settings: the key filters step with the front, the
  // key mixers, the balances and the output matrix with their own stages.
  // The key mixers' pans are not read.
  void collectStages(RampList& front, RampList& keys, RampList& wet) {
    for (auto* p : {&sidechainFilterM.cutoffHP, &sidechainFilterM.cutoffLP, &sidechainFilterM.cutoffHPEffective,
                    &sidechainFilterS.cutoffHP, &sidechainFilterS.cutoffLP, &sidechainFilterS.cutoffHPEffective})
      front.add(*p);
    for (auto* p : {&sidechainMixM.mGain, &sidechainMixM.sGain, &sidechainMixS.mGain, &sidechainMixS.sGain})
      keys.add(*p);
    for (auto* p : {&outputMix.balanceL, &outputMix.balanceR, &outputMatrix.mGain, &outputMatrix.sGain,
                    &outputMatrix.panL, &outputMatrix.panR})
      wet.add(*p);
  }

  // Meter values of one chunk; merged into the period's arrays at its end.
  struct ChunkMeters {
    T inLR[2] = {}, inMS[2] = {}, keys[2] = {}, outMS[2] = {}, outPre[2] = {}, outFinal[2] = {};
    T gainMean = static_cast<T>(1), gainM = static_cast<T>(1), gainS = static_cast<T>(1), gainLim = static_cast<T>(1);
  };

  bool bypassed() const { return mBypass; }
  bool soloed() const { return mSoloM || mSoloS; }
  bool keyInput() const { return mExternalM || mExternalS; }
  void mergeMeters(const ChunkMeters& meters, int meterMode);
  void runStages(typename Driver::Piece& p, bool solo, int meterMode, ChunkMeters& m);

  bool mBypass = false;
  bool mMidSide = false;
  bool mFilterOnM = false;
  bool mExternalM = false;
  bool mSoloM = false;
  bool mFilterOnS = false;
  bool mExternalS = false;
  bool mSoloS = false;
};

template <typename T>
void KZMS1XL_Core<T>::latchSwitches() {
  using namespace kzms1xl;
  mBypass = on(param(kBypass));
  mSoloM = on(param(kSoloM));
  mSoloS = on(param(kSoloS));
}

template <typename T>
void KZMS1XL_Core<T>::updateParameters() {
  using namespace kzms1xl;
  const T one = static_cast<T>(1);
  const bool keyInputs = this->mPlug->chainInputChannels() > 2;

  // Switches. Bypass and solo change only in the fader's silence.
  if (mBypass != on(param(kBypass))) this->requestFade();
  mMidSide = on(param(kMSMode));
  mFilterOnM = on(param(kSCFilterM));
  mExternalM = on(param(kSourceM)) && keyInputs;
  if (mSoloM != on(param(kSoloM))) this->requestFade();
  mFilterOnS = on(param(kSCFilterS));
  mExternalS = on(param(kSourceS)) && keyInputs;
  if (mSoloS != on(param(kSoloS))) this->requestFade();

  // Key weights, linear (not the squared mid/side law).
  const T bM = (static_cast<T>(100) + param(kSCMixM)) * static_cast<T>(0.005);
  sidechainMixM.sGain.target = bM;
  sidechainMixM.mGain.target = one - bM;
  const T bS = (static_cast<T>(100) + param(kSCMixS)) * static_cast<T>(0.005);
  sidechainMixS.sGain.target = bS;
  sidechainMixS.mGain.target = one - bS;

  limiters.update(on(param(kLimOn)), on(param(kLimType)), param(kLimRelease),
                  static_cast<T>(this->mPlug->chainParamMin(kLimRelease)), param(kOutAttenuation));

  const T thrM = param(kThresholdM), knobM = param(kRatioM);
  const T thrS = param(kThresholdS), knobS = param(kRatioS);
  compressorM.setControls(thrM, knobM, param(kAttackM), param(kReleaseM));
  compressorS.setControls(thrS, knobS, param(kAttackS), param(kReleaseS));

  tube.enabled = !mSoloM && !mSoloS;

  // Shared settings follow a blend of the two compressors weighted by the
  // output M/S mix; the side that is mixed out contributes neutral values.
  const T m = (static_cast<T>(100) + param(kMSMix)) * static_cast<T>(0.005);
  const T wM = std::min(one, static_cast<T>(2) * (one - m));
  const T wS = std::min(one, static_cast<T>(2) * m);
  const T thrMin = std::min(wM * thrM, wS * thrS);
  const T thrMix = std::max(wM * thrM - static_cast<T>(30) * (one - wM), wS * thrS - static_cast<T>(30) * (one - wS));
  const T rM = compressorM.effectiveRatio();
  const T rS = compressorS.effectiveRatio();
  const T ratioEff = std::min(wM * rM + static_cast<T>(10) * (one - wM), wS * rS + static_cast<T>(10) * (one - wS));
  const T knobMax = std::max(wM * knobM, wS * knobS);
  const T knobMix = std::min(wM * knobM + (one - wM), wS * knobS + (one - wS));

  sidechainFilterM.setKeyCutoffs(mFilterOnM, mSoloM, param(kHPCutoffM), param(kLPCutoffM), thrMix, knobMix);
  sidechainFilterS.setKeyCutoffs(mFilterOnS, mSoloS, param(kHPCutoffS), param(kLPCutoffS), thrMix, knobMix);

  const T inGain = param(kInGain);
  inputStage.setGainRed(inGain, static_cast<T>(-3), thrMix, static_cast<T>(-30), ratioEff, static_cast<T>(10));
  // Positive input gain drives the compressed path only; a negative one also
  // lowers the dry path and the keys.
  const T g = inGain > static_cast<T>(0) ? one : conv_dB2V(inGain);
  dryStage.gain.target = g;
  sidechainStage.gain.target = g;

  outputMatrix.setMix(m);
  const T pan = (static_cast<T>(100) + param(kSPan)) * static_cast<T>(0.005);
  outputMatrix.panL.target = std::min(one, static_cast<T>(2) * (one - pan));
  outputMatrix.panR.target = std::min(one, static_cast<T>(2) * pan);

  const T dryWet = param(kDryWet);
  outputMix.mix.target = (dryWet + static_cast<T>(100)) * static_cast<T>(0.005);
  outputMix.setGainAdd(param(kOutGain), static_cast<T>(0), thrMix, static_cast<T>(-30), ratioEff, static_cast<T>(10));
  outputMix.balanceL.target = wM;
  outputMix.balanceR.target = wS;

  const T tubeLevel =
      (inGain >= static_cast<T>(0) ? static_cast<T>(0.75) * inGain : static_cast<T>(0)) + inputStage.autoGain;
  tube.setMaxLevels(tubeLevel, static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30), one, static_cast<T>(10));

  // Rotation grows with wetness, threshold depth and ratio.
  T ag = (static_cast<T>(100) + dryWet) * static_cast<T>(0.44) * static_cast<T>(0.005);
  if (thrMin >= static_cast<T>(-37)) ag = ag * (thrMin / static_cast<T>(-37));
  rotator.amount.target = knobMax <= static_cast<T>(0.5) ? ag * static_cast<T>(2) * knobMax + static_cast<T>(1e-6)
                                                         : ag + static_cast<T>(1e-6);
}

template <typename T>
void KZMS1XL_Core<T>::mergeMeters(const ChunkMeters& meters, int meterMode) {
  const bool inMeters = meterMode == 0, gainMeters = meterMode == 1 && !(mSoloM || mSoloS), outMeters = meterMode == 2;
  VLMeterBank& mb = this->mMeters;
  for (int c = 0; c < 2; ++c) {
    mb.raise(0, 0, c, meters.inLR[c]);
    if (inMeters) {
      mb.raise(0, 1, c, meters.inMS[c]);
      mb.raise(0, 2, c, meters.keys[c]);
    }
    if (outMeters) {
      mb.raise(2, 1, c, meters.outMS[c]);
      mb.raise(2, 0, c, meters.outPre[c]);
      mb.raise(2, 2, c, meters.outFinal[c]);
    }
    if (gainMeters) {
      mb.lower(1, 0, c, meters.gainMean);
      mb.lower(1, 2, c, meters.gainLim);
    }
  }
  if (gainMeters) {
    mb.lower(1, 1, 0, meters.gainM);
    mb.lower(1, 1, 1, meters.gainS);
  }
}

// The stages of the path only feed forward, so each runs over the whole
// piece in turn: the front (input, tube and keys), the key mix, the
// compressors (block form: the maths library runs over the piece), output
// matrix, dry/wet; the driver then runs the rotator, delay, limiter and
// fader. Every module still sees its samples in order, and every setting is
// stepped once per sample before its stage reads it, so the results are
// those of running the stages sample by sample.
// The piece's scratch arrays are filled up to `n` only; see vl_compressor.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <typename T>
void KZMS1XL_Core<T>::runStages(typename Driver::Piece& p, bool solo, int meterMode, ChunkMeters& m) {
  const T *keyL = p.keyL, *keyR = p.keyR;
  T *bufL = p.bufL, *bufR = p.bufR;
  const T eps = vl::kDenormalEps<T>;
  const T half = static_cast<T>(0.5);
  const bool midSide = mMidSide;
  const T soloM = mSoloM ? static_cast<T>(1) : static_cast<T>(0);
  const T soloS = mSoloS ? static_cast<T>(1) : static_cast<T>(0);
  const bool extM = mExternalM, extS = mExternalS;
  const bool inMeters = meterMode == 0, gainMeters = meterMode == 1 && !solo, outMeters = meterMode == 2;
  const int n = p.n;
  T keysM[kPiece], keysS[kPiece], wetM[kPiece], wetS[kPiece], gainsM[kPiece], gainsS[kPiece];
  T rawL[kPiece], rawR[kPiece], keyM[kPiece], keyS[kPiece], scratchA[kPiece], scratchB[kPiece];
  T* x = wetM;
  T* y = wetS;

  // Input stage, tube and key filters; the keys in mid/side or left/right,
  // each from the input or the key inputs.
  using V = typename vl_sceq<T, 1, 1>::ChannelPair::V;
  this->runFront(p, sidechainFilterM, 0, sidechainFilterS, 0, rawL, rawR, x, y, keyM, keyS, m.inLR,
                 [keyL, keyR, eps, half, midSide, extM, extS](int i, T L0, T R0) {
                   T sL = static_cast<T>(0), sR = static_cast<T>(0);
                   if (keyL) {
                     sL = keyL[i] + eps;
                     sR = keyR[i] + eps;
                   }
                   if (midSide) return V{extM ? (sL + sR) * half : (L0 + R0) * half, extS ? sL - sR : L0 - R0};
                   return V{extM ? sL : L0, extS ? sR : R0};
                 });

  // Each compressor's key from both filtered keys (in solo too: its
  // settings step).
  auto keyMix = [&](auto mixMM, auto mixMS, auto mixSM, auto mixSS) {
    // Distinct arrays, held as such so that the loop vectorises.
    const T* __restrict kM = keyM;
    const T* __restrict kS = keyS;
    T* __restrict outM = keysM;
    T* __restrict outS = keysS;
    const int count = n;
    for (int i = 0; i < count; ++i) {
      outM[i] = kM[i] * mixMM[i] + kS[i] * mixMS[i];
      outS[i] = kM[i] * mixSM[i] + kS[i] * mixSS[i];
    }
  };
  if (this->mKeys.empty()) {
    auto same = [](T v) { return vl_same<T>{v}; };
    keyMix(same(sidechainMixM.mGain.current), same(sidechainMixM.sGain.current), same(sidechainMixS.mGain.current),
           same(sidechainMixS.sGain.current));
  } else {
    T mixMM[kPiece], mixMS[kPiece], mixSM[kPiece], mixSS[kPiece];
    this->mKeys.record(n, [this] { this->mKeys.advance(); },
                       {&sidechainMixM.mGain.current, &sidechainMixM.sGain.current, &sidechainMixS.mGain.current,
                        &sidechainMixS.sGain.current},
                       {mixMM, mixMS, mixSM, mixSS});
    keyMix(mixMM, mixMS, mixSM, mixSS);
  }

  if (inMeters) {
    const T inv = inputStage.invAutoGain;
    for (int i = 0; i < n; ++i) {
      scratchA[i] = (x[i] + y[i]) * inv * half;
      scratchB[i] = (x[i] - y[i]) * inv;
    }
    m.inMS[0] = vl::peakOf(scratchA, n, m.inMS[0]);
    m.inMS[1] = vl::peakOf(scratchB, n, m.inMS[1]);
    m.keys[0] = vl::peakOf(keyM, n, m.keys[0]);
    m.keys[1] = vl::peakOf(keyS, n, m.keys[1]);
  }

  if (solo) {
    this->advanceUnrun(n);
    if (midSide) {
      for (int i = 0; i < n; ++i) {
        const T a = static_cast<T>(2) * keyM[i] * soloM;
        const T b = keyS[i] * soloS;
        bufL[i] = (b + a) * half;
        bufR[i] = (a - b) * half;
      }
    } else {
      std::copy_n(keyM, n, bufL);
      std::copy_n(keyS, n, bufR);
    }
  } else {
    if (midSide) {
      for (int i = 0; i < n; ++i) {
        const T l = x[i], r = y[i];
        x[i] = l + r;
        y[i] = l - r;
      }
    }
    vl_compressor<T>::processBlockPair(compressorM, keysM, wetM, gainsM, compressorS, keysS, wetS, gainsS, n);

    // Output matrix (or the balances), then dry/wet.
    auto matrix = [&](auto balL, auto balR, auto gM, auto gS, auto panL, auto panR) {
      // Distinct arrays, held as such so that the loop vectorises.
      const T* __restrict m0 = wetM;
      const T* __restrict s0 = wetS;
      T* __restrict out0 = bufL;
      T* __restrict out1 = bufR;
      const int count = n;
      const bool ms = midSide;
      for (int i = 0; i < count; ++i) {
        if (ms) {
          const T aM = m0[i] * gM[i];
          const T aS = s0[i] * gS[i];
          out0[i] = (aS * panL[i] + aM) * half;
          out1[i] = (aM - panR[i] * aS) * half;
        } else {
          out0[i] = m0[i] * balL[i];
          out1[i] = s0[i] * balR[i];
        }
      }
    };
    if (this->mWet.empty()) {
      auto same = [](T v) { return vl_same<T>{v}; };
      matrix(same(outputMix.balanceL.current), same(outputMix.balanceR.current), same(outputMatrix.mGain.current),
             same(outputMatrix.sGain.current), same(outputMatrix.panL.current), same(outputMatrix.panR.current));
    } else {
      T balL[kPiece], balR[kPiece], gM[kPiece], gS[kPiece], panL[kPiece], panR[kPiece];
      this->mWet.record(n, [this] { this->mWet.advance(); },
                        {&outputMix.balanceL.current, &outputMix.balanceR.current, &outputMatrix.mGain.current,
                         &outputMatrix.sGain.current, &outputMatrix.panL.current, &outputMatrix.panR.current},
                        {balL, balR, gM, gS, panL, panR});
      matrix(balL, balR, gM, gS, panL, panR);
    }
    if (outMeters) {
      T sum[kPiece], diff[kPiece];
      for (int i = 0; i < n; ++i) {
        sum[i] = (bufL[i] + bufR[i]) * half;
        diff[i] = bufL[i] - bufR[i];
      }
      m.outMS[0] = vl::peakOf(sum, n, m.outMS[0]);
      m.outMS[1] = vl::peakOf(diff, n, m.outMS[1]);
    }
    this->runMix(p, rawL, rawR);
    if (gainMeters) {
      T mean[kPiece];
      for (int i = 0; i < n; ++i) mean[i] = (gainsM[i] + gainsS[i]) * half;
      m.gainMean = vl::floorOf(mean, n, m.gainMean);
      m.gainM = vl::floorOf(gainsM, n, m.gainM);
      m.gainS = vl::floorOf(gainsS, n, m.gainS);
    }
  }
}
#pragma GCC diagnostic pop

extern template class VLChainDriver<float, KZMS1XL_Core<float>>;
extern template class VLChainDriver<double, KZMS1XL_Core<double>>;
extern template class KZMS1XL_Core<float>;
extern template class KZMS1XL_Core<double>;
