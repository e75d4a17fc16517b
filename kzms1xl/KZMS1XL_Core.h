#pragma once

// The KZMS-1 XL signal chain: input gain and tube, two key paths (mid and
// side, or left and right) with their own filters and key mix, two
// compressors, mid/side decode with side pan, dry/wet, phase rotator,
// look-ahead delay and limiter, driven at a 1 kHz control rate.

#include <algorithm>
#include <cmath>

#include "KZMS1XL_Params.h"
#include "vl_chaindriver.h"
#include "vl_compressor.h"
#include "vl_filters.h"
#include "vl_gain.h"
#include "vl_limiterstage.h"

template <typename T>
class KZMS1XL_Core : public VLChainDriver<T, KZMS1XL_Core<T>> {
  using Driver = VLChainDriver<T, KZMS1XL_Core<T>>;
  friend Driver;

public:
  static constexpr T kFaderSilence = static_cast<T>(3.0517578e-05);

  VLLimiterStage<T> limiters;
  vl_amplifier<T> inputStage;
  vl_amplifier<T> dryStage;
  vl_amplifier<T> sidechainStage;
  vl_tube<T> tube;
  vl_sceq<T, 1, 1> sidechainFilterM;
  vl_sceq<T, 1, 1> sidechainFilterS;
  vl_ms<T> sidechainMixM;
  vl_ms<T> sidechainMixS;
  vl_compressor<T> compressorM;
  vl_compressor<T> compressorS;
  vl_ms<T> outputMatrix;
  vl_amplifier<T> outputMix;
  vl_polerotator<T, 4> rotator;

  explicit KZMS1XL_Core(VLChainOwner* plug) : Driver(plug) {}

  void setSampleRate(T rate);
  void Reset(bool resetFader);
  void doFadeOut() { limiters.fadeOut(); }
  void doFadeIn() { limiters.fadeIn(); }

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
  void tickModules();
  void tockModules();
  // Meter values of one chunk; merged into the period's arrays at its end.
  struct ChunkMeters {
    T inLR[2] = {}, inMS[2] = {}, keys[2] = {}, outMS[2] = {}, outPre[2] = {}, outFinal[2] = {};
    T gainMean = static_cast<T>(1), gainM = static_cast<T>(1), gainS = static_cast<T>(1),
      gainLim = static_cast<T>(1);
  };
  static constexpr int kPiece = 128;

  void collectRamps();
  [[gnu::always_inline]] inline void advanceComp();
  [[gnu::always_inline]] inline void advanceMix();
  [[gnu::always_inline]] inline void advanceBack();
  bool bypassed() const { return mBypass; }
  bool delayIdle() const { return mBypass || mSoloM || mSoloS; }
  bool settled() const { return mFront.empty() && mComp.empty() && mMix.empty() && mBack.empty(); }
  void advanceAll() {
    mFront.advance();
    advanceComp();
    advanceMix();
    advanceBack();
  }
  void mergeMeters(const ChunkMeters& meters, int meterMode);
  void processPiece(T** inputs, T** outputs, int offset, int frames, int meterMode, ChunkMeters& meters);
  void endOfBlock() { limiters.endOfBlock(); }

  bool mBypass = false;
  bool mMidSide = false;
  bool mFilterOnM = false;
  bool mExternalM = false;
  bool mSoloM = false;
  bool mFilterOnS = false;
  bool mExternalS = false;
  bool mSoloS = false;
  vl_rampList<T, 16> mFront;
  vl_rampList<T, 12> mComp;
  vl_rampList<T, 12> mMix;
  vl_rampList<T, 8> mBack;
  bool mCompDerived = false;
  bool mMixDerived = false;
  bool mBackDerived = false;
};

template <typename T>
void KZMS1XL_Core<T>::setSampleRate(T rate) {
  this->setControlRate(rate);
  sidechainFilterM.setSampleRate(rate);
  sidechainFilterS.setSampleRate(rate);
  compressorM.setSampleRate(rate);
  compressorS.setSampleRate(rate);
  rotator.setSampleRate(rate);
  limiters.setSampleRate(rate);
  for (auto* m : {&outputMatrix, &sidechainMixM, &sidechainMixS}) {
    m->rate = rate;
    m->reset();
  }
  tube.rate = rate;
  tube.reset();
  for (auto* a : {&inputStage, &dryStage, &sidechainStage, &outputMix}) {
    a->rate = rate;
    a->reset();
  }
}

