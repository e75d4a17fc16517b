// The editor core and the control base: rectangles, mouse routing, dirty
// tracking, values between plug-in and controls, prompts, the editor link.
#include <gtest/gtest.h>

#include <clocale>

#include <memory>
#include <string>
#include <vector>

#include "HeadlessGraphics.h"
#include "IControl.h"
#include "TestImages.h"
#include "TestPlug.h"
#include "swell/swell_mouse.h"

using namespace testplug;
using Plug = TestPlugOf<TestHostBase>;

namespace {

std::string RectStr(const IRECT& r)
{
  return std::to_string(r.L) + "," + std::to_string(r.T) + "," + std::to_string(r.R) + "," + std::to_string(r.B);
}

// Records every event it gets, then behaves as the control base.
class RecordingControl : public IControl
{
public:
  RecordingControl(IPlugBase* plug, IRECT r, int param, std::string name, std::vector<std::string>* log)
    : IControl(plug, &r, param), mName(std::move(name)), mLog(log)
  {
  }
  void OnMouseDown(int x, int y, IMouseMod* m) override
  {
    Log("down", x, y);
    IControl::OnMouseDown(x, y, m);
  }
  void OnMouseUp(int x, int y, IMouseMod* m) override
  {
    Log("up", x, y);
    IControl::OnMouseUp(x, y, m);
  }
  void OnMouseDrag(int, int, int dX, int dY, IMouseMod*) override { Log("drag", dX, dY); }
  void OnMouseDblClick(int x, int y, IMouseMod* m) override
  {
    Log("dbl", x, y);
    IControl::OnMouseDblClick(x, y, m);
  }
  void OnMouseWheel(int x, int y, IMouseMod* m, int d) override
  {
    mLog->push_back(mName + " wheel " + std::to_string(d));
    IControl::OnMouseWheel(x, y, m, d);
  }
  void OnMouseOver(int x, int y, IMouseMod* m) override
  {
    mLog->push_back(mName + " over");
    IControl::OnMouseOver(x, y, m);
  }
  void OnMouseOut() override
  {
    mLog->push_back(mName + " out");
    IControl::OnMouseOut();
  }
  bool Draw(IGraphics*) override
  {
    ++mDraws;
    return true;
  }
  int mDraws = 0;

private:
  void Log(const char* what, int a, int b)
  {
    mLog->push_back(mName + " " + what + " " + std::to_string(a) + "," + std::to_string(b));
  }
  std::string mName;
  std::vector<std::string>* mLog;
};

// A plug-in with a headless editor; the controls are attached by the test
// before Attach(), which hands the editor to the plug-in and opens its view.
struct EditorRig
{
  std::unique_ptr<Plug> plug = std::make_unique<Plug>();
  HeadlessGraphics* g;
  std::vector<std::string> log;

  explicit EditorRig(int w = 60, int h = 40, const std::string& res = "")
    : g(new HeadlessGraphics(plug.get(), w, h, 30, res))
  {
  }
  ~EditorRig()
  {
    if (plug->GetGUI() != g) delete g;  // never handed to the plug-in
  }
  RecordingControl* Add(IRECT r, int param, const std::string& name)
  {
    auto* c = new RecordingControl(plug.get(), r, param, name, &log);
    g->AttachControl(c);
    return c;
  }
  void Attach()
  {
    plug->AttachGraphics(g);
    g->OpenWindow(nullptr);
    plug->ClearRecords();
    plug->ClearHostEvents();
  }
  // Begin and end notices only.
  std::vector<std::string> Gestures()
  {
    std::vector<std::string> out;
    for (const HostEvent& e : plug->HostEvents())
      if (e.kind != HostEvent::kValue) out.push_back((e.kind == HostEvent::kBegin ? "begin " : "end ") + std::to_string(e.idx));
    return out;
  }
};

}  // namespace

