// The three products' editors as a host hears them (kzhost's EditorSession
// opening each bundle's Cocoa view): which clicks and drags reach the host
// as gestures, the M/S link's partner, and values typed into the prompts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editor_sandbox.h"
#include "cocoa/AppKit.h"
#include "kzhost/EditorCommand.h"
#include "vl_formatters.h"

namespace fs = std::filesystem;
using kzhost::EditorEvent;
using kzhost::EditorSession;

namespace {

using Product = kztest::EditorProduct;
const auto& kProducts = kztest::kEditorProducts;

// The centre of a layout entry.
void Centre(const VLEdition& e, const VLControlSpec& c, int& x, int& y) {
  if (c.r > c.x) {
    x = (c.x + c.r) / 2;
    y = (c.y + c.b) / 2;
    return;
  }
  const VLImageSpec* img = e.image(c.image);
  x = c.x + (img ? img->width / 2 : 1);
  y = c.y + (img ? img->height / 2 : 1);
}

class EditorHost : public kztest::EditorSandbox {
 protected:
  void Open(EditorSession& s, const Product& p) {
    std::string error;
    ASSERT_TRUE(s.Open(std::string(KZ_BUNDLE_DIR) + "/" + p.bundle + ".component", error)) << error;
    s.PumpFrames(1);
    s.ClearEvents();
  }
  static float Value(EditorSession& s, int id) {
    float v = -1;
    s.GetUnit().GetParameter(AudioUnitParameterID(id), v);
    return v;
  }
  fs::path dir;
};

// Empty when every parameter's events read (begin value* end)* with no
// value repeated inside a gesture; else what is wrong.
std::string GestureFault(const std::vector<EditorEvent>& events) {
  struct State {
    bool open = false;
    int values = 0;
    float last = 0;
  };
  std::map<AudioUnitParameterID, State> st;
  for (const EditorEvent& e : events) {
    State& s = st[e.id];
    const std::string at = " for " + std::to_string(e.id);
    switch (e.kind) {
      case EditorEvent::kBegin:
        if (s.open) return "second begin" + at;
        s = State{true, 0, 0};
        break;
      case EditorEvent::kValue:
        if (!s.open) return "value outside a gesture" + at;
        if (s.values > 0 && e.value == s.last) return "value repeated" + at + ": " + std::to_string(e.value);
        s.last = e.value;
        ++s.values;
        break;
      case EditorEvent::kEnd:
        if (!s.open) return "end without begin" + at;
        s.open = false;
        break;
    }
  }
  for (const auto& [id, s] : st)
    if (s.open) return "no end for " + std::to_string(id);
  return "";
}

std::set<AudioUnitParameterID> Heard(const std::vector<EditorEvent>& events) {
  std::set<AudioUnitParameterID> ids;
  for (const EditorEvent& e : events) ids.insert(e.id);
  return ids;
}

}  // namespace

// Clicks, double clicks and drags on every control of every product: a press
// on a parameter's control is heard at once as its begin and the release as
// its end, moved or not, with each new value between; the host hears nothing
// else, and nothing from a control without a parameter (meter views, preset
// arrows, LEDs, the link switch, labels).
TEST_F(EditorHost, EveryControlIsHeardOnlyForTheParameterItChanges) {
  for (const Product& p : kProducts) {
    const VLEdition& e = *p.edition;
    EditorSession shared;
    Open(shared, p);
    for (const VLControlSpec& c : e.layout) {
      if (c.kind == VLControlKind::FileMenu || c.kind == VLControlKind::PresetMenu) continue;  // menus
      int x = 0, y = 0;
      Centre(e, c, x, y);
      const bool changes = c.kind == VLControlKind::Knob || c.kind == VLControlKind::Switch;
      const std::string what = std::string(p.bundle) + " control at " + std::to_string(x) + "," + std::to_string(y);
      // The link switch gets a session of its own: left on, it would have
      // later knobs move their partners.
      std::unique_ptr<EditorSession> own;
      if (c.kind == VLControlKind::LinkSwitch) {
        own = std::make_unique<EditorSession>();
        Open(*own, p);
      }
      EditorSession& s = own ? *own : shared;
      for (int action = 0; action < 4; ++action) {
        s.ClearEvents();
        const float before = changes ? Value(s, c.param) : 0;
        switch (action) {
          case 0: s.Click(x, y); break;
          case 1: s.DoubleClick(x, y); break;  // a switch takes it as two clicks
          case 2: s.Drag(x, y, 0, -600); break;  // far past the end stop
          case 3: s.Drag(x, y, 0, 600); break;
        }
        const std::vector<EditorEvent> ev = s.Events();
        const std::string act = what + " action " + std::to_string(action);
        EXPECT_EQ(GestureFault(ev), "") << act;
        if (!changes) {
          EXPECT_TRUE(ev.empty()) << act << ": heard " << ev.size() << " events, first " << (ev.empty() ? 0 : ev[0].id);
          continue;
        }
        EXPECT_EQ(Heard(ev), std::set<AudioUnitParameterID>{AudioUnitParameterID(c.param)}) << act;
        ASSERT_FALSE(ev.empty()) << act;
        EXPECT_EQ(ev.front().kind, EditorEvent::kBegin) << act;
        EXPECT_EQ(ev.back().kind, EditorEvent::kEnd) << act;
        // The host's last word on the value is the value.
        float heard = before;
        for (const EditorEvent& v : ev)
          if (v.kind == EditorEvent::kValue) heard = v.value;
        EXPECT_EQ(heard, Value(s, c.param)) << act;
      }
      if (own) {
        EXPECT_EQ(own->HangReport(), "") << what;
      }
    }
    EXPECT_EQ(shared.HangReport(), "") << p.bundle;
  }
}

