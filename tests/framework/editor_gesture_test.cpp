// What a host hears from the editor's mouse: for every control kind and every
// action, each change lies inside a gesture, every begin gets its end, in
// order, before the next gesture of that parameter, and a press is heard from
// the moment it goes down to the moment it comes up.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "HeadlessGraphics.h"
#include "IControl.h"
#include "TestImages.h"
#include "TestPlug.h"

using namespace testplug;
using Plug = TestPlugOf<TestHostBase>;

namespace {

// Each call returns the next id from a static counter starting at 9500, so every bitmap loaded in
// this process gets its own resource id.
int NextResourceId()
{
  static int next = 9500;
  return next++;
}

// Well formed when every parameter's events read (begin value* end)*.
std::string GestureFault(const std::vector<HostEvent>& events)
{
  // Maps a parameter index to whether a gesture is open for it; operator[] inserts a new index as
  // closed.
  std::map<int, bool> open;
  for (size_t i = 0; i < events.size(); ++i)
  {
    const HostEvent& e = events[i];
    // A reference into the map, so the updates below persist for the next event of the same
    // parameter.
    bool& isOpen = open[e.idx];
    const std::string at = " at event " + std::to_string(i) + " (parameter " + std::to_string(e.idx) + ")";
    // Begin needs a closed gesture, value and end need an open one. For example, b3 v3 e3 b3 e3
    // passes, while v3 alone fails at event 0.
    switch (e.kind)
    {
      case HostEvent::kBegin:
        if (isOpen) return "a second begin" + at;
        isOpen = true;
        break;
      case HostEvent::kValue:
        if (!isOpen) return "a value outside a gesture" + at;
        break;
      case HostEvent::kEnd:
        if (!isOpen) return "an end without its begin" + at;
        isOpen = false;
        break;
    }
  }
  // After the last event, any parameter still open had a begin with no end. An empty list, or a
  // run of matched pairs, returns the empty string.
  for (const auto& [idx, isOpen] : open)
    if (isOpen) return "parameter " + std::to_string(idx) + " left without its end";
  return "";
}

}  // namespace

TEST(EditorGestures, EveryControlKindAndMouseActionGivesPairedGestures)
{
  TempFolder res("editor_gestures");
  auto plug = std::make_unique<Plug>();
  auto* g = new HeadlessGraphics(plug.get(), 200, 40, 30, res.Path());
  // Writes an n-frame strip of w by frameH frames into the temporary folder, then loads it as n
  // frames under a fresh resource id.
  auto strip = [&](const std::string& name, int w, int frameH, int n) {
    WriteFrameCodedStrip(res.File(name + ".png"), w, frameH, n);
    return g->LoadIBitmap(NextResourceId(), ("../img/" + name + ".png").c_str(), n);
  };
  IBitmap knob = strip("knob", 20, 20, 9), mode = strip("mode", 20, 20, 4), toggle = strip("toggle", 20, 20, 2);
  struct Target
  {
    const char* kind;
    int x, y;
    int param;
  };
  // Each control goes with a point inside its area and the parameter it should report to the host.
  std::vector<Target> targets;
  g->AttachControl(new IKnobMultiControl(plug.get(), 0, 0, kGain, &knob));
  targets.push_back({"multi-frame knob", 10, 10, kGain});
  g->AttachControl(new ISwitchControl(plug.get(), 25, 0, kEnum, &mode));
  targets.push_back({"switch", 35, 10, kEnum});
  g->AttachControl(new ISwitch2Control(plug.get(), 50, 0, kBool, &toggle));
  targets.push_back({"two-state switch", 60, 10, kBool});
  IRECT inv(75, 0, 95, 20);
  g->AttachControl(new IInvisibleSwitchControl(plug.get(), &inv, kBool));
  targets.push_back({"invisible switch", 85, 10, kBool});
  IRECT spin(100, 0, 140, 20);
  g->AttachControl(new ISpinnerControl(plug.get(), &spin, kFreq, nullptr, nullptr, true, true));
  targets.push_back({"spinner", 120, 10, kFreq});
  IRECT bmp(150, 0, 170, 20);
  g->AttachControl(new IBitmapControl(plug.get(), 150, 0, kPower, &toggle));
  targets.push_back({"bitmap", 160, 10, kPower});
  plug->AttachGraphics(g);
  g->OpenWindow(nullptr);

  // Each action drives the mouse at a target's point through the headless window.
  struct Action
  {
    const char* name;
    void (*run)(HeadlessGraphics*, int, int);
    bool press;  // begins with a press and ends with its release
  };
  const Action actions[] = {
      {"click", [](HeadlessGraphics* h, int x, int y) { h->Click(x, y); }, true},
      {"press held still", [](HeadlessGraphics* h, int x, int y) { h->DragPath(x, y, {{0, 0}, {0, 0}, {0, 0}}); },
       true},
      {"double click",
       [](HeadlessGraphics* h, int x, int y) {
         h->Click(x, y);
         h->MouseDblClick(x, y);
         h->MouseUp(x, y);
       },
       true},
      {"drag", [](HeadlessGraphics* h, int x, int y) { h->DragPath(x, y, {{0, 0}, {0, -5}, {2, -9}, {0, 4}}); },
       true},
      {"wheel",
       [](HeadlessGraphics* h, int x, int y) {
         // Not a press, so only well-formedness is checked; any number of gestures, or none, is
         // allowed.
         h->MouseWheel(x, y, 1);
         h->MouseWheel(x, y, -2);
       },
       false},
      {"wheel while pressed",
       [](HeadlessGraphics* h, int x, int y) {
         h->MouseDown(x, y);
         h->MouseWheel(x, y, 1);
         h->MouseUp(x, y);
       },
       true},
  };
  for (const Target& t : targets)
    for (const Action& a : actions)
    {
      // Clearing first means each control and action pair is judged only on the events it caused.
      plug->ClearHostEvents();
      a.run(g, t.x, t.y);
      std::string seen;
      for (const HostEvent& e : plug->HostEvents())
        seen += (e.kind == HostEvent::kBegin ? " b" : e.kind == HostEvent::kEnd ? " e" : " v") + std::to_string(e.idx);
      EXPECT_EQ(GestureFault(plug->HostEvents()), "") << t.kind << ", " << a.name << ":" << seen;
      if (a.press)
      {
        const std::vector<HostEvent> ev = plug->HostEvents();
        // Stops here if a press produced no events, because front() and back() below would be
        // undefined on an empty vector.
        ASSERT_FALSE(ev.empty()) << t.kind << ", " << a.name;
        // The first event must be a begin for this control's own parameter.
        EXPECT_TRUE(ev.front().kind == HostEvent::kBegin && ev.front().idx == t.param) << t.kind << ", " << a.name << ":" << seen;
        // The last event must be the matching end, so the host hears the press until its release.
        EXPECT_TRUE(ev.back().kind == HostEvent::kEnd && ev.back().idx == t.param) << t.kind << ", " << a.name << ":" << seen;
      }
    }
}
