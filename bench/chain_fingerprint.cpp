// Digest of every chain's output: the three editions, float and double,
// every vector-kernel build this CPU runs, over many settings, signals,
// block sizes and two rates. A speed change that must leave the sound as
// it was leaves every line of this program's output as it was:
//
//   chain_fingerprint > before.txt   (old build)
//   chain_fingerprint > after.txt    (new build)
//   diff before.txt after.txt
//
// One line per edition, precision, kernel build and case; the output
// samples, the limiter's gain meter and the meter levels the chain hands
// over go into the digest.
//
// The expected lines live in tests/digests/chain_digests.txt and a test
// compares them (--check FILE [--edition NAME]). A change meant to move the
// sound rewrites that file (--rewrite FILE, or the build target
// rewrite_chain_digests) so the diff shows which lines moved. Lines of a
// kernel build this CPU lacks are skipped by --check and left out by
// --rewrite; the file's "# builds:" line says which builds it pins.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KZ1_Core.h"
#include "KZMS1XL_Core.h"
#include "KZMS1_Core.h"
#include "edition_rig.h"
#include "vl_simd.h"

using editions_test::Audio;
using editions_test::Layout;
using vl::simd::Level;

namespace {

struct Digest {
  uint64_t h = 1469598103934665603ull;
  template <typename T>
  void add(T v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  }
};

// Signals that push the detectors to their corners: program material, a
// square wave, DC, loud alternating samples, and decaying bursts (the
// limiter's held maximum keeps expiring).
std::vector<std::pair<std::string, Audio>> signals(double rate) {
  std::vector<std::pair<std::string, Audio>> s;
  s.emplace_back("program", editions_test::material(rate, 0.4));
  const size_t n = size_t(rate * 0.05);
  Audio square(n), dc(n), loud(n), bursts(size_t(rate * 0.15));
  for (size_t i = 0; i < n; ++i) {
    square.ch[0][i] = square.ch[2][i] = (i / 20) % 2 ? 1.0 : -1.0;
    square.ch[1][i] = square.ch[3][i] = (i / 33) % 2 ? -1.0 : 1.0;
    for (auto& c : dc.ch) c[i] = 1.0;
    for (auto& c : loud.ch) c[i] = i % 7 < 3 ? 1e3 : -1e3;
  }
  uint32_t seed = 11;
  for (size_t i = 0; i < bursts.frames(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(seed >> 8) / double(1u << 23) - 1.0;
    const double env = 4.0 * std::exp(-double(i % 2000) / 300.0);
    bursts.ch[0][i] = env * noise;
    bursts.ch[1][i] = env * noise * 0.5;
    bursts.ch[2][i] = bursts.ch[0][i];
    bursts.ch[3][i] = -bursts.ch[1][i];
  }
  s.emplace_back("square", square);
  s.emplace_back("dc", dc);
  s.emplace_back("loud", loud);
  s.emplace_back("bursts", bursts);
  return s;
}

struct Edition {
  const char* name;
  const VLParamSpec* specs;
  int count;
  // Working settings: compressors compressing, the RMS limiter limiting.
  std::vector<std::pair<int, double>> working;
  // Changes to the working settings that let the dry path through with its
  // own gain.
  std::vector<std::pair<int, double>> halfDry;
  std::function<void(const char*, const std::function<void(Level, bool)>&)> each;
};

double lo(const VLParamSpec& s) { return s.kind == VLParamKind::Double ? s.minValue : 0.0; }
double hi(const VLParamSpec& s) { return s.kind == VLParamKind::Double ? s.maxValue : 1.0; }

// Every digest line of this run, in the order printed.
std::vector<std::string> gLines;

template <typename Chain>
void run(const Edition& e, const char* precision, Level level, double rate) {
  const auto sigs = signals(rate);
  struct Case {
    std::string what;
    std::function<void(editions_test::EditionOwner&)> setup;
    std::vector<int> blocks;
    Layout layout;
    int automate = -1;  // parameter swept between blocks
  };
  std::vector<Case> cases;
  auto working = [&e](editions_test::EditionOwner& o) {
    for (auto [p, v] : e.working) o.set(p, v);
  };
  cases.push_back({"working", working, {512, 37, 1}, {}});
  for (int meter = 0; meter < 3; ++meter)
    cases.push_back({"working meters " + std::to_string(meter),
                     [working, meter](editions_test::EditionOwner& o) {
                       working(o);
                       o.setMeterMode(meter);
                     },
                     {64},
                     {}});
  cases.push_back({"working half dry, input lowered",
                   [working, &e](editions_test::EditionOwner& o) {
                     working(o);
                     for (auto [p, v] : e.halfDry) o.set(p, v);
                   },
                   {512},
                   {}});
  for (int p = 0; p < e.count; ++p)
    for (double v : {lo(e.specs[p]), hi(e.specs[p])})
      cases.push_back({std::string(e.specs[p].name) + " = " + std::to_string(v),
                       [working, p, v](editions_test::EditionOwner& o) {
                         working(o);
                         o.set(p, v);
                       },
                       {512, 37},
                       {}});
  for (int p = 0; p < e.count; ++p) cases.push_back({std::string(e.specs[p].name) + " swept", working, {100}, {}, p});
  for (auto [in, out] : {std::pair{2, 1}, std::pair{1, 1}, std::pair{1, 2}, std::pair{3, 2}})
    cases.push_back(
        {"layout " + std::to_string(in) + "-" + std::to_string(out), working, {128}, Layout{in, out, true}});

  for (const Case& c : cases) {
    Digest d;
    for (const auto& [name, in] : sigs) {
      for (int block : c.blocks) {
        if (block == 1 && name != "program") continue;
        editions_test::Rig<Chain> rig(e.specs, e.count, rate);
        c.setup(rig.owner);
        int channels = 0;
        size_t step = 0;
        const VLParamSpec& swept = e.specs[c.automate < 0 ? 0 : c.automate];
        const auto out = editions_test::render(rig.core, in, c.layout, block, channels, [&](size_t) {
          if (c.automate >= 0) {
            const double t = double(step++ % 7) / 6.0;
            rig.owner.set(c.automate, lo(swept) + t * (hi(swept) - lo(swept)));
          }
          d.add(rig.core.limiters.gainMeter());
          for (const auto& view : rig.owner.levels())
            for (const auto& row : view)
              for (double v : row) d.add(v);
        });
        for (double x : out) d.add(x);
      }
    }
    char line[256];
    std::snprintf(line, sizeof line, "%s %s %s %.0f %-40s %016llx", e.name, precision, vl::simd::levelName(level), rate,
                  c.what.c_str(), static_cast<unsigned long long>(d.h));
    gLines.emplace_back(line);
  }
}

template <template <typename> class Chain>
void edition(const Edition& e) {
  for (double rate : {48000.0, 44100.0})
    for (Level level : {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512}) {
      if (!vl::simd::supported(level) || !vl::simd::select(level)) continue;
      run<Chain<float>>(e, "float", level, rate);
      if (level == Level::Scalar || rate == 48000.0) run<Chain<double>>(e, "double", level, rate);
    }
}

const Level kLevels[] = {Level::Scalar, Level::Baseline, Level::AVX2, Level::AVX512};

// A line's case (everything before the digest) and its kernel build.
std::string keyOf(const std::string& line) {
  const size_t end = line.find_last_not_of(' ', line.rfind(' '));
  return line.substr(0, end + 1);
}
std::string buildOf(const std::string& line) {
  std::istringstream in(line);
  std::string edition, precision, build;
  in >> edition >> precision >> build;
  return build;
}

int rewrite(const char* path) {
  std::ofstream out(path);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 2;
  }
  out << "# Expected chain digests: one line per edition, precision, kernel build,\n"
         "# rate and case. Rewritten by `cmake --build build --target rewrite_chain_digests`\n"
         "# when a change is meant to move the sound.\n"
         "# builds:";
  for (Level l : kLevels)
    if (vl::simd::supported(l)) out << ' ' << vl::simd::levelName(l);
  out << '\n';
  for (const std::string& l : gLines) out << l << '\n';
  std::printf("wrote %zu digests to %s\n", gLines.size(), path);
  for (Level l : kLevels)
    if (!vl::simd::supported(l))
      std::printf("this CPU lacks %s: its lines are not in the file\n", vl::simd::levelName(l));
  return out ? 0 : 2;
}

int check(const char* path, const char* edition) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path);
    return 2;
  }
  std::set<std::string> pinned;  // builds the file holds
  std::map<std::string, std::string> expected;
  std::vector<std::string> order;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# builds:", 0) == 0) {
      std::istringstream b(line.substr(9));
      for (std::string w; b >> w;) pinned.insert(w);
    }
    if (line.empty() || line[0] == '#') continue;
    if (edition && line.rfind(std::string(edition) + " ", 0) != 0) continue;
    expected[keyOf(line)] = line;
    order.push_back(keyOf(line));
  }
  std::set<std::string> runs;
  for (Level l : kLevels)
    if (vl::simd::supported(l)) runs.insert(vl::simd::levelName(l));
  int moved = 0, gone = 0, added = 0, skipped = 0, same = 0;
  std::set<std::string> seen;
  for (const std::string& line : gLines) {
    const std::string key = keyOf(line);
    seen.insert(key);
    auto it = expected.find(key);
    if (!pinned.count(buildOf(line))) continue;  // written on a CPU without this build
    if (it == expected.end()) {
      std::printf("new:   %s\n", line.c_str());
      ++added;
    } else if (it->second != line) {
      std::printf("moved: %s\n  was: %s\n", line.c_str(), it->second.c_str());
      ++moved;
    } else {
      ++same;
    }
  }
  for (const std::string& key : order) {
    if (seen.count(key)) continue;
    if (!runs.count(buildOf(key))) {
      ++skipped;
      continue;
    }
    std::printf("gone:  %s\n", expected[key].c_str());
    ++gone;
  }
  for (const std::string& b : pinned)
    if (!runs.count(b)) std::printf("skipped: this CPU lacks the %s build\n", b.c_str());
  for (const std::string& b : runs)
    if (!pinned.count(b)) std::printf("not pinned: %s (the file was written on a CPU without it)\n", b.c_str());
  std::printf("%d equal, %d moved, %d new, %d gone, %d skipped\n", same, moved, added, gone, skipped);
  if (moved || added || gone) {
    std::printf("If the change is meant to move the sound: cmake --build build --target rewrite_chain_digests\n");
    return 1;
  }
  return same > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std;
  const char* checkPath = nullptr;
  const char* rewritePath = nullptr;
  const char* only = nullptr;
  for (int i = 1; i < argc; ++i) {
    const string a = argv[i];
    if (a == "--check" && i + 1 < argc)
      checkPath = argv[++i];
    else if (a == "--rewrite" && i + 1 < argc)
      rewritePath = argv[++i];
    else if (a == "--edition" && i + 1 < argc)
      only = argv[++i];
    else {
      fprintf(stderr, "usage: chain_fingerprint [--edition NAME] [--check FILE | --rewrite FILE]\n");
      return 2;
    }
  }
  if (rewritePath && only) {
    fprintf(stderr, "--rewrite writes every edition\n");
    return 2;
  }
  auto wanted = [only](const char* name) { return !only || strcmp(only, name) == 0; };
  Edition xl{"KZMS1XL",
             kzms1xl::kParamSpecs,
             kzms1xl::kNumParams,
             {{kzms1xl::kInGain, 12},
              {kzms1xl::kThresholdM, -30},
              {kzms1xl::kRatioM, 0.6},
              {kzms1xl::kThresholdS, -35},
              {kzms1xl::kRatioS, 0.45},
              {kzms1xl::kAttackM, 20},
              {kzms1xl::kReleaseS, 30},
              {kzms1xl::kLimRelease, 40},
              {kzms1xl::kOutGain, 6}},
             {{kzms1xl::kInGain, -12}, {kzms1xl::kDryWet, 0}},
             {}};
  auto linked = [](const char* name, const VLParamSpec* specs, int count, const VLLinkedParamIndex& k) {
    return Edition{name,
                   specs,
                   count,
                   {{k.inGain, 12},
                    {k.threshold, -30},
                    {k.ratio, 0.6},
                    {k.attack, 20},
                    {k.limRelease, 40},
                    {k.outGain, 6},
                    {k.limType, 1}},
                   {{k.inGain, -12}, {k.dryWet, 0}},
                   {}};
  };
  if (wanted("KZMS1XL")) edition<KZMS1XL_Core>(xl);
  if (wanted("KZMS1")) edition<KZMS1_Core>(linked("KZMS1", kzms1::kParamSpecs, kzms1::kNumParams, kzms1::kChainParams));
  if (wanted("KZ1")) edition<KZ1_Core>(linked("KZ1", kz1::kParamSpecs, kz1::kNumParams, kz1::kChainParams));
  if (gLines.empty()) {
    fprintf(stderr, "no edition named %s\n", only);
    return 2;
  }
  if (rewritePath) return rewrite(rewritePath);
  if (checkPath) return check(checkPath, only);
  for (const string& l : gLines) printf("%s\n", l.c_str());
  return 0;
}
