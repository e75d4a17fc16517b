// The bitmap drawing backend and the standard controls, checked pixel by
// pixel with frame-coded film strips made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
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

// FrameAt reads the red channel, and this background's red is 0, so background pixels read as
// frame 0. Its blue of 200 is what background checks look for.
const LICE_pixel kBackground = LICE_RGBA(0, 0, 200, 255);

// Formats L,T,R,B so rectangles compare as strings in assertions.
std::string RectStrOf(const IRECT& r)
{
  return std::to_string(r.L) + "," + std::to_string(r.T) + "," + std::to_string(r.R) + "," + std::to_string(r.B);
}

// Resource numbers are process-wide: every test takes its own.
int NextResourceId()
{
  // The static counter hands each call a fresh id starting at 9000. The bitmap cache is keyed by
  // id, so reusing an id would return another test's image.
  static int next = 9000;
  return next++;
}

// A headless editor with its own temporary resource folder and a solid background image. Controls
// are added before Attach; Attach draws once and clears records.
struct DrawRig
{
  // Declared before `g`, because the constructor builds `g` from `res.Path()` and members are
  // initialised in declaration order.
  TempFolder res{"editor_draw"};
  std::unique_ptr<Plug> plug = std::make_unique<Plug>();
  HeadlessGraphics* g;

  // The background is written to disk before it is attached, so the load finds the file.
  explicit DrawRig(int w = 64, int h = 48) : g(new HeadlessGraphics(plug.get(), w, h, 30, res.Path()))
  {
    WriteSolidImage(res.File("bg.png"), w, h, kBackground);
    g->AttachBackground(NextResourceId(), "../img/bg.png");
  }
  ~DrawRig()
  {
    if (plug->GetGUI() != g) delete g;  // never handed to the plug-in
  }
  // Writes a strip of `n` frame-coded frames, each `w` by `frameH`, and loads it as an n-frame
  // bitmap under a fresh id.
  IBitmap Strip(const std::string& name, int w, int frameH, int n)
  {
    WriteFrameCodedStrip(res.File(name + ".png"), w, frameH, n);
    return g->LoadIBitmap(NextResourceId(), ("../img/" + name + ".png").c_str(), n);
  }
  template <class C>
  C* Add(C* c)
  {
    g->AttachControl(c);
    return c;
  }
  // The initial draw and the cleared records mean later assertions see only what the test itself
  // causes.
  void Attach()
  {
    plug->AttachGraphics(g);
    g->OpenWindow(nullptr);
    g->DrawAll();
    plug->ClearRecords();
    plug->ClearHostEvents();
  }
  // The frame shown at a pixel of the back buffer (0: background).
  int FrameAt(int x, int y) { return g->GetPoint(x, y).R; }
};

}  // namespace

// The table fits rounding value × 8 to the nearest of the 9 frames: 0.06 × 8 = 0.48 gives frame 1
// and 0.07 × 8 = 0.56 gives frame 2. Inverted uses 1 − value, out-of-range values clamp, and NaN
// shows frame 1.
TEST(EditorBitmapControl, FrameForValueTable)
{
  struct Case
  {
    double value;
    bool inverted;
    int frame;
  };
  const Case cases[] = {
    {0.0, false, 1}, {0.06, false, 1}, {0.07, false, 2}, {0.5, false, 5}, {1.0, false, 9},
    {0.0, true, 9},  {1.0, true, 1},   {1.3, false, 9},  {-0.2, false, 1}, {NAN, false, 1},
  };
  for (const Case& c : cases)
  {
    DrawRig rig;
    IBitmap strip = rig.Strip("nine", 6, 4, 9);
    ASSERT_FALSE(strip.IsEmpty());
    // The control's size is one frame of the strip, 6 by 4, placed at 10,10.
    auto* bc = rig.Add(new IBitmapControl(rig.plug.get(), 10, 10, -1, &strip));
    bc->SetInvertedGraphics(c.inverted);
    EXPECT_EQ(RectStrOf(*bc->GetRECT()), "10,10,16,14");
    rig.Attach();
    // Index 1 is used because the background attached by the rig comes first.
    rig.g->SetControlFromPlug(1, c.value);
    rig.g->Frame();
    EXPECT_EQ(rig.FrameAt(10, 10), c.frame) << c.value << (c.inverted ? " inverted" : "");
    EXPECT_EQ(rig.FrameAt(15, 13), c.frame) << c.value;
    EXPECT_EQ(rig.FrameAt(16, 10), 0) << "outside the control";
    EXPECT_EQ(rig.FrameAt(10, 14), 0) << "below the control";
    // The framebuffer shows what the back buffer holds.
    EXPECT_EQ(rig.g->FramebufferRGBA(10, 10) >> 24, (uint32_t)c.frame);
  }
}