TEST(EditorRect, UnionIntersectsIntersectWithEmptyAndSharedEdges)
{
  const IRECT zero, a(0, 0, 10, 10), right(10, 0, 20, 10), far(50, 50, 60, 60), inner(2, 3, 4, 5);
  EXPECT_TRUE(a.Intersects(&right));  // touching this one's right edge counts
  EXPECT_FALSE(right.Intersects(&a));
  EXPECT_FALSE(a.Intersects(&zero));
  EXPECT_FALSE(zero.Intersects(&a));
  EXPECT_FALSE(a.Intersects(&far));
  EXPECT_EQ(RectStr(a.Intersect(&inner)), "2,3,4,5");
  EXPECT_EQ(RectStr(a.Intersect(&far)), "0,0,0,0");
  EXPECT_EQ(RectStr(a.Intersect(&right)), "10,0,10,10");
  EXPECT_EQ(RectStr(zero.Union(&far)), "50,50,60,60");
  EXPECT_EQ(RectStr(far.Union(&zero)), "50,50,60,60");
  EXPECT_EQ(RectStr(a.Union(&far)), "0,0,60,60");
  // A control's hit test: left and top edges in, right and bottom out, and
  // an all-zero rectangle is never hit.
  Plug plug;
  IRECT r(10, 10, 20, 20);
  RecordingControl c(&plug, r, -1, "c", nullptr);
  EXPECT_TRUE(c.IsHit(10, 10));
  EXPECT_TRUE(c.IsHit(19, 19));
  EXPECT_FALSE(c.IsHit(20, 15));
  EXPECT_FALSE(c.IsHit(15, 20));
  RecordingControl none(&plug, IRECT(), -1, "none", nullptr);
  EXPECT_FALSE(none.IsHit(0, 0));
}

TEST(EditorMouse, RoutingTable)
{
  struct Act
  {
    char kind;  // d down, u up, m drag, c double click, w wheel
    int x, y, arg;
  };
  struct Case
  {
    const char* name;
    std::vector<Act> acts;
    std::vector<std::string> log;
    std::vector<std::string> gestures;
  };
  const Case cases[] = {
    {"press, drags, release: the first drag only moves the remembered position; the press is the host's touch",
     {{'d', 15, 15, 0}, {'m', 16, 15, 0}, {'m', 20, 15, 0}, {'m', 22, 17, 0}, {'u', 22, 17, 0}},
     {"A down 15,15", "A drag 4,0", "A drag 2,2", "A up 22,17"},
     {"begin 3", "end 3"}},
    {"press on one control, release over another: the pressed one keeps the mouse",
     {{'d', 12, 12, 0}, {'m', 25, 25, 0}, {'m', 35, 35, 0}, {'u', 35, 35, 0}},
     {"A down 12,12", "A drag 10,10", "A up 35,35"},
     {"begin 3", "end 3"}},
    {"the later control wins an overlap; GUI-only ids are no gesture for the host",
     {{'d', 25, 25, 0}, {'u', 25, 25, 0}},
     {"B down 25,25", "B up 25,25"},
     {}},
    {"hidden and grayed-out controls let the pointer through",
     {{'d', 12, 12, 0}, {'u', 12, 12, 0}, {'d', 26, 12, 0}, {'u', 26, 12, 0}},
     {"A down 12,12", "A up 12,12", "A down 26,12", "A up 26,12"},
     {"begin 3", "end 3", "begin 3", "end 3"}},
    {"mouse-off controls still win the hit test; one showing a parameter is no touch of it",
     {{'d', 15, 27, 0}, {'u', 15, 27, 0}},
     {"M down 15,27", "M up 15,27"},
     {}},
    {"press over nothing: no drags, the release goes to the control under the pointer",
     {{'d', 5, 35, 0}, {'m', 15, 15, 0}, {'m', 16, 16, 0}, {'u', 16, 16, 0}},
     {"A up 16,16"},
     {}},
    {"double click on a plain control: the release ends its gesture",
     {{'c', 15, 15, 0}, {'u', 15, 15, 0}},
     {"A dbl 15,15", "=false", "A up 15,15"},
     {}},
    {"double click as click: a press, begun and ended",
     {{'c', 50, 25, 0}, {'u', 50, 25, 0}},
     {"K down 50,25", "=true", "K up 50,25"},
     {"begin 2", "end 2"}},
    {"wheel over a control and over nothing", {{'w', 15, 15, 3}, {'w', 5, 35, 1}}, {"A wheel 3"},
     {"begin 3", "end 3"}},
    {"wheel during a press on the same parameter joins its gesture",
     {{'d', 15, 15, 0}, {'w', 15, 15, 3}, {'u', 15, 15, 0}},
     {"A down 15,15", "A wheel 3", "A up 15,15"},
     {"begin 3", "end 3"}},
    {"a new press ends the capture of the last one",
     {{'d', 15, 15, 0}, {'d', 25, 25, 0}, {'m', 26, 26, 0}, {'m', 27, 26, 0}, {'u', 27, 26, 0}},
     {"A down 15,15", "B down 25,25", "B drag 1,0", "B up 27,26"},
     {"begin 3", "end 3"}},
  };
  for (const Case& c : cases)
  {
    EditorRig rig;
    rig.Add({10, 10, 30, 30}, kGain, "A");
    rig.Add({20, 20, 40, 40}, 1001, "B");
    rig.Add({10, 10, 16, 16}, -1, "H")->Hide(true);
    rig.Add({24, 10, 30, 16}, -1, "G")->GrayOut(true);
    rig.Add({12, 24, 18, 30}, kFreq, "M")->mMouseOff = true;
    rig.Add({45, 20, 55, 30}, kEnum, "K")->mDblClickAsClick = true;
    rig.Attach();
    for (const Act& a : c.acts)
    {
      switch (a.kind)
      {
        case 'd': rig.g->MouseDown(a.x, a.y); break;
        case 'u': rig.g->MouseUp(a.x, a.y); break;
        case 'm': rig.g->MouseDrag(a.x, a.y); break;
        case 'w': rig.g->MouseWheel(a.x, a.y, a.arg); break;
        case 'c': rig.log.push_back(rig.g->MouseDblClick(a.x, a.y) ? "=true" : "=false"); break;
      }
    }
    EXPECT_EQ(rig.log, c.log) << c.name;
    EXPECT_EQ(rig.Gestures(), c.gestures) << c.name;
    EXPECT_EQ(rig.g->GetCaptureIdx(), -1) << c.name;
  }
}

