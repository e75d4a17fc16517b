// Each product's editor as a person meets it through a host, checked against
// the product's layout written out here as data. Not read from the code's
// layout tables: the background's scales are drawn from those too, so the
// editor agrees with any mistake in them. At the place the layout gives each
// parameter's control, the control drawn there shows the parameter as the
// host moves it, and a drag or click there reaches the host as that
// parameter and no other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Waiting.h"
#include "cocoa/AppKit.h"
#include "editor_sandbox.h"
#include "kzhost/EditorCommand.h"

namespace fs = std::filesystem;
using kzhost::EditorEvent;
using kzhost::EditorSession;

namespace {

enum class Kind {
  Knob,    // dragged
  Switch,  // clicked
  Led,     // follows its switch; nothing to act on
};

// One control: top left corner, film strip and its frame count; the control
// covers one frame of the strip from its corner.
struct Place {
  Kind kind;
  int param;
  const char* name;  // the parameter's host name (knobs and switches)
  int x, y;
  const char* image;
  int frames;
};

struct Layout {
  const char* bundle;
  int width, height;
  std::vector<Place> places;
  std::set<int> withoutControl;  // parameters for hosts and stored states only
};

constexpr const char* kLarge = "plexiglass_knob";
constexpr const char* kSmall = "riffles_knob";
constexpr const char* kMetal = "metal_switch";
constexpr const char* kLight = "light_switch";
constexpr const char* kLimType = "btn_limiter_type";
constexpr const char* kBypass = "btn_bypass";
constexpr const char* kLed = "led_indicator";

Place Knob(int param, const char* name, int x, int y, const char* image) {
  return {Kind::Knob, param, name, x, y, image, image == kLarge ? 255 : 127};
}
Place Switch(int param, const char* name, int x, int y, const char* image) {
  return {Kind::Switch, param, name, x, y, image, 2};
}
Place Led(int param, int x, int y) { return {Kind::Led, param, nullptr, x, y, kLed, 31}; }

// clang-format off
const Layout kKZMS1XL = {"KZMS1XL", 905, 525, {
    Knob(2, "IN - Gain", 15, 154, kLarge),
    Knob(17, "CP - Threshold M", 200, 79, kLarge),
    Knob(21, "CP - Threshold S", 200, 233, kLarge),
    Knob(18, "CP - Ratio M", 320, 79, kLarge),
    Knob(22, "CP - Ratio S", 320, 233, kLarge),
    Knob(19, "CP - Attack M", 440, 79, kLarge),
    Knob(23, "CP - Attack S", 440, 233, kLarge),
    Knob(20, "CP - Release M", 560, 79, kLarge),
    Knob(24, "CP - Release S", 560, 233, kLarge),
    Knob(28, "CP - Gain", 770, 154, kLarge),
    Knob(31, "LIM - Release", 643, 398, kLarge),
    Knob(32, "OUT - Attenuation", 763, 398, kLarge),
    Knob(15, "SC - MS Mix M", 127, 110, kSmall),
    Knob(16, "SC - MS Mix S", 127, 265, kSmall),
    Knob(9, "SC - HP Cutoff - M", 104, 368, kSmall),
    Knob(11, "SC - LP Cutoff - M", 182, 368, kSmall),
    Knob(10, "SC - HP Cutoff - S", 104, 447, kSmall),
    Knob(12, "SC - LP Cutoff - S", 182, 447, kSmall),
    Knob(25, "CP - S Pan", 670, 186, kSmall),
    Knob(26, "CP - MS Mix", 717, 112, kSmall),
    Knob(27, "CP - Dry/Wet", 717, 266, kSmall),
    Switch(1, "MS Mode On/Off", 805, 54, kMetal),
    Switch(7, "SC - Source - M", 16, 382, kMetal),
    Switch(8, "SC - Source - S", 16, 461, kMetal),
    Switch(29, "LIM - On/Off", 593, 457, kMetal),
    Switch(13, "SC - MS M On/Off", 56, 381, kMetal),
    Switch(14, "SC - MS S On/Off", 56, 460, kMetal),
    Switch(30, "LIM - Type", 743, 383, kLimType),
    Switch(5, "SC - Solo - M", 245, 384, kLight),
    Switch(6, "SC - Solo - S", 245, 463, kLight),
    Led(13, 46, 361), Led(14, 46, 440), Led(29, 601, 404),
    Switch(0, "Bypass On/Off", 840, 4, kBypass),
  }, {3, 4}};

const Layout kKZMS1 = {"KZMS1", 905, 379, {
    Knob(1, "IN - Gain", 7, 80, kLarge),
    Knob(8, "CP - Threshold", 205, 80, kLarge),
    Knob(9, "CP - Ratio", 325, 80, kLarge),
    Knob(10, "CP - Attack", 445, 80, kLarge),
    Knob(11, "CP - Release", 565, 80, kLarge),
    Knob(15, "CP - Gain", 767, 80, kLarge),
    Knob(18, "LIM - Release", 643, 252, kLarge),
    Knob(19, "OUT - Attenuation", 763, 252, kLarge),
    Knob(5, "SC - HP Cutoff", 104, 281, kSmall),
    Knob(6, "SC - LP Cutoff", 192, 281, kSmall),
    Knob(7, "SC - MS Mix", 137, 147, kSmall),
    Knob(12, "CP - S Pan", 699, 68, kSmall),
    Knob(13, "CP - MS Mix", 137, 68, kSmall),
    Knob(14, "CP - Dry/Wet", 699, 147, kSmall),
    Switch(2, "SC - EQ On/Off", 49, 286, kMetal),
    Switch(4, "SC - Source", 7, 286, kMetal),
    Switch(16, "LIM - On/Off", 593, 311, kMetal),
    Switch(17, "LIM - Type", 743, 237, kLimType),
    Switch(3, "SC - Solo", 225, 226, kLight),
    Led(2, 57, 245), Led(16, 601, 258),
    Switch(0, "Bypass On/Off", 840, 4, kBypass),
  }, {}};

const Layout kKZ1 = {"KZ1", 905, 379, {
    Knob(1, "IN - Gain", 7, 80, kLarge),
    Knob(7, "CP - Threshold", 205, 80, kLarge),
    Knob(8, "CP - Ratio", 325, 80, kLarge),
    Knob(9, "CP - Attack", 445, 80, kLarge),
    Knob(10, "CP - Release", 565, 80, kLarge),
    Knob(12, "CP - Gain", 767, 80, kLarge),
    Knob(15, "LIM - Release", 643, 252, kLarge),
    Knob(16, "OUT - Attenuation", 763, 252, kLarge),
    Knob(5, "SC - HP Cutoff", 104, 281, kSmall),
    Knob(6, "SC - LP Cutoff", 192, 281, kSmall),
    Knob(11, "CP - Dry/Wet", 699, 108, kSmall),
    Switch(2, "SC - EQ On/Off", 49, 286, kMetal),
    Switch(4, "SC - Source", 7, 286, kMetal),
    Switch(13, "LIM - On/Off", 593, 311, kMetal),
    Switch(14, "LIM - Type", 743, 237, kLimType),
    Switch(3, "SC - Solo", 225, 226, kLight),
    Led(2, 57, 245), Led(13, 601, 258),
    Switch(0, "Bypass On/Off", 840, 4, kBypass),
  }, {}};
// clang-format on

struct Rect {
  int L, T, R, B;
  bool contains(int x, int y) const { return L <= x && x < R && T <= y && y < B; }
};

// Width and height of a PNG image, from its header; 0, 0 when unreadable.
void PngSize(const fs::path& file, int& w, int& h) {
  w = h = 0;
  unsigned char head[24] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return;
  auto be32 = [&](int at) {
    return int(uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
               uint32_t(head[at + 3]));
  };
  w = be32(16);
  h = be32(20);
}

class EditorLayout : public kztest::EditorSandbox {
protected:
  void Check(const Layout& layout);
};

// Runs the editor's timer until a frame passes with nothing drawn: every
// control shows its value (knobs eased onto their frame, LEDs at the end of
// their run, which goes by the wall clock).
void Quiet(EditorSession& s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kztest::kHangSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int drawn = s.Window()->displayCount();
    s.PumpFrames(2);
    if (s.Window()->displayCount() == drawn) return;
  }
  ADD_FAILURE() << "the editor never stops drawing";
}