// Each image's red channel is the row number, so the pixel at 0,0 tells which row a frame starts
// at. Frames 0 and 1 both start at row 0.
TEST(EditorBitmapControl, FramesStartAtRoundedRows)
{
  DrawRig rig;
  WriteRowCodedImage(rig.res.File("rows10.png"), 4, 10);
  WriteRowCodedImage(rig.res.File("rows30.png"), 4, 30);
  IBitmap ten = rig.g->LoadIBitmap(NextResourceId(), "rows10.png", 3);
  IBitmap thirty = rig.g->LoadIBitmap(NextResourceId(), "rows30.png", 3);
  rig.Attach();
  struct Case
  {
    IBitmap* b;
    int frame, firstRow;
  };
  // With 10 rows and 3 frames, a frame is 3.33 rows, so frame 2 starts at round(3.33) = 3 and
  // frame 3 at round(6.67) = 7. With 30 rows, frames start at 0, 10 and 20.
  const Case cases[] = {{&ten, 0, 0}, {&ten, 1, 0}, {&ten, 2, 3}, {&ten, 3, 7},
                        {&thirty, 1, 0}, {&thirty, 2, 10}, {&thirty, 3, 20}};
  for (const Case& c : cases)
  {
    IRECT dest(0, 0, 4, 3);
    IRECT all(0, 0, 64, 48);
    rig.g->Draw(&all);  // sets the draw area
    rig.g->DrawBitmap(c.b, &dest, c.frame, nullptr);
    EXPECT_EQ(rig.g->GetPoint(0, 0).R, c.firstRow) << c.b->H << " frame " << c.frame;
  }
}

TEST(EditorSwitch, ClicksStepThroughTheFrames)
{
  struct Case
  {
    int frames;
    std::vector<int> shown;  // after each click
  };
  // Each click moves to the next frame and wraps after the last: 2 frames give 2,1,2 and 3 frames
  // give 2,3,1,2. One frame always stays 1.
  const Case cases[] = {{2, {2, 1, 2}}, {3, {2, 3, 1, 2}}, {1, {1, 1}}};
  for (const Case& c : cases)
  {
    DrawRig rig;
    IBitmap strip = rig.Strip("sw", 8, 5, c.frames);
    auto* sw = rig.Add(new ISwitchControl(rig.plug.get(), 20, 20, kEnum, &strip));
    rig.Attach();
    // Parameter value 0 starts every case on frame 1.
    rig.g->SetParameterFromPlug(kEnum, 0.0, true);
    rig.g->Frame();
    EXPECT_EQ(rig.FrameAt(21, 21), 1);
    for (size_t i = 0; i < c.shown.size(); ++i)
    {
      rig.g->Click(22, 22);
      rig.g->Frame();
      EXPECT_EQ(rig.FrameAt(21, 21), c.shown[i]) << c.frames << " frames, click " << i + 1;
    }
    (void)sw;
  }
}

TEST(EditorSwitch, RightClickPromptsAndSendsTheUnchangedValue)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("sw2", 8, 5, 2);
  auto* sw = rig.Add(new ISwitchControl(rig.plug.get(), 20, 20, kBool, &strip));
  rig.Attach();
  // The value before the right click, compared below to show the prompt did not change it.
  const double before = sw->GetValue();
  rig.g->MouseDown(22, 22, IMouseMod(false, true));
  EXPECT_EQ(rig.g->PromptCalls().size(), 1u);
  EXPECT_EQ(sw->GetValue(), before);
  EXPECT_EQ(rig.plug->ParamChanges(), (std::vector<int>{kBool}));  // sent once more, unchanged
  // The mouse is released first so the next press is a fresh one. With the prompt off, the count
  // stays at one.
  sw->mPromptOff = true;
  rig.g->MouseUp(22, 22, IMouseMod(false, true));
  rig.g->MouseDown(22, 22, IMouseMod(false, true));
  EXPECT_EQ(rig.g->PromptCalls().size(), 1u);
}