TEST(EditorMouse, MouseOverTracksTheControlUnderThePointer)
{
  EditorRig rig;
  rig.Add({10, 10, 30, 30}, kGain, "A");
  rig.Add({20, 20, 40, 40}, kInt, "B");
  rig.Attach();
  EXPECT_FALSE(rig.g->MouseOver(15, 15));  // tracking is off at first
  EXPECT_TRUE(rig.log.empty());
  rig.g->SetMouseOverTracking(true);
  EXPECT_TRUE(rig.g->MouseOver(15, 15));
  rig.g->MouseOver(25, 25);
  rig.g->MouseOver(50, 35);  // over nothing: A keeps its place
  rig.g->MouseOver(12, 12);
  EXPECT_EQ(rig.log, (std::vector<std::string>{"A over", "B over", "A out", "A over", "B out"}));
  EXPECT_EQ(rig.g->GetMouseOverIdx(), 0);
  rig.log.clear();
  rig.g->OnMouseOut();
  EXPECT_EQ(rig.log, (std::vector<std::string>{"A out", "B out"}));
  EXPECT_EQ(rig.g->GetMouseOverIdx(), -1);
}

// The label follows the control under the pointer and is cleared when the
// pointer really leaves; a control on top taking the mouse-over while the
// pointer is still inside the one beneath leaves that one's label alone.
TEST(EditorMouse, LabelsFollowThePointerAndMouseOutAsksWhereItIs)
{
  EditorRig rig;
  auto* knob = rig.Add({10, 10, 30, 30}, kGain, "A");
  auto* top = rig.Add({15, 15, 20, 20}, -1, "T");
  IRECT lr(0, 30, 60, 40);
  auto* label = new ITextControl(rig.plug.get(), &lr, nullptr, "WELCOME");
  rig.g->AttachControl(label);
  knob->SetLabel(label, false);
  rig.g->SetMouseOverTracking(true);
  rig.Attach();
  rig.g->MouseOver(12, 12);
  EXPECT_STREQ(label->GetText(), "Gain: 0 dB");
  rig.g->MouseOver(17, 17);  // onto T, still inside A
  EXPECT_STREQ(label->GetText(), "Gain: 0 dB");
  rig.g->MouseOver(17, 17);
  rig.g->MouseOver(45, 5);  // over nothing: nobody is told yet
  EXPECT_STREQ(label->GetText(), "Gain: 0 dB");
  rig.g->MouseOver(12, 12);  // back on A: T gets its mouse-out, A's label stays
  rig.g->MouseOver(45, 45);
  rig.g->OnMouseOut();  // the pointer is outside everything now
  EXPECT_STREQ(label->GetText(), "");
  (void)top;
}