// With the M/S link on, a drag on either knob of a linked pair moves its
// partner too, and the host hears the partner's gesture inside the press.
TEST_F(EditorHost, TheLinkedPartnerIsHeardWhenTheLinkCopiesIt) {
  int products = 0;
  for (const Product& p : kProducts) {
    const VLEdition& e = *p.edition;
    const VLControlSpec* link = nullptr;
    std::map<int, const VLControlSpec*> knobs;
    for (const VLControlSpec& c : e.layout) {
      if (c.kind == VLControlKind::LinkSwitch) link = &c;
      if (c.kind == VLControlKind::Knob) knobs[c.param] = &c;
    }
    if (!link || e.linkPairs.empty()) continue;
    ++products;
    EditorSession s;
    Open(s, p);
    int lx = 0, ly = 0;
    Centre(e, *link, lx, ly);
    s.Click(lx, ly);
    for (const VLLinkPair& pair : e.linkPairs) {
      for (const auto& [moved, partner] : {std::pair{pair.first, pair.second}, std::pair{pair.second, pair.first}}) {
        ASSERT_TRUE(knobs.count(moved)) << p.bundle << " " << moved;
        int x = 0, y = 0;
        Centre(e, *knobs[moved], x, y);
        s.ClearEvents();
        const float before = Value(s, moved);
        s.Drag(x, y, 0, before > 0.5f * float(e.params[moved].maxValue + e.params[moved].minValue) ? 30 : -30);
        const std::string what = std::string(p.bundle) + " " + std::to_string(moved) + " -> " + std::to_string(partner);
        ASSERT_NE(Value(s, moved), before) << what;
        EXPECT_EQ(Value(s, partner), Value(s, moved)) << what;
        const std::vector<EditorEvent> ev = s.Events();
        EXPECT_EQ(GestureFault(ev), "") << what;
        EXPECT_EQ(Heard(ev), (std::set<AudioUnitParameterID>{AudioUnitParameterID(moved), AudioUnitParameterID(partner)}))
            << what;
        // The partner's gesture lies inside the press on the knob that moved it.
        ASSERT_GE(ev.size(), 2u) << what;
        EXPECT_EQ(ev.front().kind, EditorEvent::kBegin) << what;
        EXPECT_EQ(ev.front().id, AudioUnitParameterID(moved)) << what;
        EXPECT_EQ(ev.back().kind, EditorEvent::kEnd) << what;
        EXPECT_EQ(ev.back().id, AudioUnitParameterID(moved)) << what;
        float lastPartner = -1e9f;
        for (const EditorEvent& v : ev)
          if (v.id == AudioUnitParameterID(partner) && v.kind == EditorEvent::kValue) lastPartner = v.value;
        EXPECT_EQ(lastPartner, Value(s, partner)) << what;
      }
    }
    EXPECT_EQ(s.HangReport(), "") << p.bundle;
  }
  EXPECT_GE(products, 1);
}