template <typename T>
void KZMS1XL_Core<T>::Reset(bool resetFader) {
  inputStage.reset();
  dryStage.reset();
  sidechainStage.reset();
  if (resetFader) this->resetFader();
  tube.reset();
  sidechainFilterM.reset();
  sidechainFilterS.reset();
  compressorM.reset();
  compressorS.reset();
  outputMix.reset();
  rotator.reset();
  limiters.reset();
  outputMatrix.reset();
  sidechainMixM.reset();
  sidechainMixS.reset();
  this->resetControl();
}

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
  for (auto* a : {&dryStage, &sidechainStage}) {
    a->gain.target = g;
    a->wetGain.target = a->mix.target * g;
  }

  outputMatrix.setMix(m);
  const T pan = (static_cast<T>(100) + param(kSPan)) * static_cast<T>(0.005);
  outputMatrix.panL.target = std::min(one, static_cast<T>(2) * (one - pan));
  outputMatrix.panR.target = std::min(one, static_cast<T>(2) * pan);

  const T dryWet = param(kDryWet);
  outputMix.mix.target = (dryWet + static_cast<T>(100)) * static_cast<T>(0.005);
  outputMix.setGainAdd(param(kOutGain), static_cast<T>(0), thrMix, static_cast<T>(-30), ratioEff, static_cast<T>(10));
  outputMix.balanceL.target = wM;
  outputMix.balanceR.target = wS;

  const T tubeLevel = (inGain >= static_cast<T>(0) ? static_cast<T>(0.75) * inGain : static_cast<T>(0)) + inputStage.autoGain;
  tube.setMaxLevels(tubeLevel, static_cast<T>(0.3), static_cast<T>(0), static_cast<T>(-30), one, static_cast<T>(10));

  // Rotation grows with wetness, threshold depth and ratio.
  T ag = (static_cast<T>(100) + dryWet) * static_cast<T>(0.44) * static_cast<T>(0.005);
  if (thrMin >= static_cast<T>(-37)) ag = ag * (thrMin / static_cast<T>(-37));
  rotator.amount.target = knobMax <= static_cast<T>(0.5) ? ag * static_cast<T>(2) * knobMax + static_cast<T>(1e-6)
                                                         : ag + static_cast<T>(1e-6);
}

template <typename T>
void KZMS1XL_Core<T>::tickModules() {
  inputStage.tick();
  dryStage.tick();
  sidechainStage.tick();
  outputMix.tick();
  tube.tick();
  sidechainFilterM.tick();
  sidechainFilterS.tick();
  compressorM.tick();
  compressorS.tick();
  rotator.tick();
  limiters.tick();
  outputMatrix.tick();
  sidechainMixM.tick();
  sidechainMixS.tick();
}

template <typename T>
void KZMS1XL_Core<T>::tockModules() {
  inputStage.tock();
  dryStage.tock();
  sidechainStage.tock();
  outputMix.tock();
  tube.tock();
  sidechainFilterM.tock();
  sidechainFilterS.tock();
  compressorM.tock();
  compressorS.tock();
  rotator.tock();
  limiters.tock();
  outputMatrix.tock();
  sidechainMixM.tock();
  sidechainMixS.tock();
}

