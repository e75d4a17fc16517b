// The three editors as a host shows them: clicks on the parts that carry no
// parameter (the KZMS-1 XL's link switch and its M/S decorations, the LEDs)
// change no parameter and are not heard; a press on a knob or a switch is
// heard from down to up; a right click on a knob opens the typed-value
// prompt, one on a switch does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../host/RunProgram.h"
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

struct HeardEvent {
  std::string kind;
  int id = -1;
  float value = 0;
};

// The event lines `kzhost editor` printed, in order.
std::vector<HeardEvent> EventLines(const std::string& out) {
  std::vector<HeardEvent> events;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    HeardEvent e;
    if (!(w >> e.kind >> e.id) || (e.kind != "begin" && e.kind != "value" && e.kind != "end")) continue;
    if (e.kind == "value") w >> e.value;
    events.push_back(e);
  }
  return events;
}

std::string Text(const std::vector<HeardEvent>& events) {
  std::string t;
  for (const HeardEvent& e : events) t += e.kind + " " + std::to_string(e.id) + "\n";
  return t;
}

std::string At(Point p, const std::string& more = "") { return std::to_string(p.x) + "," + std::to_string(p.y) + more; }

// `kzhost editor` as a user runs it: the host hears a press on a knob or a
// switch from the moment it goes down to the moment it comes up, whether it
// moves the value or not (a click, a press held still), and nothing from the
// parts without a parameter.
TEST_P(EditorClicks, KzhostHearsAPressFromDownToUpMovedOrNot) {
  const EditorCase& c = GetParam();
  std::vector<std::string> args{"editor",   std::string(KZ_BUNDLE_DIR) + "/" + c.bundle + ".component",
                                "--png",    "e.png",
                                "--frames", "1",
                                "--click",  At(c.knob),
                                "--drag",   At(c.knob, ",0,0")};
  for (Point p : c.inert) args.insert(args.end(), {"--click", At(p)});
  args.insert(args.end(), {"--click", At(c.toggle)});
  const kztest::ProgramResult r = kztest::RunProgram(KZHOST_PROGRAM, args, dir.string());
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<HeardEvent> ev = EventLines(r.out);
  const std::string k = std::to_string(c.knobParam), t = std::to_string(c.toggleParam);
  EXPECT_EQ(Text(ev), "begin " + k + "\nend " + k + "\nbegin " + k + "\nend " + k + "\nbegin " + t + "\nvalue " + t +
                          "\nend " + t + "\n")
      << c.name << "\n"
      << r.out;
}

// A knob held still, dragged away and back, button held throughout: one
// begin at the press, the values away and back again, one end at the
// release. The table's knobs rest at the top of their range, so moving back
// past the press point lands on the value they started from.
TEST_P(EditorClicks, KzhostHearsAKnobDraggedAwayAndBack) {
  const EditorCase& c = GetParam();
  const float start = Value(c.knobParam);
  const kztest::ProgramResult r =
      kztest::RunProgram(KZHOST_PROGRAM,
                         {"editor", std::string(KZ_BUNDLE_DIR) + "/" + c.bundle + ".component", "--png", "e.png",
                          "--frames", "1", "--drag", At(c.knob, ",0,0,0,30,0,30,0,-20,0,-20")},
                         dir.string());
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<HeardEvent> ev = EventLines(r.out);
  ASSERT_GE(ev.size(), 4u) << c.name << "\n" << r.out;
  EXPECT_EQ(ev.front().kind, "begin") << r.out;
  EXPECT_EQ(ev.back().kind, "end") << r.out;
  float lowest = start;
  for (size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].id, c.knobParam) << r.out;
    if (i > 0 && i + 1 < ev.size()) {
      EXPECT_EQ(ev[i].kind, "value") << r.out;
      lowest = std::min(lowest, ev[i].value);
    }
  }
  EXPECT_LT(lowest, start) << r.out;
  EXPECT_FLOAT_EQ(ev[ev.size() - 2].value, start) << c.name << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Editions, EditorClicks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EditorCase>& i) { return std::string(i.param.name); });

}  // namespace
