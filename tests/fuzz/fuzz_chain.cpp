// The KZ-1 chain, float and double, as a host drives it: any parameter
// values inside their ranges (changed once half way), any rate a host may
// set, any block size up to 4096, any connection pattern and finite input.
// Nothing may crash or leave non-finite output. This target is also what
// keeps the chain headers building with clang.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "KZ1_Core.h"

namespace {

// Reads the input front to back; past its end every read is 0.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t u8() { return pos < size ? data[pos++] : 0; }
  int16_t s16() { return static_cast<int16_t>(u8() | (u8() << 8)); }
  bool done() const { return pos >= size; }
};

class Owner : public VLChainOwner {
public:
  void read(Bytes& in) {
    for (int i = 0; i < kz1::kNumParams; ++i) {
      const VLParamSpec& s = kz1::kParamSpecs[i];
      const double t = in.u8() / 255.0;
      value[i] = s.kind == VLParamKind::Double ? s.minValue + t * (s.maxValue - s.minValue) : (t >= 0.5 ? 1.0 : 0.0);
    }
    changed = true;
  }
  double chainParamValue(int index) const override { return value[index]; }
  double chainParamMin(int index) const override {
    return kz1::kParamSpecs[index].kind == VLParamKind::Double ? kz1::kParamSpecs[index].minValue : 0.0;
  }
  bool takeParamsChanged() override { return std::exchange(changed, false); }
  void clearParamsChanged() override { changed = false; }
  int chainMeterMode() const override { return meterMode; }
  int chainInputChannels() const override { return 4; }
  double chainSampleRate() const override { return rate; }
  bool chainInputConnected(int i) const override { return (connections >> i) & 1; }
  bool chainOutputConnected(int i) const override { return (connections >> (4 + i)) & 1; }
  void SwitchPreset() override {}
  void updateMeters(const VLMeterArray&, const VLMeterArray&, const VLMeterArray&, int) override {}

  double value[kz1::kNumParams] = {};
  bool changed = false;
  int meterMode = 0;
  unsigned connections = 0xff;
  double rate = 44100.0;
};

template <typename T>
void Run(const uint8_t* data, size_t size) {
  static constexpr double kRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0};
  Bytes in{data, size};
  Owner owner;
  owner.rate = kRates[in.u8() % 6];
  const int block = 1 + ((in.u8() | (in.u8() << 8)) % 4096);
  const uint8_t flags = in.u8();
  owner.meterMode = flags % 3;
  // Input 0 and output 0 are always there; the others come and go.
  owner.connections = 0x11u | in.u8();
  owner.read(in);

  KZ1_Core<T> chain(&owner);
  chain.setSampleRate(static_cast<T>(owner.rate));
  chain.Reset(true);

  // Samples: 16-bit, four inputs interleaved, scaled by up to +12 dB.
  const T scale = static_cast<T>(std::pow(2.0, (flags >> 2) % 3) / 32768.0);
  const size_t frames = std::min<size_t>((size - std::min(size, in.pos)) / 8 + 1, 1 << 16);
  std::vector<std::vector<T>> input(4, std::vector<T>(frames)), output(2, std::vector<T>(frames));
  for (size_t i = 0; i < frames; ++i)
    for (auto& ch : input) ch[i] = static_cast<T>(in.s16()) * scale;

  T* ins[4];
  T* outs[2];
  bool changedHalfWay = !(flags & 0x80);
  for (size_t done = 0; done < frames;) {
    const int n = static_cast<int>(std::min<size_t>(block, frames - done));
    for (int c = 0; c < 4; ++c) ins[c] = input[c].data() + done;
    for (int c = 0; c < 2; ++c) outs[c] = output[c].data() + done;
    chain.Process(ins, outs, n);
    done += n;
    if (done >= frames / 2 && !changedHalfWay) {
      changedHalfWay = true;
      Bytes again{data, size, 5};
      owner.read(again);
      owner.value[kz1::kInGain] = kz1::kParamSpecs[kz1::kInGain].maxValue - owner.value[kz1::kInGain];
      owner.changed = true;
    }
  }
  for (const auto& ch : output)
    for (T x : ch)
      if (!std::isfinite(x)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run<float>(data, size);
  Run<double>(data, size);
  return 0;
}