// Lists the smoothed settings that move during the coming chunk (their
// per-sample steps would change them); settled ones are not stepped at all,
// which leaves every value as stepping them would. The front list holds what
// the path reads up to the compressors' inputs, the compressor list what the
// compressors read (their block form steps it itself), the mix list what
// the output matrix and dry/wet read, the back list what the delay, limiter
// and fader read. The settings of the gain stages that nothing reads (the
// fader's, dry and key stages' mix, wet gain and balance, the key mixers'
// pans) are left out: their values never reach the sound or the meters.
// Also notes whether a value derived per sample (gate and ceiling negatives,
// the output mix's dry gain) has to follow.
template <typename T>
void KZMS1XL_Core<T>::collectRamps() {
  mFront.clear();
  mComp.clear();
  mMix.clear();
  mBack.clear();
  mFront.add(inputStage.gain);
  mFront.add(sidechainStage.gain);
  for (auto* p : {&tube.drive, &tube.makeup, &sidechainFilterM.cutoffHP, &sidechainFilterM.cutoffLP,
                  &sidechainFilterM.cutoffHPEffective, &sidechainFilterS.cutoffHP, &sidechainFilterS.cutoffLP,
                  &sidechainFilterS.cutoffHPEffective, &rotator.amount, &sidechainMixM.mGain, &sidechainMixM.sGain,
                  &sidechainMixS.mGain, &sidechainMixS.sGain})
    mFront.add(*p);

  bool derived = false;
  for (auto* c : {&compressorM, &compressorS}) {
    derived |= mComp.add(c->gateLevel);
    for (auto* p : {&c->inverseThreshold, &c->attackCoef, &c->releaseCoef, &c->gainExponent, &c->makeupGain})
      mComp.add(*p);
  }
  mCompDerived = derived;

  mMix.add(dryStage.gain);
  derived = mMix.add(outputMix.gain);
  derived |= mMix.add(outputMix.mix);
  for (auto* p : {&outputMix.wetGain, &outputMix.balanceL, &outputMix.balanceR, &outputMatrix.mGain,
                  &outputMatrix.sGain, &outputMatrix.panL, &outputMatrix.panR})
    mMix.add(*p);
  mMixDerived = derived;

  mBack.add(this->mSwitchFader.gain);
  derived = false;
  for (auto* p : {&limiters.peakLimiter.ceiling, &limiters.lookaheadLimiter.ceiling}) derived |= mBack.add(*p);
  for (auto* p : {&limiters.peakLimiter.releaseCoef, &limiters.peakLimiter.outputGain,
                  &limiters.lookaheadLimiter.releaseCoef, &limiters.lookaheadLimiter.outputGain})
    mBack.add(*p);
  mBackDerived = derived;
}

// The per-sample steps of the listed settings and of the derived values.
template <typename T>
void KZMS1XL_Core<T>::advanceComp() {
  mComp.advance();
  if (mCompDerived) {
    compressorM.negativeGateLevel = -compressorM.gateLevel.current;
    compressorS.negativeGateLevel = -compressorS.gateLevel.current;
  }
}

template <typename T>
void KZMS1XL_Core<T>::advanceMix() {
  mMix.advance();
  if (mMixDerived) outputMix.updateDryGain();
}

template <typename T>
void KZMS1XL_Core<T>::advanceBack() {
  mBack.advance();
  if (mBackDerived) {
    limiters.peakLimiter.negativeCeiling = -limiters.peakLimiter.ceiling.current;
    limiters.lookaheadLimiter.negativeCeiling = -limiters.lookaheadLimiter.ceiling.current;
  }
}

// The stages of the path only feed forward, so a chunk runs in pieces, each
// stage over the whole piece in turn: the front (input, tube and keys), the
// compressors (block form: the maths library runs over the piece), output
// matrix and dry/wet, the rotator, then delay, limiter and fader. Every module still sees its samples in order, and every setting
// is stepped once per sample before its stage reads it, so the results are
// those of running the stages sample by sample.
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