TEST(EditorDirty, BoundingBoxOfDirtyControlsAndSecondDrawAfterPlugValues)
{
  EditorRig rig(80, 40);
  auto* a = rig.Add({10, 10, 20, 20}, -1, "a");
  auto* b = rig.Add({50, 5, 60, 15}, -1, "b");
  rig.Attach();
  rig.g->DrawAll();
  IRECT area;
  EXPECT_FALSE(rig.g->IsDirty(&area));
  EXPECT_EQ(RectStr(area), "0,0,0,0");
  a->SetDirty(false);
  b->SetDirty(false);
  EXPECT_TRUE(rig.g->IsDirty(&area));
  EXPECT_EQ(RectStr(area), "10,5,60,20");
  rig.g->Draw(&area);
  // A value from the plug-in keeps the control dirty for one more check.
  rig.g->SetControlFromPlug(0, 0.7);
  EXPECT_EQ(RectStr(rig.g->Frame()), "10,10,20,20");
  EXPECT_EQ(RectStr(rig.g->Frame()), "10,10,20,20");
  EXPECT_EQ(RectStr(rig.g->Frame()), "0,0,0,0");
  // The same value again marks nothing.
  rig.g->SetControlFromPlug(0, 0.7);
  EXPECT_EQ(RectStr(rig.g->Frame()), "0,0,0,0");
  rig.g->SetControlFromPlug(99, 0.1);  // no such control: ignored
  rig.g->SetControlFromPlug(-1, 0.1);
  EXPECT_EQ(RectStr(rig.g->Frame()), "0,0,0,0");
}

TEST(EditorDirty, OnlyDirtyAndIntersectingControlsAreDrawn)
{
  EditorRig rig(80, 40);
  auto* a = rig.Add({10, 10, 20, 20}, -1, "a");
  auto* b = rig.Add({15, 15, 25, 25}, -1, "b");  // overlaps a
  auto* c = rig.Add({50, 5, 60, 15}, -1, "c");
  auto* hidden = rig.Add({10, 10, 20, 20}, -1, "h");
  hidden->Hide(true);
  rig.Attach();
  rig.g->DrawAll();
  rig.g->Frame();  // Hide asked for one more redraw
  for (auto* k : {a, b, c, hidden}) k->mDraws = 0;
  rig.g->ClearRecords();
  a->SetDirty(false);
  rig.g->Frame();
  EXPECT_EQ(a->mDraws, 1);
  EXPECT_EQ(b->mDraws, 1);  // drawn again over a's area
  EXPECT_EQ(c->mDraws, 0);
  EXPECT_EQ(hidden->mDraws, 0);
  EXPECT_EQ(rig.g->DrawScreenCalls(), 1);
  EXPECT_EQ(RectStr(rig.g->LastScreenRect()), "10,10,20,20");
  // A hidden control that is dirty is still drawn (it draws nothing itself).
  hidden->SetDirty(false);
  rig.g->Frame();
  EXPECT_EQ(hidden->mDraws, 1);
  // Nothing dirty: no draw at all.
  rig.g->ClearRecords();
  rig.g->Frame();
  EXPECT_EQ(rig.g->DrawScreenCalls(), 0);
}

