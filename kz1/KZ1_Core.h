#pragma once

// The KZ-1 signal chain: the linked chain as it stands, for stereo, mono and
// mixed channel configurations. Unconnected channels are routed once per
// block: input 1 reads input 0, key input 3 reads key input 2, and output 1
// is written into output 0.

#include "KZ1_Params.h"
#include "vl_linkedchain.h"

template <typename T>
class KZ1_Core : public VLLinkedChain<T, KZ1_Core<T>> {
  using Base = VLLinkedChain<T, KZ1_Core<T>>;
  friend Base;
  friend VLChainDriver<T, KZ1_Core<T>>;

public:
  // Its fade completes earlier than the other editions'.
  static constexpr T kFaderSilence = static_cast<T>(0.01);
  static constexpr VLLinkedParamIndex kParams = kz1::kChainParams;

  explicit KZ1_Core(VLChainOwner* plug) : Base(plug) {}

  void Process(T** inputs, T** outputs, int frames) {
    const VLChainOwner& plug = *this->mPlug;
    T* in[4] = {inputs[0], plug.chainInputConnected(1) ? inputs[1] : inputs[0], inputs[2],
                plug.chainInputConnected(3) ? inputs[3] : inputs[2]};
    T* out[2] = {outputs[0], plug.chainOutputConnected(1) ? outputs[1] : outputs[0]};
    Base::Process(in, out, frames);
  }
};

// The chain's working path (reached from the driver, a base, which
// instantiating the edition leaves out) is built once, in the edition's own
// file, with its optimisation.
extern template class VLChainDriver<float, KZ1_Core<float>>;
extern template class VLChainDriver<double, KZ1_Core<double>>;
extern template class KZ1_Core<float>;
extern template class KZ1_Core<double>;