TEST(EditorKnob, EasedFilmStripFrames)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("knob65", 4, 2, 65);
  auto* knob = rig.Add(new IKnobMultiControl(rig.plug.get(), 30, 30, kGain, &strip));
  rig.Attach();
  // `showValue` sets the normalized value on the parameter and pushes it to the controls, as a
  // host change would.
  IParam* gain = rig.plug->GetParam(kGain);
  auto showValue = [&](double normalized) {
    gain->SetNormalized(normalized, 0.0);
    rig.plug->RedrawParamControls();
  };
  showValue(0.0);
  // Several frames let any easing finish before frame 1 is checked.
  for (int i = 0; i < 5; ++i) rig.g->Frame();  // settle at frame 1
  EXPECT_EQ(rig.FrameAt(30, 30), 1);
  showValue(1.0);  // a jump of half the strip or more is shown at once
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(30, 30), 65);
  showValue(0.0);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(30, 30), 1);
  rig.g->Frame();
  // Target 10/64 is frame 11. The first frame shows 9 on the way there.
  showValue(10.0 / 64.0);  // frame 11: 80 % of the way first
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(30, 30), 9);
  EXPECT_DOUBLE_EQ(knob->ShownFrame(), 9.625);
  rig.g->Frame();  // kept dirty until it arrives
  EXPECT_EQ(rig.FrameAt(30, 30), 11);
  // Once the knob has arrived it is no longer dirty, so the next Frame draws an empty rectangle.
  EXPECT_EQ(rig.g->Frame().W(), 0);
}

TEST(EditorKnob, DragWithGearingHidesAndRestoresThePointer)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("knob9", 10, 10, 9);
  auto* knob = rig.Add(new IKnobMultiControl(rig.plug.get(), 20, 20, kGain, &strip));
  rig.Attach();
  IParam* gain = rig.plug->GetParam(kGain);
  int sx, sy;
  // The press point in screen coordinates, checked after release to show the pointer was put back.
  rig.g->ToScreen(25, 25, &sx, &sy);
  HCURSOR arrow = SWELL_GetCursor();
  ASSERT_NE(arrow, nullptr);

  rig.g->MouseDown(25, 25);
  EXPECT_EQ(SWELL_GetCursor(), nullptr);  // hidden while dragging
  EXPECT_TRUE(rig.plug->ParamChanges().empty());  // nothing sent at the press
  rig.g->MouseDrag(25, 25);  // first drag: only the position is remembered
  rig.g->MouseDrag(25, 24);  // 1 px up: at least one coarse step (1 dB) the first time
  EXPECT_DOUBLE_EQ(gain->Value(), 1.0);
  // The range is 80 dB (0 ↔ -40, 0.75 ↔ 20), so 1 dB is 0.0125 normalized: 0.5 + 0.0125 = 0.5125.
  EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5125);
  rig.g->MouseDrag(25, 20);  // 4 px: 4 x 0.01 / 4 = 0.01 normalized = 0.8 dB, snapped down
  EXPECT_DOUBLE_EQ(gain->Value(), 1.0);
  rig.g->MouseDrag(25, 10);  // 10 px more: 2 dB
  // 10 px × 0.01 / 4 = 0.025 normalized, which is 2 dB, bringing the value from 1 to 3.
  EXPECT_DOUBLE_EQ(gain->Value(), 3.0);
  rig.g->MouseDrag(25, 10, IMouseMod(true, false, true));  // no movement: nothing
  rig.g->MouseDrag(25, 9, IMouseMod(true, false, true));   // Shift: fine, 0.001 / 4 per px, 0.1 dB grid
  EXPECT_NEAR(gain->Value(), 3.8, 1e-9);
  rig.g->MouseUp(25, 9);
  EXPECT_EQ(SWELL_GetCursor(), arrow);
  SWELL_Point pt;
  GetCursorPos(&pt);
  EXPECT_EQ(pt.x, sx);  // the pointer is back where it was pressed
  EXPECT_EQ(pt.y, sy);
  // After release the control holds the snapped parameter value.
  EXPECT_DOUBLE_EQ(knob->GetValue(), gain->GetNormalized());
  std::vector<int> changes = rig.plug->ParamChanges();
  EXPECT_FALSE(changes.empty());
  for (int c : changes) EXPECT_EQ(c, kGain);
  // The host saw one gesture.
  std::vector<HostEvent> ev = rig.plug->HostEvents();
  // At least a begin, one value and an end.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front().kind, HostEvent::kBegin);
  EXPECT_EQ(ev.back().kind, HostEvent::kEnd);
}

