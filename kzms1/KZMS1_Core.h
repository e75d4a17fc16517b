#pragma once

// The KZMS-1 signal chain: the linked chain with a mid/side weighting of the
// key before the compressor and a mid/side output matrix with a side pan
// after it.

#include "KZMS1_Params.h"
#include "vl_linkedchain.h"

template <typename T>
class KZMS1_Core : public VLLinkedChain<T, KZMS1_Core<T>> {
  using Base = VLLinkedChain<T, KZMS1_Core<T>>;
  friend Base;
  friend VLChainDriver<T, KZMS1_Core<T>>;

public:
  static constexpr T kFaderSilence = static_cast<T>(3.0517578e-05);
  static constexpr VLLinkedParamIndex kParams = kzms1::kChainParams;

  vl_ms<T> sidechainMix;  // "SC - MS Mix"
  vl_ms<T> outputMatrix;  // "CP - MS Mix", "CP - S Pan"

  explicit KZMS1_Core(VLChainOwner* plug) : Base(plug) {}

private:
  void updateStages() {
    const T one = static_cast<T>(1);
    sidechainMix.setMix((static_cast<T>(100) + this->param(kzms1::kSCMSMix)) * static_cast<T>(0.005));
    outputMatrix.setMix((static_cast<T>(100) + this->param(kzms1::kMSMix)) * static_cast<T>(0.005));
    const T q = (static_cast<T>(100) + this->param(kzms1::kSPan)) * static_cast<T>(0.005);
    outputMatrix.panL.target = std::min(one, static_cast<T>(2) * (one - q));
    outputMatrix.panR.target = std::min(one, static_cast<T>(2) * q);
  }
  template <typename Op>
  void eachEditionModule(Op&& op) {
    op(outputMatrix), op(sidechainMix);
  }
  void collectEditionStages(typename Base::RampList& keyList, typename Base::RampList& mixList) {
    for (auto* p : {&sidechainMix.mGain, &sidechainMix.sGain}) keyList.add(*p);
    for (auto* p : {&outputMatrix.mGain, &outputMatrix.sGain, &outputMatrix.panL, &outputMatrix.panR}) mixList.add(*p);
  }

  // Key weighted between mid and side; the "ctrl" meter shows mid and side.
  void keys(T& left, T& right, T* meter) {
    const T mk = (left + right) * sidechainMix.mGain.current;
    const T sk = (left - right) * sidechainMix.sGain.current;
    left = (mk + sk) * static_cast<T>(0.5);
    right = (mk - sk) * static_cast<T>(0.5);
    meter[0] = mk * static_cast<T>(0.5);
    meter[1] = sk;
  }

  void wet(T& left, T& right) {
    const T m = (left + right) * outputMatrix.mGain.current;
    const T s = (left - right) * outputMatrix.sGain.current;
    left = (m + s * outputMatrix.panL.current) * static_cast<T>(0.5);
    right = (m - s * outputMatrix.panR.current) * static_cast<T>(0.5);
  }
};

// The chain's working path (reached from the driver, a base, which
// instantiating the edition leaves out) is built once, in the edition's own
// file, with its optimisation.
extern template class VLChainDriver<float, KZMS1_Core<float>>;
extern template class VLChainDriver<double, KZMS1_Core<double>>;
extern template class KZMS1_Core<float>;
extern template class KZMS1_Core<double>;
