// The main job and the scripts as a newcomer meets them: a program they need
// and PATH lacks stops them at once, naming it; the main job's render summary
// says what an integer render clipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "TestFolder.h"
#include "../host/RunProgram.h"

namespace fs = std::filesystem;

namespace {

const std::string kSource = KZ_SOURCE_DIR;

class MainJob : public ::testing::Test {
protected:
  // A folder of links to every program on PATH but `hidden`, as if it were
  // not installed.
  std::string PathWithout(const std::string& hidden) {
    const fs::path bin = dir / ("path_without_" + hidden);
    fs::create_directories(bin);
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    std::set<std::string> seen{hidden};
    for (std::string d; std::getline(path, d, ':');) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(d, ec)) {
        const std::string name = e.path().filename().string();
        if (seen.count(name) || access(e.path().c_str(), X_OK) != 0 || fs::is_directory(e.path())) continue;
        seen.insert(name);
        fs::create_symlink(e.path(), bin / name);
      }
    }
    return bin.string();
  }
  // A build folder holding kzhost, the signal generator and the test
  // plug-in only: the main job over it takes a second.
  std::string SmallBuild() {
    const fs::path build = dir / "build";
    fs::create_directories(build / "host");
    fs::create_directories(build / "tools/gen_signals");
    fs::create_directories(build / "bundles");
    fs::create_symlink(KZHOST_PROGRAM, build / "host/kzhost");
    fs::create_symlink(GEN_SIGNALS_PROGRAM, build / "tools/gen_signals/gen_signals");
    fs::create_symlink(std::string(KZ_BUNDLE_DIR) + "/TestPlug.component", build / "bundles/TestPlug.component");
    return build.string();
  }
  // Runs bash with the script and arguments under PATH `path`.
  kztest::ProgramResult Bash(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> all{"PATH=" + path, "/bin/bash"};
    all.insert(all.end(), args.begin(), args.end());
    return kztest::RunProgram("/usr/bin/env", all, dir.string());
  }
  kztest::TestFolder dir{"kz_main_job_"};
};

}  // namespace

TEST_F(MainJob, AMissingProgramStopsTheScriptsAtOnceWithItsName) {
  fs::create_directories(dir / "out");
  const std::string build = SmallBuild();
  struct Case {
    std::vector<std::string> args;
    std::string hidden, says;
  };
  const Case cases[] = {
      // The main job renders with kzhost and compares with python3.
      {{kSource + "/tools/main_job.sh", build, (dir / "out").string()},
       "python3",
       "main job: python3 is missing (install it with scripts/deps.sh"},
      {{kSource + "/scripts/fuzz.sh", "1"}, "clang++", "fuzz: clang++ is missing (install it with scripts/deps.sh"},
      // The checks scripts/main.sh and scripts/test.sh make after installing.
      {{"-c", "source " + kSource + "/scripts/programs.sh && kz_require main build main"},
       "cmake",
       "main: cmake is missing"},
      {{"-c", "source " + kSource + "/scripts/programs.sh && kz_require tests build test fuzz"},
       "Xvfb",
       "tests: Xvfb is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden);
    const kztest::ProgramResult r = Bash(PathWithout(c.hidden), c.args);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // The main job stopped before it made anything.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// The test plug-in's side-chain render (main plus side-chain) goes past
// full scale in the 24-bit file.
TEST_F(MainJob, TheRenderSummarySaysWhatAnIntegerRenderClipped) {
  const kztest::ProgramResult r = kztest::RunProgram(
      "/bin/bash", {kSource + "/tools/main_job.sh", SmallBuild(), (dir / "out").string()}, dir.string());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string log = kztest::Slurp((dir / "out/TestPlug/drums+sidechain_bursts.log").string());
  std::smatch warning;
  ASSERT_TRUE(std::regex_search(
      log, warning,
      std::regex("warning: ([0-9]+) samples beyond full scale were clipped in .*, up to ([0-9.]+) dB over")))
      << log;
  std::smatch line;
  ASSERT_TRUE(std::regex_search(r.out, line, std::regex("TestPlug +drums\\+sidechain_bursts +latency +32 +([^\n]*)")))
      << r.out;
  const std::string summary = line[1];
  EXPECT_EQ(summary.rfind("peak 0.00 dBFS, ", 0), 0u) << summary;
  EXPECT_NE(
      summary.find("CLIPPED: " + warning[1].str() + " samples, up to " + warning[2].str() + " dB over full scale"),
      std::string::npos)
      << summary;
  // Renders that did not clip say nothing of it.
  std::smatch plain;
  ASSERT_TRUE(std::regex_search(r.out, plain, std::regex("TestPlug +drums +latency[^\n]*"))) << r.out;
  EXPECT_EQ(plain.str().find("CLIPPED"), std::string::npos) << plain.str();
}