TEST(EditorDirty, EditorWithoutControlsDrawsNothing)
{
  Plug plug;
  auto* g = new HeadlessGraphics(&plug, 10, 10);
  plug.AttachGraphics(g);
  IRECT all(0, 0, 10, 10);
  EXPECT_TRUE(g->Draw(&all));
  EXPECT_EQ(g->DrawScreenCalls(), 0);
}

TEST(EditorValues, PlugValuesReachEveryControlOfTheParameter)
{
  EditorRig rig;
  auto* a = rig.Add({0, 0, 5, 5}, kGain, "a");
  auto* b = rig.Add({5, 0, 10, 5}, kGain, "b");
  auto* c = rig.Add({10, 0, 15, 5}, kFreq, "c");
  // Attaching pushes every parameter's normalized value and records it as
  // the reset value.
  rig.Attach();
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.5);
  EXPECT_DOUBLE_EQ(b->GetResetValue(), 0.5);
  EXPECT_NEAR(c->GetValue(), rig.plug->GetParam(kFreq)->GetNormalized(), 1e-12);
  rig.g->SetParameterFromPlug(kGain, 20.0, false);  // plain value
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(a->GetResetValue(), 0.5);
  rig.g->SetControlFromPlug(1, 0.25);  // by index: only b
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.75);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.25);
  rig.g->SetParameterFromPlug(99, 3.0, false);  // no such parameter
  // RedrawParamControls puts every control back on its parameter.
  rig.plug->GetParam(kGain)->SetValue(-40.0);
  rig.plug->RedrawParamControls();
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.0);
  EXPECT_DOUBLE_EQ(b->GetValue(), 0.0);
  // Clamping, graying and hiding go by parameter index too.
  rig.g->ClampControl(kGain, -20.0, 20.0, false);
  a->SetDirty(false);
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.25);
  rig.g->GrayOutControl(kGain, true);
  EXPECT_TRUE(a->IsGrayed() && b->IsGrayed() && !c->IsGrayed());
  EXPECT_FLOAT_EQ(b->GetBlend().mWeight, 0.25f);
  rig.g->GrayOutControl(kGain, false);
  EXPECT_FLOAT_EQ(b->GetBlend().mWeight, 1.0f);
  rig.g->HideControl(kFreq, true);
  EXPECT_TRUE(c->IsHidden());
  // The editor's own entry for user values pushes them to the plug-in.
  rig.plug->ClearHostEvents();
  rig.g->SetParameterFromGUI(kFreq, 0.0);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kFreq)->Value(), 20.0);
  EXPECT_EQ(rig.plug->ParamChanges(), (std::vector<int>{kFreq}));
}

// The road from the editor to the plug-in by index range.
TEST(EditorLink, IndicesRouteToParametersNoticesAndCommands)
{
  struct Case
  {
    int idx;
    double value;
    std::vector<int> paramChanges, guiChanges;
    bool hostTold;
  };
  const Case cases[] = {
    {kGain, 0.75, {kGain}, {}, true},
    {kNumParams, 1.0, {kNumParams}, {}, false},
    {999, 1.0, {999}, {}, false},
    {1000, 1.0, {}, {1000}, false},
    {1028, 0.0, {}, {1028}, false},
  };
  for (const Case& c : cases)
  {
    Plug plug;
    plug.SetParameterFromGUI(c.idx, c.value, 0.0);
    EXPECT_EQ(plug.ParamChanges(), c.paramChanges) << c.idx;
    EXPECT_EQ(plug.GUIChanges(), c.guiChanges) << c.idx;
    EXPECT_EQ(!plug.HostEvents().empty(), c.hostTold) << c.idx;
  }
  Plug plug;
  plug.SetParameterFromGUI(kGain, 0.75, 0.0);
  EXPECT_DOUBLE_EQ(plug.GetParam(kGain)->Value(), 20.0);
  // Outside an editor action the change is a gesture of its own.
  EXPECT_EQ(plug.HostEvents(), (std::vector<HostEvent>{
                                 {HostEvent::kBegin, kGain, 0}, {HostEvent::kValue, kGain, 0.75}, {HostEvent::kEnd, kGain, 0}}));
  // No editor: attaching null and redrawing change nothing.
  plug.AttachGraphics(nullptr);
  EXPECT_EQ(plug.GetGUI(), nullptr);
  plug.RedrawParamControls();
}