TEST(EditorKnob, WheelMovesOneGridStepPerEvent)
{
  struct Case
  {
    int delta;
    IMouseMod mod;
    double expect;
  };
  // One grid step per wheel event whatever its size: 0.1 dB plain and 1 dB with Shift or Control,
  // signed by the delta. A zero delta changes and sends nothing.
  const Case cases[] = {
    {1, IMouseMod(), 0.1},
    {3, IMouseMod(), 0.1},  // one step whatever the notch count
    {-2, IMouseMod(), -0.1},
    {1, IMouseMod(false, false, true), 1.0},
    {-1, IMouseMod(false, false, false, true), -1.0},
    {0, IMouseMod(), 0.0},
  };
  for (const Case& c : cases)
  {
    DrawRig rig;
    IBitmap strip = rig.Strip("knobw", 10, 10, 9);
    rig.Add(new IKnobMultiControl(rig.plug.get(), 20, 20, kGain, &strip));
    rig.Attach();
    rig.g->MouseWheel(25, 25, c.delta, c.mod);
    EXPECT_NEAR(rig.plug->GetParam(kGain)->Value(), c.expect, 1e-12) << c.delta;
    EXPECT_EQ(rig.plug->ParamChanges().size(), c.delta ? 1u : 0u);
  }
}

TEST(EditorBlend, MethodsMapToTheImagingModes)
{
  struct Case
  {
    IChannelBlend::EBlendMethod method;
    int mode, rotated;
  };
  // An unknown method gets the alpha modes. In every row, the rotated value is the plain mode plus
  // 0x100.
  const Case cases[] = {
    {IChannelBlend::kBlendAlpha, 0x10000, 0x10100},
    {IChannelBlend::kBlendClobber, 0, 0x100},
    {IChannelBlend::kBlendAdd, 0x10001, 0x10101},
    {IChannelBlend::kBlendColorDodge, 0x10002, 0x10102},
    {(IChannelBlend::EBlendMethod)9, 0x10000, 0x10100},
  };
  for (const Case& c : cases)
  {
    IChannelBlend b(c.method, 0.3f);
    EXPECT_EQ(LiceBlendMode(&b), c.mode);
    EXPECT_EQ(LiceBlendMode(&b, true), c.rotated);
    EXPECT_FLOAT_EQ(LiceBlendWeight(&b), 0.3f);
  }
  // Without a blend, the mode is the alpha one and the weight is 1.
  EXPECT_EQ(LiceBlendMode(nullptr), 0x10000);
  EXPECT_FLOAT_EQ(LiceBlendWeight(nullptr), 1.f);

  // Plain copy at half weight ignores the source's alpha; alpha blending
  // of a transparent colour leaves the pixel alone.
  DrawRig rig;
  rig.Attach();
  // IColor is A,R,G,B. At half weight, each channel lands halfway between this colour and the
  // background (255,0,0,200): alpha 128, red 100, green 50, blue 100.
  IColor clear(0, 200, 100, 0);
  IRECT r(0, 0, 2, 2);
  IChannelBlend half(IChannelBlend::kBlendClobber, 0.5f);
  rig.g->FillIRect(&clear, &r, &half);
  EXPECT_EQ(rig.g->GetPoint(0, 0), IColor(128, 100, 50, 100));
  IRECT r2(2, 0, 4, 2);
  rig.g->FillIRect(&clear, &r2);
  // Alpha-blending a fully transparent colour leaves the background pixel.
  EXPECT_EQ(rig.g->GetPoint(2, 0), IColor(255, 0, 0, 200));
}

TEST(EditorDrawing, PixelsLinesAndClipping)
{
  DrawRig rig(200, 200);
  rig.Attach();
  IColor c(255, 1, 2, 3);
  rig.g->ForcePixel(&c, 5, 6);
  EXPECT_EQ(rig.g->GetPoint(5, 6), c);
  rig.g->ForcePixel(&c, 200, 5);  // outside: ignored
  rig.g->ForcePixel(&c, -1, 5);
  IColor red(255, 255, 0, 0);
  rig.g->DrawHorizontalLine(&red, 300, -5, 10);  // clamped to row 199, pixels 0..10
  for (int x = 0; x <= 10; ++x) EXPECT_EQ(rig.g->GetPoint(x, 199), red) << x;
  EXPECT_NE(rig.g->GetPoint(11, 199), red);
  rig.g->DrawVerticalLine(&red, 50, 30, 20);  // first end beyond the second: nothing
  EXPECT_NE(rig.g->GetPoint(50, 25), red);
  IRECT box(60, 60, 70, 70);
  // The outline includes the right and bottom edges (70,70), but the inside is untouched.
  rig.g->DrawRect(&red, &box);
  EXPECT_EQ(rig.g->GetPoint(60, 65), red);
  EXPECT_EQ(rig.g->GetPoint(70, 70), red);
  EXPECT_NE(rig.g->GetPoint(65, 65), red);
  rig.g->DrawRadialLine(&red, 100.f, 100.f, (float)(M_PI / 2), 5.f, 9.f);  // pointing right
  EXPECT_EQ(rig.g->GetPoint(105, 100), red);
  EXPECT_EQ(rig.g->GetPoint(109, 100), red);
  // The line starts 5 px from the centre, so 104 stays clear.
  EXPECT_NE(rig.g->GetPoint(104, 100), red);
  rig.g->DrawLine(&red, NAN, 0.f, 5.f, 5.f);  // ignored, no crash
  rig.g->DrawPoint(&red, 1e30f, 0.f);
  IRECT half(100, 100, 110, 110);
  IChannelBlend b;
  // A null bitmap draws nothing but still reports success.
  EXPECT_TRUE(rig.g->DrawBitmap(nullptr, &half, 1, &b));
}