std::vector<uint32_t> Shown(EditorSession& s) {
  const NSWindow* w = s.Window();
  return {w->pixels(), w->pixels() + size_t(w->width()) * size_t(w->height())};
}

void EditorLayout::Check(const Layout& layout) {
  EditorSession s;
  std::string error;
  const fs::path bundle = fs::path(KZ_BUNDLE_DIR) / (std::string(layout.bundle) + ".component");
  ASSERT_TRUE(s.Open(bundle.string(), error)) << error;
  ASSERT_EQ(s.Width(), layout.width);
  ASSERT_EQ(s.Height(), layout.height);
  ASSERT_EQ(s.Window()->width(), layout.width);
  ASSERT_EQ(s.Window()->height(), layout.height);
  Quiet(s);

  // Every parameter has one knob or switch, or is one of those without.
  std::map<int, const Place*> control;
  std::map<int, Rect> at;                  // the knob's or switch's place
  std::map<int, std::vector<Rect>> shows;  // every place that shows a parameter
  for (const Place& p : layout.places) {
    // The control covers one frame of its strip, as the bundle's image has it.
    int w = 0, h = 0;
    PngSize(bundle / "Contents" / "Resources" / (std::string(p.image) + ".png"), w, h);
    ASSERT_GT(w * h, 0) << p.image;
    const Rect r{p.x, p.y, p.x + w, p.y + h / p.frames};
    shows[p.param].push_back(r);
    if (p.kind != Kind::Led) {
      EXPECT_TRUE(control.emplace(p.param, &p).second) << layout.bundle << " " << p.name << ": two controls";
      at[p.param] = r;
    }
  }
  const std::vector<AudioUnitParameterID> ids = s.GetUnit().ParameterIDs();
  EXPECT_EQ(ids.size(), control.size() + layout.withoutControl.size()) << layout.bundle;
  for (AudioUnitParameterID id : ids)
    EXPECT_NE(control.count(int(id)), layout.withoutControl.count(int(id))) << layout.bundle << " parameter " << id;

  auto values = [&] {
    std::map<AudioUnitParameterID, float> v;
    for (AudioUnitParameterID id : ids) s.GetUnit().GetParameter(id, v[id]);
    return v;
  };
  for (const auto& [param, place] : control) {
    const AudioUnitParameterID id = AudioUnitParameterID(param);
    const std::string what = std::string(layout.bundle) + " \"" + place->name + "\"";
    kzhost::ParamInfo info;
    ASSERT_TRUE(s.GetUnit().GetParamInfo(id, info)) << what;
    EXPECT_EQ(info.name, place->name) << what;

    // The host moves the parameter end to end: the editor shows it at each of
    // its places, and nowhere else.
    ASSERT_EQ(s.GetUnit().SetParameter(id, info.minValue), noErr) << what;
    Quiet(s);
    const std::vector<uint32_t> low = Shown(s);
    ASSERT_EQ(s.GetUnit().SetParameter(id, info.maxValue), noErr) << what;
    Quiet(s);
    const std::vector<uint32_t> high = Shown(s);
    const std::vector<Rect>& rects = shows[param];
    std::vector<int> inside(rects.size());
    int outside = 0;
    std::string firstOutside;
    for (int y = 0; y < layout.height; ++y) {
      for (int x = 0; x < layout.width; ++x) {
        const size_t i = size_t(y) * size_t(layout.width) + size_t(x);
        if (low[i] == high[i]) continue;
        bool in = false;
        for (size_t r = 0; r < rects.size(); ++r) {
          if (rects[r].contains(x, y)) {
            ++inside[r];
            in = true;
          }
        }
        if (!in && !outside++) firstOutside = std::to_string(x) + "," + std::to_string(y);
      }
    }
    for (size_t r = 0; r < rects.size(); ++r)
      EXPECT_GT(inside[r], 0) << what << ": nothing changes at " << rects[r].L << "," << rects[r].T;
    EXPECT_EQ(outside, 0) << what << ": pixels change elsewhere, first at " << firstOutside;
    ASSERT_EQ(s.GetUnit().SetParameter(id, info.defaultValue), noErr) << what;
    Quiet(s);

    // A person drags the knob or clicks the switch in the middle of its
    // place: the host hears that parameter, and only that one changes (the
    // M/S link is off in a new editor). Begin and end may come with a press
    // or with the first value; the values name the parameter either way.
    const Rect& r = at[param];
    const int x = (r.L + r.R) / 2, y = (r.T + r.B) / 2;
    const std::map<AudioUnitParameterID, float> before = values();
    s.ClearEvents();
    if (place->kind == Kind::Knob)
      s.Drag(x, y, 0, info.defaultValue > 0.5f * (info.minValue + info.maxValue) ? 30 : -30);
    else
      s.Click(x, y);
    const std::map<AudioUnitParameterID, float> after = values();
    std::set<AudioUnitParameterID> heard;
    int heardValues = 0;
    float lastValue = 0;
    for (const EditorEvent& e : s.Events()) {
      if (e.kind == EditorEvent::kEnd) continue;
      heard.insert(e.id);
      if (e.kind == EditorEvent::kValue && e.id == id) {
        ++heardValues;
        lastValue = e.value;
      }
    }
    EXPECT_EQ(heard, std::set<AudioUnitParameterID>{id}) << what << " at " << x << "," << y;
    EXPECT_GT(heardValues, 0) << what << " at " << x << "," << y;
    EXPECT_NE(after.at(id), before.at(id)) << what << " at " << x << "," << y;
    if (heardValues > 0) {
      EXPECT_EQ(lastValue, after.at(id)) << what;
    }
    std::set<AudioUnitParameterID> others;
    for (const auto& [other, v] : after)
      if (other != id && v != before.at(other)) others.insert(other);
    EXPECT_EQ(others, std::set<AudioUnitParameterID>{}) << what << ": other parameters changed";
    ASSERT_EQ(s.GetUnit().SetParameter(id, info.defaultValue), noErr) << what;
    Quiet(s);
  }
}

}  // namespace

TEST_F(EditorLayout, KZMS1XLEveryControlIsWhereItsLayoutPutsIt) { Check(kKZMS1XL); }
TEST_F(EditorLayout, KZMS1EveryControlIsWhereItsLayoutPutsIt) { Check(kKZMS1); }
TEST_F(EditorLayout, KZ1EveryControlIsWhereItsLayoutPutsIt) { Check(kKZ1); }