TEST(EditorLink, ControlListIsFixedOnceAttached)
{
  EditorRig rig;
  rig.Add({0, 0, 5, 5}, kGain, "a");
  rig.Attach();
  EXPECT_TRUE(rig.g->ControlListFixed());
  EXPECT_EQ(rig.g->AttachControl(new RecordingControl(rig.plug.get(), {0, 0, 1, 1}, -1, "late", &rig.log)), -1);
  EXPECT_FALSE(rig.g->AttachBackground(7001, "bg.png"));
  EXPECT_EQ(rig.g->NControls(), 1);
  // Resize keeps the controls (they are in use) and releases the capture.
  rig.g->MouseDown(2, 2);
  rig.g->Resize(100, 80);
  EXPECT_EQ(rig.g->NControls(), 1);
  EXPECT_EQ(rig.g->GetCaptureIdx(), -1);
  EXPECT_EQ(rig.g->Width(), 100);
}

TEST(EditorControls, DirtyPushClampsAndUpdatesTheLabel)
{
  EditorRig rig;
  auto* a = rig.Add({0, 0, 5, 5}, kGain, "a");
  IRECT lr(0, 30, 60, 40);
  auto* label = new ITextControl(rig.plug.get(), &lr);
  rig.g->AttachControl(label);
  a->SetLabel(label, true);
  rig.Attach();
  // 1.3 is clamped to 1 at the next SetDirty, with or without push.
  rig.g->SetControlFromPlug(0, 1.3);
  EXPECT_DOUBLE_EQ(a->GetValue(), 1.0);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kGain)->Value(), 0.0);  // not pushed
  a->SetValueFromUserInput(0.25);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kGain)->Value(), -20.0);
  EXPECT_STREQ(label->GetText(), "-20.0");  // bare value text
  EXPECT_EQ(rig.plug->ParamChanges(), (std::vector<int>{kGain}));
}

TEST(EditorControls, WheelStepsByTheIncrements)
{
  struct Case
  {
    int param;
    IMouseMod mod;
    int notches;
    double expectValue;  // the control's value afterwards
  };
  const Case cases[] = {
    {-1, IMouseMod(), 1, 0.001},
    {-1, IMouseMod(false, false, true), 1, 0.01},   // Shift
    {-1, IMouseMod(false, false, false, true), -1, 0.0},  // Control, clamped at 0
    {-1, IMouseMod(), 3, 0.003},
    {kGain, IMouseMod(), 2, 0.502},                 // fine: 0.1 dB per 0.00125, capped at 0.001
    {kGain, IMouseMod(false, false, true), 1, 0.51},
  };
  for (const Case& c : cases)
  {
    EditorRig rig;
    auto* a = rig.Add({0, 0, 10, 10}, c.param, "a");
    rig.Attach();
    for (int i = 0; i < std::abs(c.notches); ++i) rig.g->MouseWheel(5, 5, c.notches > 0 ? 1 : -1, c.mod);
    EXPECT_NEAR(a->GetValue(), c.expectValue, 1e-12) << c.param << " " << c.notches;
  }
  // The wheel off, or the mouse off, ignores the wheel.
  EditorRig rig;
  auto* a = rig.Add({0, 0, 10, 10}, -1, "a");
  a->mWheelOff = true;
  rig.Attach();
  rig.g->MouseWheel(5, 5, 1);
  EXPECT_EQ(a->GetValue(), 0.0);
}