TEST(EditorDrawing, BlitsAreClippedToTheAreaBeingRedrawn)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("clip", 20, 20, 1);
  rig.Add(new IBitmapControl(rig.plug.get(), 10, 10, -1, &strip));
  rig.Attach();
  // Paint over everything, then redraw only part of the control.
  IColor poison(255, 255, 0, 255);
  IRECT all(0, 0, 64, 48);
  rig.g->FillIRect(&poison, &all);
  IRECT part(0, 0, 15, 15);
  // Only part of the control lies inside the area, so only that part is redrawn.
  rig.g->Draw(&part);
  EXPECT_EQ(rig.FrameAt(12, 12), 1);
  EXPECT_EQ(rig.g->GetPoint(15, 12), poison);  // in the control, outside the area
  EXPECT_EQ(rig.g->GetPoint(5, 5).B, 200);     // background redrawn inside the area
  EXPECT_EQ(rig.g->GetPoint(20, 5), poison);
  // A blit entirely outside the area draws nothing and still succeeds.
  IRECT away(40, 30, 60, 48);
  EXPECT_TRUE(rig.g->DrawBitmap(&strip, &away, 0, 0, nullptr));
  EXPECT_EQ(rig.g->GetPoint(45, 35), poison);
}

// After a value change only the dirty rectangle is written.
TEST(EditorDrawing, RedrawTouchesOnlyTheDirtyArea)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("dirty", 8, 6, 9);
  auto* knob = rig.Add(new IBitmapControl(rig.plug.get(), 30, 20, kGain, &strip));
  rig.Add(new IBitmapControl(rig.plug.get(), 2, 2, kFreq, &strip));
  rig.Attach();
  rig.g->Frame();
  IColor poison(255, 255, 0, 255);
  IRECT all(0, 0, 64, 48);
  rig.g->FillIRect(&poison, &all);
  // Only kGain changes, so only the first control should be redrawn.
  rig.g->SetParameterFromPlug(kGain, 1.0, true);
  IRECT drawn = rig.g->Frame();
  EXPECT_EQ(drawn, *knob->GetRECT());
  int written = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (rig.g->GetPoint(x, y) != poison)
      {
        ++written;
        EXPECT_TRUE(drawn.Contains(x, y)) << x << "," << y;
      }
  // Exactly one 8×6 frame was written, all of it inside the dirty rectangle.
  EXPECT_EQ(written, 8 * 6);
  EXPECT_EQ(rig.FrameAt(30, 20), 9);
}

