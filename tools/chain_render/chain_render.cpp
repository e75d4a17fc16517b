// chain_render IN.wav OUT.wav [--sidechain SC.wav] [--set "NAME=VALUE"]...
//              [--block N] [--double]
// Runs the KZMS-1 XL chain over a WAV file at its own rate, the way the
// plug-in drives it, and writes float output lined up with the input (the
// look-ahead latency removed). Prints the latency and the output levels.
// Streams: memory stays the same for any file length.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KZMS1XL_Core.h"
#include "KZMS1XL_Params.h"
#include "kzhost/AudioFile.h"
#include "kzhost/Signals.h"

namespace {

using kzms1xl::kNumParams;
using kzms1xl::kParamSpecs;

// Gives the chain its parameter values, sample rate and input channel count. Parameters hold their
// spec defaults unless set; the meter mode is fixed at 1, meters are ignored and preset switching
// does nothing.
class Owner final : public VLChainOwner {
public:
  Owner(double rate, int inputs) : mRate(rate), mInputs(inputs) {
    for (int i = 0; i < kNumParams; ++i) mValue[i] = kParamSpecs[i].defaultValue;
  }
  // Matches the name exactly and stores only finite values inside the spec's range. Unknown names
  // and rejected values return false.
  bool set(const std::string& name, double v) {
    for (int i = 0; i < kNumParams; ++i) {
      if (name != kParamSpecs[i].name) continue;
      if (!std::isfinite(v) || v < minOf(i) || v > maxOf(i)) return false;
      mValue[i] = v;
      return true;
    }
    return false;
  }
  double chainParamValue(int index) const override { return mValue[index]; }
  double chainParamMin(int index) const override { return minOf(index); }
  // The relaxed load skips the exchange in the common case. mChanged starts true, so the first
  // call reports the values once and clears the flag.
  bool takeParamsChanged() override { return mChanged.load(std::memory_order_relaxed) && mChanged.exchange(false); }
  void clearParamsChanged() override { mChanged = false; }
  int chainMeterMode() const override { return 1; }
  int chainInputChannels() const override { return mInputs; }
  double chainSampleRate() const override { return mRate; }
  void SwitchPreset() override {}
  void updateMeters(const VLMeterArray&, const VLMeterArray&, const VLMeterArray&, int) override {}

private:
  // Non-Double kinds accept the whole range 0 to 1.
  static double minOf(int i) {
    return kParamSpecs[i].kind == VLParamKind::Double ? kParamSpecs[i].minValue : 0.0;
  }
  static double maxOf(int i) {
    const auto& s = kParamSpecs[i];
    if (s.kind == VLParamKind::Double) return s.maxValue;
    return 1.0;
  }
  double mValue[kNumParams];
  std::atomic<bool> mChanged{true};
  double mRate;
  int mInputs;
};

int usage() {
  std::fprintf(stderr,
               "usage: chain_render IN.wav OUT.wav [--sidechain SC.wav] [--set \"NAME=VALUE\"]... "
               "[--block N] [--double]\n");
  // Exit 2 is for usage. main uses 3 for file errors, 5 for a bad --set and 1 for non-finite
  // output.
  return 2;
}

// Running levels of a stream, block by block.
struct LevelSum {
  double peak = 0, squares = 0;
  int64_t finite = 0, nonFinite = 0, denormal = 0;
  void add(const kzhost::Planar& p, int64_t offset, int64_t frames) {
    for (const auto& c : p) {
      const auto l = kzhost::signals::Measure(c.data() + offset, size_t(frames));
      peak = std::max(peak, l.peak);
      const int64_t n = frames - l.nonFinite;
      squares += l.rms * l.rms * double(n);
      finite += n;
      nonFinite += l.nonFinite;
      denormal += l.denormal;
    }
  }
  // With no finite samples, for example an empty file, the RMS is 0.
  double rms() const { return finite ? std::sqrt(squares / double(finite)) : 0.0; }
};

// Streams the file through the chain in blocks (read, process, write), so
// memory does not grow with the file's length. The first `latency` output
// frames are dropped and as many frames of silence flush the delay, so the
// output lines up with the input.
template <typename T>
bool render(Owner& owner, double rate, kzhost::WavReader& in, kzhost::WavReader* sc, kzhost::WavWriter& out,
            int block, int latency, LevelSum& inLevels, LevelSum& outLevels, std::string& error) {
  KZMS1XL_Core<T> chain(&owner);
  chain.setSampleRate(static_cast<T>(rate));
  chain.Reset(true);
  const int64_t n = in.Frames();
  // A 1000-frame file with latency 64 runs 1064 frames; the last 64 are the silent flush.
  const int64_t total = n + latency;
  // Input buffers 0 and 1 take the main signal and 2 and 3 the side-chain; the output is always
  // stereo.
  kzhost::Planar src, key, dst(2, std::vector<float>(size_t(block)));
  std::vector<std::vector<T>> ib(4, std::vector<T>(size_t(block))), ob(2, std::vector<T>(size_t(block)));
  T* ip[4] = {ib[0].data(), ib[1].data(), ib[2].data(), ib[3].data()};
  T* op[2] = {ob[0].data(), ob[1].data()};
  for (int64_t pos = 0; pos < total; pos += block) {
    const int frames = int(std::min<int64_t>(block, total - pos));
    // Past the end the readers give zeros: the flush.
    const int64_t got = in.Read(src, frames);
    // Only the frames actually read count toward the input levels, so the flush adds nothing.
    inLevels.add(src, 0, got);
    for (int c = 0; c < 2; ++c) {
      // A mono source feeds both channels.
      const std::vector<float>& from = src[src.size() == 1 ? 0 : size_t(c)];
      for (int i = 0; i < frames; ++i) ib[size_t(c)][size_t(i)] = static_cast<T>(from[size_t(i)]);
    }
    if (sc) sc->Read(key, frames);
    for (int c = 0; c < 2; ++c) {
      const std::vector<float>* from = sc ? &key[key.size() == 1 ? 0 : size_t(c)] : nullptr;
      // Without a side-chain, inputs 2 and 3 are zero.
      for (int i = 0; i < frames; ++i) ib[size_t(c + 2)][size_t(i)] = from ? static_cast<T>((*from)[size_t(i)]) : T(0);
    }
    chain.Process(ip, op, frames);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) dst[size_t(c)][size_t(i)] = static_cast<float>(ob[size_t(c)][size_t(i)]);
    // The part of this block that lies after the latency.
    const int64_t skip = std::clamp<int64_t>(latency - pos, 0, frames);
    if (frames > skip) {
      outLevels.add(dst, skip, frames - skip);
      if (!out.Write(dst, skip, frames - skip, error)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string inPath = argv[1], outPath = argv[2];
  std::string scPath;
  std::vector<std::string> sets;
  int block = 512;
  bool useDouble = false;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sidechain" && i + 1 < argc) scPath = argv[++i];
    else if (a == "--set" && i + 1 < argc) sets.push_back(argv[++i]);
    else if (a == "--block" && i + 1 < argc) {
      // atoi gives 0 for text, which the range check rejects.
      block = std::atoi(argv[++i]);
      if (block < 1 || block > 65536) return usage();
    } else if (a == "--double") useDouble = true;
    else return usage();
  }

  std::string error;
  kzhost::WavReader in, sc;
  if (!in.Open(inPath, error)) {
    std::fprintf(stderr, "chain_render: %s\n", error.c_str());
    return 3;
  }
  const double rate = in.SampleRate();
  // The side-chain must be at exactly the input's rate, because the chain runs at one rate.
  if (in.Channels() > 2) {
    std::fprintf(stderr, "chain_render: %s: only mono or stereo input\n", inPath.c_str());
    return 3;
  }
  const bool haveSc = !scPath.empty();
  if (haveSc) {
    if (!sc.Open(scPath, error)) {
      std::fprintf(stderr, "chain_render: %s\n", error.c_str());
      return 3;
    }
    if (sc.Channels() > 2 || sc.SampleRate() != rate) {
      std::fprintf(stderr, "chain_render: %s: side-chain must be mono or stereo at %g Hz\n", scPath.c_str(), rate);
      return 3;
    }
  }

  Owner owner(rate, haveSc ? 4 : 2);
  for (const std::string& s : sets) {
    const size_t eq = s.find('=');
    char* end = nullptr;
    // Without '=', v is NaN, which set would reject anyway. A trailing character such as in
    // "NAME=3x" leaves end on it, and the value is refused.
    const double v = eq == std::string::npos ? NAN : std::strtod(s.c_str() + eq + 1, &end);
    if (eq == std::string::npos || !end || *end || !owner.set(s.substr(0, eq), v)) {
      std::fprintf(stderr, "chain_render: unknown parameter or value out of range: %s\n", s.c_str());
      return 5;
    }
  }

  // The same latency both sets the flush length and the number of output frames dropped.
  const int latency = vl::lookaheadLength(rate);
  kzhost::WavWriter out;
  if (!out.Open(outPath, 2, rate, kzhost::SampleFormat::Float32, error)) {
    std::fprintf(stderr, "chain_render: %s\n", error.c_str());
    return 3;
  }
  LevelSum li, lo;
  const bool ok = useDouble ? render<double>(owner, rate, in, haveSc ? &sc : nullptr, out, block, latency, li, lo, error)
                            : render<float>(owner, rate, in, haveSc ? &sc : nullptr, out, block, latency, li, lo, error);
  // Close can fail after a good render; both report the error the same way.
  if (!ok || !out.Close(error)) {
    std::fprintf(stderr, "chain_render: %s\n", error.c_str());
    return 3;
  }
  // Silence maps to -infinity; 0.5 gives about -6.02 dB.
  auto dB = [](double x) { return x > 0 ? 20.0 * std::log10(x) : -INFINITY; };
  std::printf("latency %d samples; in: peak %.2f dBFS, rms %.2f dBFS; out: peak %.2f dBFS, rms %.2f dBFS, "
              "non-finite %lld, denormal %lld\n",
              latency, dB(li.peak), dB(li.rms()), dB(lo.peak), dB(lo.rms()), (long long)lo.nonFinite,
              (long long)lo.denormal);
  // A file with non-finite samples is still written, but the exit code is 1.
  return lo.nonFinite == 0 ? 0 : 1;
}