namespace {

// The text a person types for a value of a knob: its decimal form with the
// step's decimals, or for the ratio knob (whose value stands for a ratio)
// the ratio itself.
std::string TextFor(const VLParamSpec& spec, double v) {
  char buf[64];
  if (spec.editor == ratioEditor) {
    if (std::fabs(v - 0.5) < 1e-12) return "Limit";
    const double r = v < 0.5 ? 1.0 / (1.0 - 2.0 * v) : -((2.0 * v - 1.0) * (2.0 * v - 1.0) * 9.0 + 1.0);
    std::snprintf(buf, sizeof buf, "%.17g", r);
    return buf;
  }
  int decimals = 0;
  for (double s = spec.step; std::fabs(s - std::round(s)) > 1e-9 && decimals < 6; s *= 10) ++decimals;
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace

// Every value on the grid of every kind of knob the products have (range,
// step, shape, text reader), typed into the knob's prompt as a person types
// it, is stored as that value: not one step under it.
TEST_F(EditorHost, EveryTypedGridValueIsStoredAsTyped) {
  std::set<std::tuple<double, double, double, double, const void*>> kinds;
  size_t typed = 0;
  for (const Product& p : kProducts) {
    const VLEdition& e = *p.edition;
    EditorSession s;
    Open(s, p);
    for (const VLControlSpec& c : e.layout) {
      if (c.kind != VLControlKind::Knob) continue;
      const VLParamSpec& spec = e.params[c.param];
      if (!kinds.insert({spec.minValue, spec.maxValue, spec.step, spec.midPointShape,
                         reinterpret_cast<const void*>(spec.editor)})
               .second)
        continue;
      int x = 0, y = 0;
      Centre(e, c, x, y);
      const long n = std::lround((spec.maxValue - spec.minValue) / spec.step);
      long wrong = 0;
      std::string first;
      for (long k = 0; k <= n; ++k) {
        const double v = std::round(spec.minValue / spec.step + double(k)) * spec.step;
        const std::string text = TextFor(spec, v);
        // Alternate sides, so no two right clicks make a double click.
        s.Click(x + (k % 2 ? 3 : -3), y, true, false);
        ASSERT_TRUE(s.PromptOpen()) << p.bundle << " " << spec.name;
        s.Type(text + "\n");
        ++typed;
        if (std::fabs(Value(s, c.param) - v) > spec.step * 0.25) {
          if (!wrong++) first = text + " stored as " + std::to_string(Value(s, c.param));
        }
      }
      EXPECT_EQ(wrong, 0) << p.bundle << " \"" << spec.name << "\": " << wrong << " of " << n + 1
                          << " values typed are stored otherwise, first " << first;
      s.ClearEvents();
    }
  }
  EXPECT_GE(kinds.size(), 7u);
  EXPECT_GT(typed, 30000u);
}

// What a person types into "IN - Gain" (-40..40 dB, step 0.1) and
// "CP - Threshold" of the KZMS-1 XL, and what is kept: the nearest step, the
// value as it was for text with no finite number in it, for Escape; a click
// elsewhere in the editor applies the text as on the Mac.
TEST_F(EditorHost, TypedTextLandsOnItsNearestStepOrChangesNothing) {
  const Product& p = kProducts[0];
  const VLEdition& e = *p.edition;
  std::map<int, std::pair<int, int>> at;
  for (const VLControlSpec& c : e.layout)
    if (c.kind == VLControlKind::Knob) Centre(e, c, at[c.param].first, at[c.param].second);
  const int kGain = 2, kThreshold = 17;
  struct Case {
    int param;
    float start;
    const char* typed;  // "\x1b" is Escape; "\n" (Return) follows unless it ends in Escape or "@click"
    float expect;
  } cases[] = {
      {kGain, 0.0f, "0.3", 0.3f},
      {kGain, 0.0f, "0.36", 0.4f},
      {kGain, 0.0f, "0.34", 0.3f},
      {kGain, 1.0f, "-0.35", -0.3f},  // halves go up
      {kGain, 0.0f, "  7.25 dB", 7.3f},
      {kGain, 0.0f, "99", 40.0f},
      {kGain, 0.0f, "-1e300", -40.0f},
      {kThreshold, -24.0f, "abc", -24.0f},
      {kThreshold, -24.0f, "nan", -24.0f},
      {kThreshold, -24.0f, "inf", -24.0f},
      {kThreshold, -24.0f, "1e400", -24.0f},
      {kThreshold, -24.0f, "", -24.0f},
      {kThreshold, -24.0f, "-", -24.0f},
      {kThreshold, -2.0f, "-24", -24.0f},  // replaces the "-02.0" shown, no "-02.0-24"
      {kThreshold, -24.0f, "-5\x1b", -24.0f},
      {kThreshold, -24.0f, "-5@click", -5.0f},
  };
  for (const Case& c : cases) {
    EditorSession s;
    Open(s, p);
    ASSERT_EQ(s.GetUnit().SetParameter(AudioUnitParameterID(c.param), c.start), noErr);
    s.PumpFrames(1);
    s.ClearEvents();
    const auto [x, y] = at[c.param];
    s.Click(x, y, true);
    ASSERT_TRUE(s.PromptOpen()) << c.typed;
    std::string text = c.typed;
    const bool click = text.size() > 6 && text.substr(text.size() - 6) == "@click";
    if (click) text.resize(text.size() - 6);
    const bool escape = !text.empty() && text.back() == '\x1b';
    s.Type(click || escape ? text : text + "\n");
    if (click) s.Click(450, 515);  // the panel below the meters: only the background
    EXPECT_FALSE(s.PromptOpen()) << c.typed;
    EXPECT_NEAR(Value(s, c.param), c.expect, 1e-4) << c.typed;
    const std::vector<EditorEvent> ev = s.Events();
    EXPECT_EQ(GestureFault(ev), "") << c.typed;
    // The right click is a press on the knob (begin, end); the typed value
    // is heard only when it changes the value.
    const auto values =
        std::count_if(ev.begin(), ev.end(), [](const EditorEvent& v) { return v.kind == EditorEvent::kValue; });
    EXPECT_EQ(values, c.expect == c.start ? 0 : 1) << c.typed;
  }
}
