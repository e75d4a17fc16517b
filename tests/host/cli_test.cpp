// The command line: what is accepted, and how refusals are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "kzhost/Cli.h"

using namespace kzhost;

TEST(KzhostCommandLine, RenderArgumentsParse) {
  RenderOptions o;
  std::string error;
  // ParseRenderArgs gets the arguments after the command word, starting with the bundle. Each
  // "--at" takes two tokens, a time in seconds and then name=value.
  ASSERT_TRUE(ParseRenderArgs({"B.component", "in.wav", "out.wav", "--sidechain", "sc.wav", "--set", "Gain=-6",
                               "--set", "LIM - Type=Peak", "--set", "Eq=a=b", "--block", "137", "--format", "float",
                               "--state", "s.aupreset", "--save-state", "t.aupreset", "--slow", "--quiet",
                               "--at", "1.5", "Bypass On/Off=1", "--at", "0", "Gain=2"},
                              o, error))
      << error;
  EXPECT_EQ(o.bundle, "B.component");
  EXPECT_EQ(o.input, "in.wav");
  EXPECT_EQ(o.output, "out.wav");
  EXPECT_EQ(o.sidechain, "sc.wav");
  ASSERT_EQ(o.settings.size(), 3u);
  EXPECT_EQ(o.settings[0].name, "Gain");
  EXPECT_EQ(o.settings[0].value, "-6");
  EXPECT_EQ(o.settings[1].name, "LIM - Type");
  EXPECT_EQ(o.settings[1].value, "Peak");
  EXPECT_EQ(o.settings[2].name, "Eq");  // split at the first '='
  EXPECT_EQ(o.settings[2].value, "a=b");
  EXPECT_EQ(o.blockSize, 137);
  EXPECT_EQ(o.format, SampleFormat::Float32);
  EXPECT_EQ(o.stateIn, "s.aupreset");
  EXPECT_EQ(o.stateOut, "t.aupreset");
  EXPECT_TRUE(o.slowPath);
  EXPECT_TRUE(o.quiet);
  ASSERT_EQ(o.automation.size(), 2u);  // in the order given
  EXPECT_EQ(o.automation[0].seconds, 1.5);
  EXPECT_EQ(o.automation[0].setting.name, "Bypass On/Off");
  EXPECT_EQ(o.automation[0].setting.value, "1");
  EXPECT_EQ(o.automation[1].seconds, 0.0);
  EXPECT_EQ(o.automation[1].setting.name, "Gain");
}

TEST(KzhostCommandLine, MalformedCommandLinesExitWithUsage) {
  // RunKzhost must answer kExitUsage to each list. The lists cover missing or extra positionals, a
  // --block that is absent, zero, non-numeric or too large, an unknown format, a --set without "="
  // or without a name, an unknown option, and --at with a missing pair or a time that is negative,
  // a word, nan, inf, hex or overflowing. Two more give a malformed --layout, and one names the
  // same file as input and output.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", "a", "b"},
      {"validate"},
      {"render", "B", "in.wav"},
      {"render", "B", "in.wav", "out.wav", "extra.wav"},
      {"render", "B", "in.wav", "out.wav", "--block"},
      {"render", "B", "in.wav", "out.wav", "--block", "0"},
      {"render", "B", "in.wav", "out.wav", "--block", "12x"},
      {"render", "B", "in.wav", "out.wav", "--block", "99999999999"},
      {"render", "B", "in.wav", "out.wav", "--format", "8"},
      {"render", "B", "in.wav", "out.wav", "--set", "NoEquals"},
      {"render", "B", "in.wav", "out.wav", "--set", "=3"},
      {"render", "B", "in.wav", "out.wav", "--colour", "red"},
      {"render", "B", "in.wav", "out.wav", "--at"},
      {"render", "B", "in.wav", "out.wav", "--at", "1"},
      {"render", "B", "in.wav", "out.wav", "--at", "1", "NoEquals"},
      {"render", "B", "in.wav", "out.wav", "--at", "-1", "Gain=1"},
      {"render", "B", "in.wav", "out.wav", "--at", "soon", "Gain=1"},
      {"render", "B", "in.wav", "out.wav", "--at", "nan", "Gain=1"},
      {"render", "B", "in.wav", "out.wav", "--at", "inf", "Gain=1"},
      {"render", "B", "in.wav", "out.wav", "--at", "0x10", "Gain=1"},
      {"render", "B", "in.wav", "out.wav", "--at", "1e999", "Gain=1"},
      {"render", "B", "in.wav", "in.wav"},  // would overwrite its own input
      {"render", "B", "in.wav", "out.wav", "--layout", "a-b"},
      {"render", "B", "in.wav", "out.wav", "--layout", "2-"},
  };
  for (const auto& args : bad) {
    std::ostringstream out, err;
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(RunKzhost(args, out, err), kExitUsage) << joined;
    // What is wrong, then where the usage is; not the whole usage.
    const std::string e = err.str();
    // Exactly two lines: the problem, then the pointer to --help.
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << joined << "\n" << e;
    EXPECT_NE(e.find("\"kzhost --help\" shows the usage"), std::string::npos) << joined;
  }
}

// Every option the parsers take (found in their sources) is in the usage
// and in the README.
TEST(KzhostCommandLine, UsageAndReadmeListEveryOption) {
  std::string sources;
  for (const char* file : {"/host/src/Cli.cpp", "/host/src/EditorCommand.cpp"}) {
    std::ifstream f(std::string(KZ_SOURCE_DIR) + file);
    ASSERT_TRUE(f) << file;
    sources.append(std::istreambuf_iterator<char>(f), {});
  }
  std::ifstream rf(std::string(KZ_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(rf)), {});
  ASSERT_FALSE(readme.empty());
  std::ostringstream help, err;
  ASSERT_EQ(RunKzhost({"--help"}, help, err), kExitOk);
  const std::string usage = help.str();
  // The pattern captures each option compared in the form a == "--option". Each one must appear in
  // the usage between two leading spaces and a trailing space, and in the README after a backtick.
  const std::regex compared("a == \"(--[a-z-]+)\"");
  size_t options = 0;
  for (std::sregex_iterator it(sources.begin(), sources.end(), compared), end; it != end; ++it, ++options) {
    const std::string option = (*it)[1];
    EXPECT_NE(usage.find("  " + option + " "), std::string::npos) << option << " is not in the usage";
    EXPECT_NE(readme.find("`" + option), std::string::npos) << option << " is not in the README";
  }
  // Requiring at least 20 matches makes the test fail if the pattern stops finding options in the
  // sources.
  EXPECT_GE(options, 20u);
  // These four options are checked in the usage directly, whether or not the pattern found them.
  for (const char* word : {"--panel", "--answer", "--slow", "--quiet"}) EXPECT_NE(usage.find(word), std::string::npos);
}

TEST(KzhostCommandLine, MissingFilesAndBundlesAreNamedInTheMessage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string mentions;
  };
  // For render, the bundle and the input are both missing, yet the expected code and message
  // concern the input file, not the bundle.
  const Case cases[] = {
      {{"info", "/nonexistent/X.component"}, kExitBadBundle, "X.component"},
      {{"validate", "/nonexistent/Y.component"}, kExitBadBundle, "Y.component"},
      {{"render", "/nonexistent/Z.component", "/nonexistent/in.wav", "/tmp/out.wav"}, kExitBadFile, "in.wav"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunKzhost(c.args, out, err), c.code) << c.args[0];
    EXPECT_NE(err.str().find(c.mentions), std::string::npos) << err.str();
  }
}