// The piece's scratch arrays are filled up to `frames` only; see vl_compressor.h.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <typename T>
void KZMS1XL_Core<T>::processPiece(T** inputs, T** outputs, int offset, int frames, int meterMode,
                                   ChunkMeters& meters) {
  const T* inL = inputs[0] + offset;
  const T* inR = inputs[1] + offset;
  T* outL = outputs[0] + offset;
  T* outR = outputs[1] + offset;
  const T eps = vl::kDenormalEps<T>;
  const T half = static_cast<T>(0.5);
  const bool midSide = mMidSide;
  const bool solo = mSoloM || mSoloS;
  const T soloM = mSoloM ? static_cast<T>(1) : static_cast<T>(0);
  const T soloS = mSoloS ? static_cast<T>(1) : static_cast<T>(0);
  const bool extM = mExternalM, extS = mExternalS;
  const T* keyL = (extM || extS) ? inputs[2] + offset : nullptr;
  const T* keyR = (extM || extS) ? inputs[3] + offset : nullptr;
  // A non-finite input sample is taken as 0 where it enters.
  T finiteIn[2][kPiece], finiteKey[2][kPiece];
  vl::finiteRun(inL, inR, finiteIn[0], finiteIn[1], frames);
  if (keyL) vl::finiteRun(keyL, keyR, finiteKey[0], finiteKey[1], frames);
  const bool inMeters = meterMode == 0, gainMeters = meterMode == 1 && !solo, outMeters = meterMode == 2;
  ChunkMeters& m = meters;
  const int n = frames;
  T bufL[kPiece], bufR[kPiece];
  T keysM[kPiece], keysS[kPiece], wetM[kPiece], wetS[kPiece], gainsM[kPiece], gainsS[kPiece];
  T rawL[kPiece], rawR[kPiece], keyM[kPiece], keyS[kPiece], scratchA[kPiece], scratchB[kPiece];
  T* x = wetM;
  T* y = wetS;

  // With the vector kernels the tube's knee runs over the piece in vector
  // form (its exponential in double, as the scalar form has it): the calls
  // of the scalar exponential and their unpredictable branch cost more.
  void (*knee)(float*, int) = nullptr;
  if constexpr (std::is_same_v<T, float>)
    if (const vl::simd::Kernels* k = tube.enabled ? vl::simd::active() : nullptr) knee = k->tubeKnee;

  // Input stage, tube, key filters and key mix in one loop, the filters'
  // state in registers. The settings' values are constants while nothing
  // moves, else recorded per sample first.
  auto front = [&](auto deferred, auto gainIn, auto gainKey, auto drive, auto makeup, auto mixMM, auto mixMS,
                   auto mixSM, auto mixSS) {
    // Locals for everything the loop touches (what the closure holds by
    // reference would be reloaded after every store).
    const T *const in0 = inL, *const in1 = inR, *const key0 = keyL, *const key1 = keyR;
    T *const raw0 = rawL, *const raw1 = rawR, *const out0 = x, *const out1 = y;
    T *const keyOutM = keyM, *const keyOutS = keyS, *const mixOutM = keysM, *const mixOutS = keysS;
    const int count = n;
    const bool ms = midSide, externalM = extM, externalS = extS;
    using Pair = typename vl_sceq<T, 1, 1>::ChannelPair;
    Pair filter(sidechainFilterM, 0, sidechainFilterS, 0);
    VLInputRun<T, decltype(deferred)::value> input(inputStage, tube, m.inLR);
    for (int i = 0; i < count; ++i) {
      T L0, R0, l, r;
      input.step(in0[i], in1[i], gainIn[i], drive[i], makeup[i], L0, R0, l, r);
      raw0[i] = L0;
      raw1[i] = R0;
      out0[i] = l;
      out1[i] = r;
      // Keys come from the raw input, before input gain and tube.
      T sL = static_cast<T>(0), sR = static_cast<T>(0);
      if (key0) {
        sL = key0[i] + eps;
        sR = key1[i] + eps;
      }
      T kM, kS;
      if (ms) {
        kM = externalM ? (sL + sR) * half : (L0 + R0) * half;
        kS = externalS ? sL - sR : L0 - R0;
      } else {
        kM = externalM ? sL : L0;
        kS = externalS ? sR : R0;
      }
      const typename Pair::V k = filter.step(typename Pair::V{kM * gainKey[i], kS * gainKey[i]});
      kM = k[0];
      kS = k[1];
      keyOutM[i] = kM;
      keyOutS[i] = kS;
      mixOutM[i] = kM * mixMM[i] + kS * mixMS[i];
      mixOutS[i] = kM * mixSM[i] + kS * mixSS[i];
    }
    filter.store();
    if constexpr (decltype(deferred)::value) input.finish(knee, out0, out1, makeup, count);
    input.store(m.inLR);
  };
  auto run = [&](auto... values) {
    if constexpr (std::is_same_v<T, float>)
      if (knee) return front(std::true_type{}, values...);
    front(std::false_type{}, values...);
  };
  if (mFront.empty()) {
    auto same = [](T v) { return vl_same<T>{v}; };
    run(same(inputStage.gain.current), same(sidechainStage.gain.current), same(tube.drive.current),
          same(tube.makeup.current), same(sidechainMixM.mGain.current), same(sidechainMixM.sGain.current),
          same(sidechainMixS.mGain.current), same(sidechainMixS.sGain.current));
  } else {
    T gainIn[kPiece], gainKey[kPiece], drive[kPiece], makeup[kPiece];
    T mixMM[kPiece], mixMS[kPiece], mixSM[kPiece], mixSS[kPiece];
    mFront.record(
        n, [this] { mFront.advance(); },
        {&inputStage.gain.current, &sidechainStage.gain.current, &tube.drive.current, &tube.makeup.current,
         &sidechainMixM.mGain.current, &sidechainMixM.sGain.current, &sidechainMixS.mGain.current,
         &sidechainMixS.sGain.current},
        {gainIn, gainKey, drive, makeup, mixMM, mixMS, mixSM, mixSS});
    run(gainIn, gainKey, drive, makeup, mixMM, mixMS, mixSM, mixSS);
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
    // The compressors and the mix do not run; their settings still step.
    for (int i = 0; i < n; ++i) {
      advanceComp();
      advanceMix();
    }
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
    vl_compressor<T>::processBlockPair(compressorM, keysM, wetM, gainsM, compressorS, keysS, wetS, gainsS, frames);

    // Output matrix and dry/wet; the dry path takes the raw input as the
    // input stage had it.
    T* left = scratchA;
    T* right = scratchB;
    auto mix = [&](auto dry, auto wet, auto dryGain, auto balL, auto balR, auto gM, auto gS, auto panL,
                   auto panR) {
      // Distinct arrays, held as such so that the loop vectorises.
      const T* __restrict m0 = wetM;
      const T* __restrict s0 = wetS;
      const T* __restrict raw0 = rawL;
      const T* __restrict raw1 = rawR;
      T* __restrict l0 = left;
      T* __restrict r0 = right;
      T* __restrict out0 = bufL;
      T* __restrict out1 = bufR;
      const int count = n;
      const bool ms = midSide;
      for (int i = 0; i < count; ++i) {
        T l, r;
        if (ms) {
          const T aM = m0[i] * gM[i];
          const T aS = s0[i] * gS[i];
          l = (aS * panL[i] + aM) * half;
          r = (aM - panR[i] * aS) * half;
        } else {
          l = m0[i] * balL[i];
          r = s0[i] * balR[i];
        }
        l0[i] = l;
        r0[i] = r;
        out0[i] = l * wet[i] + raw0[i] * dry[i] * dryGain[i];
        out1[i] = r * wet[i] + raw1[i] * dry[i] * dryGain[i];
      }
    };
    if (mMix.empty()) {
      auto same = [](T v) { return vl_same<T>{v}; };
      mix(same(dryStage.gain.current), same(outputMix.wetGain.current), same(outputMix.dryGain),
          same(outputMix.balanceL.current), same(outputMix.balanceR.current), same(outputMatrix.mGain.current),
          same(outputMatrix.sGain.current), same(outputMatrix.panL.current), same(outputMatrix.panR.current));
    } else {
      T dry[kPiece], wet[kPiece], dryGain[kPiece], balL[kPiece], balR[kPiece], gM[kPiece], gS[kPiece],
          panL[kPiece], panR[kPiece];
      mMix.record(n, [this] { advanceMix(); },
                  {&dryStage.gain.current, &outputMix.wetGain.current, &outputMix.dryGain,
                   &outputMix.balanceL.current, &outputMix.balanceR.current, &outputMatrix.mGain.current,
                   &outputMatrix.sGain.current, &outputMatrix.panL.current, &outputMatrix.panR.current},
                  {dry, wet, dryGain, balL, balR, gM, gS, panL, panR});
      mix(dry, wet, dryGain, balL, balR, gM, gS, panL, panR);
    }
    if (outMeters) {
      T sum[kPiece], diff[kPiece];
      for (int i = 0; i < n; ++i) {
        sum[i] = (left[i] + right[i]) * half;
        diff[i] = left[i] - right[i];
      }
      m.outMS[0] = vl::peakOf(sum, n, m.outMS[0]);
      m.outMS[1] = vl::peakOf(diff, n, m.outMS[1]);
    }
    if (gainMeters) {
      T mean[kPiece];
      for (int i = 0; i < n; ++i) mean[i] = (gainsM[i] + gainsS[i]) * half;
      m.gainMean = vl::floorOf(mean, n, m.gainMean);
      m.gainM = vl::floorOf(gainsM, n, m.gainM);
      m.gainS = vl::floorOf(gainsS, n, m.gainS);
    }
  }

  if (!solo) rotator.processBlock(bufL, bufR, frames);

  limiters.run(bufL, bufR, frames, this->mSwitchFader.gain.current, !solo, outMeters, gainMeters, m.outPre,
               m.outFinal, m.gainLim, [this] { advanceBack(); },
               [&](int i, T& left, T& right) { Driver::storePair(outL, outR, i, left, right); });
}
#pragma GCC diagnostic pop

extern template class KZMS1XL_Core<float>;
extern template class KZMS1XL_Core<double>;