TEST(EditorDrawing, RotatedBitmapsAndMasks)
{
  DrawRig rig(100, 100);
  TempFolder& res = rig.res;
  // 2 x 2 with distinct pixels, turned a quarter clockwise about its centre.
  LICE_MemBitmap quad(2, 2);
  // The colours go row by row: 1,2 on top and 3,4 below. A clockwise quarter turn moves 3 to the
  // top left and 1 to the top right, as checked below.
  for (int i = 0; i < 4; ++i) quad.getBits()[i] = FrameColor(i + 1);
  LICE_WritePNG(res.File("quad.png").c_str(), &quad);
  IBitmap q = rig.g->LoadIBitmap(NextResourceId(), "quad.png");
  // A single opaque pixel at the top middle of transparent squares.
  auto marked = [&](const std::string& name, int w) {
    LICE_MemBitmap b(w, 41);
    // Index 20 is row 0, column 20: the exact middle for width 41, and just right of the middle
    // for width 40.
    b.getBits()[20] = FrameColor(7);
    LICE_WritePNG(res.File(name).c_str(), &b);
    return rig.g->LoadIBitmap(NextResourceId(), name.c_str());
  };
  IBitmap top41 = marked("top41.png", 41), top40 = marked("top40.png", 40);
  LICE_MemBitmap empty41(41, 41), empty40(40, 41);
  LICE_WritePNG(res.File("base41.png").c_str(), &empty41);
  LICE_WritePNG(res.File("base40.png").c_str(), &empty40);
  IBitmap base41 = rig.g->LoadIBitmap(NextResourceId(), "base41.png");
  IBitmap base40 = rig.g->LoadIBitmap(NextResourceId(), "base40.png");
  rig.Attach();
  IRECT all(0, 0, 100, 100);
  rig.g->Draw(&all);

  rig.g->DrawRotatedBitmap(&q, 10, 10, M_PI / 2);
  EXPECT_EQ(rig.FrameAt(9, 9), 3);
  EXPECT_EQ(rig.FrameAt(10, 9), 1);
  EXPECT_EQ(rig.FrameAt(9, 10), 4);
  EXPECT_EQ(rig.FrameAt(10, 10), 2);

  // Half a turn (degrees) about the centre; an odd width turns about the
  // point half a pixel left of it, the vertical centre stays.
  rig.g->DrawRotatedMask(&base41, nullptr, &top41, 0, 50, 180.0);
  EXPECT_EQ(rig.FrameAt(19, 90), 7);
  EXPECT_EQ(rig.FrameAt(20, 90), 0);
  rig.g->DrawRotatedMask(&base40, nullptr, &top40, 50, 50, 180.0);
  // For width 40, a half turn sends column 20 to 40 − 1 − 20 = 19. Row 0 goes to row 40, which at
  // y 50 is 90.
  EXPECT_EQ(rig.FrameAt(50 + 19, 90), 7);
  EXPECT_EQ(rig.FrameAt(50 + 20, 90), 0);
  // A missing image draws nothing.
  IBitmap none;
  // Empty images draw nothing and still return true.
  EXPECT_TRUE(rig.g->DrawRotatedMask(&none, &none, &none, 0, 0, 10.0));
  EXPECT_TRUE(rig.g->DrawRotatedBitmap(&none, 5, 5, 1.0));
}

TEST(EditorBitmapCache, OneImagePerResourceSharedByEditors)
{
  DrawRig one, two;
  WriteFrameCodedStrip(one.res.File("first.png"), 3, 3, 1);
  WriteSolidImage(two.res.File("second.png"), 5, 5, LICE_RGBA(1, 2, 3, 255));
  const int id = NextResourceId();
  // The second editor asks for the same id with another file and 2 frames.
  IBitmap a = one.g->LoadIBitmap(id, "../img/first.png");
  IBitmap b = two.g->LoadIBitmap(id, "../img/second.png", 2);
  EXPECT_EQ(a.mData, b.mData);  // the first load decides
  // Width and pixels come from the first load; the frame count from the second call.
  EXPECT_EQ(b.W, 3);
  EXPECT_EQ(b.N, 2);
  EXPECT_EQ(two.g->ImageLoads(), 1);  // the background only; the strip came from the cache
  EXPECT_EQ(GetBitmapCache().Find(id), a.mData);
}

TEST(EditorBitmapCache, MissingImageGivesAnEmptyBitmapThatDrawsNothing)
{
  DrawRig rig;
  const int id = NextResourceId();
  const int before = GetBitmapCache().Count();
  IBitmap missing = rig.g->LoadIBitmap(id, "../img/nothere.png", 5);
  EXPECT_TRUE(missing.IsEmpty());
  EXPECT_EQ(missing.mData, nullptr);
  EXPECT_EQ(GetBitmapCache().Count(), before);  // nothing cached: a later load may succeed
  auto* bc = rig.Add(new IBitmapControl(rig.plug.get(), 5, 5, kGain, &missing));
  auto* knob = rig.Add(new IKnobMultiControl(rig.plug.get(), 5, 5, kGain, &missing));
  rig.Attach();
  // An empty bitmap gives the control a zero-size rectangle at its position.
  EXPECT_EQ(RectStrOf(*bc->GetRECT()), "5,5,5,5");
  IRECT all(0, 0, 64, 48);
  EXPECT_TRUE(bc->Draw(rig.g));
  EXPECT_TRUE(knob->Draw(rig.g));
  rig.g->Draw(&all);
  EXPECT_EQ(rig.g->GetPoint(5, 5).B, 200);
  WriteSolidImage(rig.res.File("nothere.png"), 2, 2, LICE_RGBA(9, 9, 9, 255));
  // The failed load was not cached, so the same id now loads the file once it exists.
  EXPECT_FALSE(rig.g->LoadIBitmap(id, "nothere.png").IsEmpty());
}

