// The preset menu built from a folder of 1,000 presets in 50 sub-folders:
// the builder alone, and a whole rebuild through a worker thread and the
// main run loop (request to finished list on the editor's thread). The
// baseline is a plain recursive listing of the same tree.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VLConfig.h"
#include "VLThreadedUI.h"
#include "cocoa/Foundation.h"

namespace fs = std::filesystem;

namespace {

struct PresetTree {
  PresetTree() {
    std::string t = (fs::temp_directory_path() / "kzpresetbench.XXXXXX").string();
    root = mkdtemp(t.data());
    root += "/";
    for (int d = 0; d < 50; ++d) {
      std::string folder = root + "Folder " + std::to_string(d) + "/";
      fs::create_directories(folder);
      for (int p = 0; p < 20; ++p) std::ofstream(folder + "Preset " + std::to_string(p) + ".kzms1xl") << "x";
    }
  }
  ~PresetTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string root;
};

PresetTree& Tree() {
  static PresetTree tree;
  return tree;
}

void BM_ListingBaseline(benchmark::State& state) {
  const std::string& root = Tree().root;
  for (auto _ : state) {
    int n = 0;
    for (auto& e : fs::recursive_directory_iterator(root)) n += e.is_regular_file();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ListingBaseline)->Unit(benchmark::kMillisecond);

void BM_PresetMenuBuild(benchmark::State& state) {
  const std::string& root = Tree().root;
  for (auto _ : state) {
    VLMenuEntries list;
    VLThreadedUI::getFolderStructure(root.c_str(), &list, ".kzms1xl", 8, kCmdLoadItem);
    benchmark::DoNotOptimize(list.size());
    state.counters["entries"] = (double)list.size();
  }
}
BENCHMARK(BM_PresetMenuBuild)->Unit(benchmark::kMillisecond);

void BM_PresetMenuRebuildThroughWorker(benchmark::State& state) {
  const std::string& root = Tree().root;
  // The configuration file goes beside the tree, never into a real home.
  setenv("KZ_LOCAL_DOMAIN_DIR", (root + ".appsupport").c_str(), 1);
  setenv("KZ_USER_DOMAIN_DIR", (root + ".appsupport").c_str(), 1);
  VLConfig config(nullptr, "KZ Series", "KZMS1XL", "SKZS");
  config.factoryPresetFolder = root;
  VLThreadedUI ui(nullptr);
  std::size_t got = 0;
  ui.setMenuReceiver([&](IPopupControl*, VLMenuEntries&& list) { got = list.size(); });
  for (auto _ : state) {
    got = 0;
    ui.processRefreshPresetPopup(VLThreadedUI::kRefreshPresetPopup, nullptr, &config, ".kzms1xl");
    if (!NSRunLoop::mainRunLoop()->runUntil([&] { return got != 0; }, 10.0)) state.SkipWithError("no menu");
  }
  state.counters["entries"] = (double)got;
}
BENCHMARK(BM_PresetMenuRebuildThroughWorker)->Unit(benchmark::kMillisecond);

}  // namespace
