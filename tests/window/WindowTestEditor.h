#pragma once
// A small editor for tests of the window layer: a background, a film-strip
// knob (Gain), two switches (Bypass, Mode), a text line in "Arial" 16 and a
// probe that records what reaches it. Its images are written by
// WriteTestEditorResources; they are made here, pixel by pixel.

#include <string>
#include <vector>

#include "IControl.h"
#include "IGraphicsMac.h"

namespace wintest {

constexpr int kWidth = 200, kHeight = 120;
// Control rectangles in editor coordinates.
const IRECT kKnobRect(20, 30, 60, 70);
const IRECT kBypassRect(80, 40, 104, 64);
const IRECT kModeRect(110, 40, 134, 64);
const IRECT kTextRect(10, 85, 190, 110);
const IRECT kProbeRect(150, 0, 200, 30);

// Writes bg.png, knob.png, switch.png and mode.png into the folder.
bool WriteTestEditorResources(const std::string& resourcesFolder);

// Records every event handed to it.
class ProbeControl : public IControl
{
public:
  struct Event
  {
    std::string kind;  // down, up, drag, dbl, wheel, over
    int x, y;
    IMouseMod mod;
    int delta;
  };
  ProbeControl(IPlugBase* plug, IRECT* rect) : IControl(plug, rect) {}
  bool Draw(IGraphics*) override { return true; }
  void OnMouseDown(int x, int y, IMouseMod* m) override { mEvents.push_back({"down", x, y, *m, 0}); }
  void OnMouseUp(int x, int y, IMouseMod* m) override { mEvents.push_back({"up", x, y, *m, 0}); }
  void OnMouseDrag(int x, int y, int, int, IMouseMod* m) override { mEvents.push_back({"drag", x, y, *m, 0}); }
  void OnMouseDblClick(int x, int y, IMouseMod* m) override { mEvents.push_back({"dbl", x, y, *m, 0}); }
  void OnMouseWheel(int x, int y, IMouseMod* m, int d) override { mEvents.push_back({"wheel", x, y, *m, d}); }
  void OnMouseOver(int x, int y, IMouseMod* m) override { mEvents.push_back({"over", x, y, *m, 0}); }
  std::vector<Event> mEvents;
};

struct TestEditor
{
  IGraphicsMac* graphics = nullptr;
  int knob = -1, bypass = -1, mode = -1, text = -1, probe = -1;
};

// Makes the editor (30 frames per second) with its controls; the caller
// attaches it to the plug-in.
TestEditor MakeTestEditor(IPlugBase* plug, const char* bundleIdentifier);

}  // namespace wintest