TEST(EditorBitmapCache, ScaledAndCroppedImagesAndSafeRelease)
{
  DrawRig rig;
  IBitmap strip = rig.Strip("scale", 4, 4, 2);
  // The 4×8 two-frame strip scaled to 8×16 keeps 8 rows per frame: row 2 is in frame 1 and row 13
  // in frame 2.
  IBitmap scaled = rig.g->ScaleBitmap(&strip, 8, 16);
  ASSERT_FALSE(scaled.IsEmpty());
  EXPECT_EQ(scaled.N, 2);
  EXPECT_EQ(LICE_GetPixel(scaled.mData, 3, 2), FrameColor(1));
  EXPECT_EQ(LICE_GetPixel(scaled.mData, 3, 13), FrameColor(2));
  IRECT r(1, 3, 3, 6);
  // Rows 3 to 5 of the strip span frame 1's last row and frame 2's first rows, as the two checks
  // below show.
  IBitmap cropped = rig.g->CropBitmap(&strip, &r);
  EXPECT_EQ(cropped.W, 2);
  EXPECT_EQ(cropped.H, 3);
  EXPECT_EQ(LICE_GetPixel(cropped.mData, 0, 0), FrameColor(1));
  EXPECT_EQ(LICE_GetPixel(cropped.mData, 0, 1), FrameColor(2));
  BitmapStorage& cache = GetBitmapCache();
  const int n = cache.Count();
  // A resource image stays however often it is released.
  rig.g->ReleaseBitmap(&strip);
  rig.g->ReleaseBitmap(&strip);
  EXPECT_EQ(cache.Count(), n);
  EXPECT_EQ(LICE_GetPixel(strip.mData, 0, 0), FrameColor(1));
  // A retained image goes when its last holder releases it.
  rig.g->RetainBitmap(&scaled);
  rig.g->ReleaseBitmap(&scaled);
  EXPECT_EQ(cache.Count(), n);
  rig.g->ReleaseBitmap(&scaled);
  EXPECT_EQ(cache.Count(), n - 1);
  rig.g->ReleaseBitmap(&scaled);  // no longer there: nothing happens
  EXPECT_EQ(cache.Count(), n - 1);
  IBitmap none;
  // An empty source or a zero width gives an empty result.
  EXPECT_TRUE(rig.g->ScaleBitmap(&none, 4, 4).IsEmpty());
  EXPECT_TRUE(rig.g->ScaleBitmap(&strip, 0, 4).IsEmpty());
}

TEST(EditorText, TextControlsDrawThroughThePlatformHook)
{
  DrawRig rig;
  IRECT r(4, 30, 60, 44);
  IText style(16, &COLOR_WHITE, "Arial", IText::kStyleBold, IText::kAlignNear);
  auto* t = rig.Add(new ITextControl(rig.plug.get(), &r, &style, "hello"));
  IRECT r2(4, 4, 60, 14);
  auto* empty = rig.Add(new ITextControl(rig.plug.get(), &r2));
  rig.Attach();
  // Only "hello" reached the text hook, because the empty control skipped it.
  ASSERT_EQ(rig.g->TextCalls().size(), 1u);  // the empty one draws nothing
  EXPECT_EQ(rig.g->TextCalls()[0].text, "hello");
  EXPECT_EQ(rig.g->TextCalls()[0].style.mSize, 16);
  EXPECT_TRUE(empty->Draw(rig.g));
  EXPECT_EQ(empty->GetTextStyle().mFont, "Arial");
  // The defaults of a control made without a style: size 14, centred, Arial.
  EXPECT_EQ(empty->GetTextStyle().mSize, 14);
  EXPECT_EQ(empty->GetTextStyle().mAlign, IText::kAlignCenter);
  rig.g->ClearRecords();
  t->SetTextFromPlug("hello");  // same text: no redraw
  EXPECT_EQ(rig.g->Frame().W(), 0);
  // A null text is ignored, so there is no redraw.
  t->SetTextFromPlug(nullptr);
  EXPECT_EQ(rig.g->Frame().W(), 0);
  t->SetTextFromPlug("bye");
  // New text dirties exactly the control's rectangle.
  EXPECT_EQ(rig.g->Frame(), r);
  EXPECT_EQ(rig.g->TextCalls().back().text, "bye");
}