TEST(EditorControls, DoubleClickRestoresTheFirstPlugValue)
{
  EditorRig rig;
  auto* a = rig.Add({0, 0, 10, 10}, kGain, "a");
  auto* loose = rig.Add({10, 0, 20, 10}, -1, "loose");
  rig.Attach();
  a->SetValueFromUserInput(0.9);
  rig.g->MouseDblClick(5, 5);
  EXPECT_DOUBLE_EQ(a->GetValue(), 0.5);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kGain)->Value(), 0.0);
  // Never given a plug-in value: nothing to restore.
  loose->SetValueFromUserInput(0.3);
  rig.g->MouseDblClick(15, 5);
  EXPECT_DOUBLE_EQ(loose->GetValue(), 0.3);
}

TEST(EditorPrompt, RightClickOpensThePromptAndTheTypedTextSetsTheValue)
{
  struct Case
  {
    int param;
    double startPlain;  // away from the default, so a value kept and a value set to 0 differ
    const char* typed;
    double expectPlain;
  };
  const Case cases[] = {
    {kGain, 0.0, "12.5", 12.5},
    {kGain, -7.5, "abc", -7.5},  // no number: refused, the value is kept
    {kGain, 0.0, "99", 40.0},    // clamped
    {kEnum, 0.0, "Auto", 3.0},   // display text
    {kEnum, 2.0, "Nope", 0.0},   // no display text matches: 0
    {kFormatted, 10.0, "250 ms", 250.0},  // the parameter's editor function
  };
  for (const Case& c : cases)
  {
    EditorRig rig;
    auto* a = rig.Add({0, 0, 10, 10}, c.param, "a");
    rig.Attach();
    rig.plug->GetParam(c.param)->SetValue(c.startPlain);
    rig.g->SetParameterFromPlug(c.param, c.startPlain, false);  // as a host change reaches the editor
    ASSERT_DOUBLE_EQ(rig.plug->GetParam(c.param)->Value(), c.startPlain) << c.typed;
    rig.g->ScriptPromptAnswer(c.typed);
    rig.g->MouseDown(5, 5, IMouseMod(false, true));
    ASSERT_EQ(rig.g->PromptCalls().size(), 1u) << c.typed;
    EXPECT_EQ(rig.g->PromptCalls()[0].control, a);
    EXPECT_EQ(rig.g->PromptCalls()[0].param, rig.plug->GetParam(c.param));
    EXPECT_DOUBLE_EQ(rig.plug->GetParam(c.param)->Value(), c.expectPlain) << c.typed;
    EXPECT_EQ(rig.g->GetPromptControl(), nullptr);
  }
  // No prompt for a control without parameter, with the prompt off, or
  // with the mouse off.
  EditorRig rig;
  rig.Add({0, 0, 10, 10}, -1, "none");
  rig.Add({10, 0, 20, 10}, kGain, "off")->mPromptOff = true;
  rig.Attach();
  rig.g->MouseDown(5, 5, IMouseMod(false, true));
  rig.g->MouseDown(15, 5, IMouseMod(false, true));
  EXPECT_TRUE(rig.g->PromptCalls().empty());
}

TEST(EditorPrompt, RefusedOrNonFiniteTextChangesNothing)
{
  // "nan" and "inf" would read as numbers; an editor that refuses its text
  // answers NaN. Neither may reach the parameter.
  const struct
  {
    int param;
    const char* typed;
  } cases[] = {{kGain, "nan"}, {kGain, "inf"}, {kGain, "-1e999"}, {kFormatted, "nan ms"}};
  for (const auto& c : cases)
  {
    EditorRig rig;
    rig.Add({0, 0, 10, 10}, c.param, "a");
    rig.Attach();
    IParam* p = rig.plug->GetParam(c.param);
    p->SetValue(5.0);
    rig.g->ScriptPromptAnswer(c.typed);
    rig.g->MouseDown(5, 5, IMouseMod(false, true));
    EXPECT_DOUBLE_EQ(p->Value(), 5.0) << c.typed;
  }
}

