/*
 * Builds the window tests' editor and the images it shows. WriteTestEditorResources paints a
 * gradient background and three vertical film strips and saves them as PNG files. MakeTestEditor
 * loads those files by name into an IGraphicsMac, attaches a knob, two switches, a text line and a
 * probe, and returns each control's index. The frame counts passed to LoadIBitmap (8, 2, 4) match
 * the counts written here, so each control cuts its strip at the frame boundaries. The files must
 * be written before MakeTestEditor loads them.
 */
#include "WindowTestEditor.h"

#include "IPlugBase.h"
#include "TestPlug.h"
#include "lice/lice.h"

namespace wintest {

namespace {

// A vertical film strip of n frames, each a solid colour with a dark mark
// whose height shows the frame number.
bool WriteStrip(const std::string& path, int w, int h, int n, LICE_pixel base, LICE_pixel step)
{
  LICE_MemBitmap bmp(w, h * n);
  for (int f = 0; f < n; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        LICE_pixel p = base + step * (LICE_pixel)f;
        p = (p & ~LICE_MASK_A) | 0xFFu;
        // The mark is a 4-pixel-wide column at the centre, 4 + f * (h - 8) / (n - 1) rows tall.
        // For the knob (h 40, n 8), frame 0 gets 4 rows and frame 7 gets 36. The n > 1 guard
        // avoids dividing by zero for a one-frame strip.
        if (x >= w / 2 - 2 && x < w / 2 + 2 && y < 4 + f * (h - 8) / (n > 1 ? n - 1 : 1)) p = LICE_RGBA(20, 20, 20, 255);
        // Frame f occupies rows f * h to f * h + h - 1 of the strip.
        bmp.getBits()[(f * h + y) * w + x] = p;
      }
  return LICE_WritePNG(path.c_str(), &bmp, true);
}

}  // namespace

bool WriteTestEditorResources(const std::string& dir)
{
  LICE_MemBitmap bg(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      bg.getBits()[y * kWidth + x] = LICE_RGBA(30 + x / 4, 40 + y / 3, 90, 255);
  // The && chain stops at the first file that fails to write and returns false.
  return LICE_WritePNG((dir + "/bg.png").c_str(), &bg, false) &&
         WriteStrip(dir + "/knob.png", 40, 40, 8, LICE_RGBA(200, 60, 40, 255), LICE_RGBA(0, 20, 10, 0)) &&
         WriteStrip(dir + "/switch.png", 24, 24, 2, LICE_RGBA(60, 200, 60, 255), LICE_RGBA(80, 0, 80, 0)) &&
         WriteStrip(dir + "/mode.png", 24, 24, 4, LICE_RGBA(60, 60, 220, 255), LICE_RGBA(40, 40, 0, 0));
}

TestEditor MakeTestEditor(IPlugBase* plug, const char* bundleIdentifier)
{
  TestEditor e;
  auto* g = new IGraphicsMac(plug, kWidth, kHeight, 30);
  g->mBundleIdentifier = bundleIdentifier;
  g->SetMouseOverTracking(true);
  // The "../img/" prefix still finds the background, because images are looked up by base name in
  // the bundle's resources.
  g->AttachBackground(100, "../img/bg.png");
  IBitmap knob = g->LoadIBitmap(101, "knob.png", 8);
  IBitmap sw = g->LoadIBitmap(102, "switch.png", 2);
  IBitmap mode = g->LoadIBitmap(103, "mode.png", 4);
  // Each AttachControl returns the control's index, which is kept in TestEditor for later lookups
  // such as Probe().
  e.knob = g->AttachControl(new IKnobMultiControl(plug, kKnobRect.L, kKnobRect.T, testplug::kGain, &knob));
  e.bypass = g->AttachControl(new ISwitchControl(plug, kBypassRect.L, kBypassRect.T, testplug::kBool, &sw));
  e.mode = g->AttachControl(new ISwitchControl(plug, kModeRect.L, kModeRect.T, testplug::kEnum, &mode));
  IColor white(255, 255, 255, 255);
  IText style(16, &white, "Arial", IText::kStyleNormal, IText::kAlignCenter);
  IRECT tr = kTextRect;
  e.text = g->AttachControl(new ITextControl(plug, &tr, &style, "KZ Window 1.5"));
  IRECT pr = kProbeRect;
  // The probe covers the top-right corner, x 150 to 200 and y 0 to 30, away from the other
  // controls.
  e.probe = g->AttachControl(new ProbeControl(plug, &pr));
  e.graphics = g;
  return e;
}

}  // namespace wintest
