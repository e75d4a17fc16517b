// The three editors as a host shows them: clicks on the parts that carry no
// parameter (the KZMS-1 XL's link switch and its M/S decorations, the LEDs)
// change no parameter; a right click on a knob opens the typed-value prompt,
// one on a switch does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kzhost/EditorCommand.h"

namespace fs = std::filesystem;
using namespace kzhost;

namespace {

struct Point {
  int x, y;
};

struct EditorCase {
  const char* name;
  const char* bundle;
  int params;
  std::vector<Point> inert;  // no parameter behind them
  Point knob;
  int knobParam;
  Point toggle;
  int toggleParam;
};

// Points a few pixels inside each control's top left corner.
const EditorCase kCases[] = {
    {"KZMS1XL", "KZMS1XL", 33, {{446, 208}, {12, 376}, {12, 455}, {50, 365}, {20, 134}}, {220, 99}, 17, {810, 59}, 1},
    {"KZMS1", "KZMS1", 20, {{61, 249}, {605, 262}, {11, 60}}, {225, 100}, 8, {54, 291}, 2},
    {"KZ1", "KZ1", 17, {{61, 249}, {605, 262}, {11, 60}}, {225, 100}, 7, {54, 291}, 2},
};

class EditorClicks : public ::testing::TestWithParam<EditorCase> {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kz_editor_clicks_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
    std::string error;
    ASSERT_TRUE(s.Open(std::string(KZ_BUNDLE_DIR) + "/" + GetParam().bundle + ".component", error)) << error;
    s.PumpFrames(2);
  }
  void TearDown() override {
    EXPECT_EQ(s.HangReport(), "");
    fs::remove_all(dir);
  }
  std::vector<float> Values() {
    std::vector<float> v(size_t(GetParam().params));
    for (int i = 0; i < GetParam().params; ++i) s.GetUnit().GetParameter(AudioUnitParameterID(i), v[size_t(i)]);
    return v;
  }
  float Value(int i) { return Values()[size_t(i)]; }
  // Clears whatever a prompt holds, then types `text` and Return.
  void TypeValue(const std::string& text) { s.Type(std::string(12, '\x7f') + text + "\n"); }

  fs::path dir;
  EditorSession s;
};

TEST_P(EditorClicks, PartsWithoutAParameterChangeNone) {
  const std::vector<float> before = Values();
  for (Point p : GetParam().inert) {
    s.Click(p.x, p.y);
    EXPECT_EQ(Values(), before) << GetParam().name << " click at " << p.x << "," << p.y;
  }
}

TEST_P(EditorClicks, RightClickPromptsOnAKnobNotOnASwitch) {
  const EditorCase& c = GetParam();
  s.Click(c.knob.x, c.knob.y, true);
  TypeValue("-20");
  s.PumpFrames(1);
  EXPECT_FLOAT_EQ(Value(c.knobParam), -20.0f) << c.name;

  s.Click(c.toggle.x, c.toggle.y, true);
  s.PumpFrames(1);
  const float after = Value(c.toggleParam);
  TypeValue(after >= 0.5f ? "0" : "1");
  s.PumpFrames(1);
  EXPECT_EQ(Value(c.toggleParam), after) << c.name << ": typed into a switch";
}

INSTANTIATE_TEST_SUITE_P(Editions, EditorClicks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditorCase>& i) { return std::string(i.param.name); });

}  // namespace