TEST(EditorPrompt, TypedNumberIgnoresTheLocale)
{
  // Hosts may run with a decimal-comma locale; "2.5" must still read 2.5.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EditorRig rig;
  rig.Add({0, 0, 10, 10}, kGain, "a");
  rig.Attach();
  rig.g->ScriptPromptAnswer(" +2.5 dB");
  rig.g->MouseDown(5, 5, IMouseMod(false, true));
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kGain)->Value(), 2.5) << (comma ? "decimal-comma locale" : "C locale");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(EditorPrompt, TextPromptSetsTheTextControl)
{
  EditorRig rig;
  IRECT r(0, 0, 40, 10);
  auto* t = new IEditableTextControl(rig.plug.get(), &r, nullptr, "old");
  rig.g->AttachControl(t);
  rig.Attach();
  rig.g->ScriptPromptAnswer("new name");
  rig.g->MouseDown(5, 5);
  ASSERT_EQ(rig.g->PromptCalls().size(), 1u);
  EXPECT_TRUE(rig.g->PromptCalls()[0].textMode);
  EXPECT_STREQ(t->GetText(), "new name");
}

TEST(EditorControls, SteppingSnapsToTheGridInPlainUnits)
{
  struct Case
  {
    double from, grid, count;
    bool step;
    double expect;
  };
  const Case cases[] = {
    {3.3, 0.5, 1, true, 4.0},   {3.3, 0.5, -1, true, 3.0}, {39.9, 0.5, 1, true, 40.0},
    {-39.9, 0.5, -1, true, -40.0}, {3.3, 0.5, 1, false, 3.3}, {3.3, 0.0, 1, true, 3.3},
  };
  for (const Case& c : cases)
  {
    EditorRig rig;
    auto* a = rig.Add({0, 0, 10, 10}, kGain, "a");
    rig.Attach();
    rig.plug->GetParam(kGain)->SetValue(c.from);
    a->SetDirty(true, c.step, c.grid, c.count);
    EXPECT_NEAR(rig.plug->GetParam(kGain)->Value(), c.expect, 1e-12) << c.from << " " << c.count;
    const bool told = c.step;
    EXPECT_EQ(rig.plug->ParamChanges().size(), told ? 1u : 0u) << c.from;
    // Only a new value reaches the host, as a gesture of its own.
    const bool moved = c.expect != c.from;
    EXPECT_EQ(rig.plug->HostEvents().size(), moved ? 3u : 0u) << c.from;
    if (told)
    {
      EXPECT_DOUBLE_EQ(a->GetValue(), rig.plug->GetParam(kGain)->GetNormalized());
    }
  }
}

TEST(EditorControls, InvisibleSwitchSpinnerAndTwoStateSwitch)
{
  EditorRig rig;
  IRECT r(0, 0, 10, 10);
  auto* inv = new IInvisibleSwitchControl(rig.plug.get(), &r, kBool);
  rig.g->AttachControl(inv);
  IRECT sr(20, 0, 40, 20);
  auto* spin = new ISpinnerControl(rig.plug.get(), &sr, kGain, nullptr, nullptr, true, true);
  rig.g->AttachControl(spin);
  rig.Attach();
  // The invisible switch toggles and never prompts; a double click is a press.
  rig.g->Click(5, 5);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kBool)->Value(), 0.0);
  EXPECT_TRUE(rig.g->MouseDblClick(5, 5));
  rig.g->MouseUp(5, 5);
  EXPECT_DOUBLE_EQ(rig.plug->GetParam(kBool)->Value(), 1.0);
  rig.g->MouseDown(5, 5, IMouseMod(false, true));
  EXPECT_TRUE(rig.g->PromptCalls().empty());
  rig.g->MouseUp(5, 5, IMouseMod(false, true));
  // The spinner: a vertical drag of its full height over the gearing moves
  // a quarter of the range; it shows its parameter's value and unit.
  rig.g->DragPath(30, 10, {{0, 0}, {0, -20}});
  EXPECT_NEAR(spin->GetValue(), 0.75, 1e-12);
  EXPECT_NEAR(rig.plug->GetParam(kGain)->Value(), 20.0, 1e-9);
  rig.g->DrawAll();
  EXPECT_STREQ(spin->GetText(), "20.0 dB");
  rig.g->MouseWheel(30, 10, -1, IMouseMod(false, false, true));
  EXPECT_NEAR(spin->GetValue(), 0.749, 1e-12);
}