// A small editor for people to look at: background, a knob, a switch and a
// text control. Set KZ_EDITOR_SNAPSHOT to a PNG path to write it.
TEST(EditorSnapshot, SmallTestEditor)
{
  TempFolder res("editor_snapshot");
  const int W = 160, H = 96;
  {
    LICE_MemBitmap bg(W, H);
    // A vertical gradient, one row at a time, with a dark title bar over the top 14 rows.
    for (int y = 0; y < H; ++y)
      LICE_FillRect(&bg, 0, y, W, 1, LICE_RGBA(30 + y / 2, 34 + y / 2, 48 + y, 255), 1.f, 0);
    LICE_FillRect(&bg, 0, 0, W, 14, LICE_RGBA(20, 20, 24, 255), 1.f, 0);
    LICE_WritePNG(res.File("bg_test.png").c_str(), &bg);
    // 31-frame knob: a disc with a pointer turning from -135 to +135 degrees.
    const int K = 40, N = 31;
    LICE_MemBitmap knob(K, K * N);
    // Frame k points at -135 + 270·k/30 degrees, which is 9 degrees per frame.
    for (int k = 0; k < N; ++k)
    {
      const float cy = k * K + K / 2.f, cx = K / 2.f;
      // Concentric circles 0.5 px apart fill the disc up to radius 15.
      for (float r = 0; r <= 15; r += 0.5f)
        LICE_Circle(&knob, cx, cy, r, LICE_RGBA(90, 90, 100, 255), 1.f, 0, true);
      LICE_Circle(&knob, cx, cy, 15.5f, LICE_RGBA(220, 220, 230, 255), 1.f, LICE_BLIT_USE_ALPHA, true);
      const double a = (-135.0 + 270.0 * k / (N - 1)) * M_PI / 180.0;
      // With y growing downward, sin for x and −cos for y make angle 0 point straight up.
      LICE_Line(&knob, (int)cx, (int)cy, (int)std::lround(cx + 13 * std::sin(a)), (int)std::lround(cy - 13 * std::cos(a)),
                LICE_RGBA(255, 200, 40, 255), 1.f, 0, true);
      LICE_Arc(&knob, cx, cy, 18.f, (float)(-135 * M_PI / 180), (float)a, LICE_RGBA(255, 200, 40, 255), 1.f,
               LICE_BLIT_USE_ALPHA, true);
    }
    LICE_WritePNG(res.File("knob_test.png").c_str(), &knob);
    // Two-frame switch: off (dark) and on (lit).
    LICE_MemBitmap sw(24, 32);
    LICE_FillRect(&sw, 0, 0, 24, 16, LICE_RGBA(60, 60, 60, 255), 1.f, 0);
    LICE_FillRect(&sw, 4, 4, 16, 8, LICE_RGBA(30, 30, 30, 255), 1.f, 0);
    LICE_FillRect(&sw, 0, 16, 24, 16, LICE_RGBA(60, 60, 60, 255), 1.f, 0);
    LICE_FillRect(&sw, 4, 20, 16, 8, LICE_RGBA(80, 255, 80, 255), 1.f, 0);
    LICE_WritePNG(res.File("switch_test.png").c_str(), &sw);
  }
  Plug plug;
  auto* g = new HeadlessGraphics(&plug, W, H, 30, res.Path());
  g->AttachBackground(NextResourceId(), "../img/bg_test.png");
  IBitmap knob = g->LoadIBitmap(NextResourceId(), "../img/knob_test.png", 31);
  IBitmap sw = g->LoadIBitmap(NextResourceId(), "../img/switch_test.png", 2);
  ASSERT_FALSE(knob.IsEmpty());
  g->AttachControl(new IKnobMultiControl(&plug, 20, 30, kGain, &knob));
  g->AttachControl(new ISwitchControl(&plug, 100, 42, kBool, &sw));
  IRECT tr(4, 0, W - 4, 14);
  IText style(12, &COLOR_WHITE, "Arial", IText::kStyleNormal, IText::kAlignNear);
  g->AttachControl(new ITextControl(&plug, &tr, &style, "KZ TEST EDITOR"));
  // 20 dB is set before attaching, so the first push to the controls shows it.
  plug.GetParam(kGain)->SetValue(20.0);
  plug.AttachGraphics(g);
  g->OpenWindow(nullptr);
  g->DrawAll();
  // The extra frames let the knob's eased display settle.
  for (int i = 0; i < 10; ++i) g->Frame();
  // This point is offset (12,4) inside the switch, in the lit square of the second frame.
  EXPECT_EQ(g->GetPoint(112, 46), IColor(255, 80, 255, 80));  // the switch is on
  // The title bar colour at the top left.
  EXPECT_EQ(g->GetPoint(1, 1), IColor(255, 20, 20, 24));
  EXPECT_EQ(g->TextCalls().back().text, "KZ TEST EDITOR");
  if (const char* path = std::getenv("KZ_EDITOR_SNAPSHOT"))
  {
    // The snapshot is written only when the environment variable names a path.
    EXPECT_TRUE(g->WriteSnapshot(path)) << path;
  }
}
