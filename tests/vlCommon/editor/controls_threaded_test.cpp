// Meter values arrive from the audio thread while the editor draws.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "VLControls.h"
#include "editor_rig.h"
#include "vl_formatters.h"

using namespace editorparts;

// An audio thread sends values to the needle, the readout and the LED while the main thread draws
// 300 frames. After joining, one last value must draw as it would in a single thread.
TEST(ControlsThreaded, MeterValuesFromAnotherThreadWhileDrawing)
{
  LoadBitmapFonts();
  Rig rig;
  IBitmap needle = rig.Strip("needle", 4, 2, 220);
  IBitmap led = rig.Strip("led", 4, 4, 31);
  IBitmap font = rig.FontStrip(fontBmMini6, 8);
  auto* m = rig.Add(new IMeterBitmapControl(rig.plug.get(), 10, 10, 0, 0, &needle));
  m->SetMapping(amp2Pixel);
  IRECT rr(10, 20, 50, 30);
  auto* r = rig.Add(new IMeterBitmapTextControl(rig.plug.get(), &rr, &fontBmMini6, &font, {1, 1, 4}, nullptr, ""));
  auto* l = rig.Add(new IAnimBitmapControl(rig.plug.get(), 60, 10, -1, &led));
  const double lo = std::pow(10.0, -4.995), hi = std::pow(10.0, 4.995);
  m->Clamp(lo, hi);
  r->Clamp(lo, hi);
  rig.Attach();

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (int i = 0; !stop.load(); ++i)
    {
      // v runs from 0.01 to 1.00 in steps of 0.01 and repeats every 100 iterations.
      const double v = 0.01 + (i % 100) / 100.0;
      m->SetValueFromPlug(v);
      // Every 50th value is -1, which clears the readout's held peak mid-stream.
      r->SetValueFromPlug(i % 50 == 0 ? -1.0 : v);
      // Switches the LED between 0 and 1 every 64 iterations.
      l->SetValueFromPlug((i / 64) % 2);
      // Flips the needle between level and gain meter every 1000 iterations, while frames are
      // being drawn.
      if (i % 1000 == 999) m->SetMeterType(m->GetMeterType() ? IMeterBitmapControl::kLevelMeter : IMeterBitmapControl::kGainReductionMeter);
    }
  });
  for (int f = 0; f < 300; ++f) rig.g->Frame();
  stop = true;
  audio.join();
  // A value set once the writer is done is drawn at the next frame.
  m->SetMeterType(IMeterBitmapControl::kLevelMeter);
  m->SetValueFromPlug(1.0);
  // Drops whatever peak the stream left behind, so the readout shows only this 1.0.
  r->reset();
  r->SetValueFromPlug(1.0);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(10, 10), 166);
  EXPECT_STREQ(r->GetText(), "+00.0");
}

TEST(ControlsThreaded, ReloadingTheFontsWhileAnEditorDraws)
{
  LoadBitmapFonts();
  Rig rig;
  IBitmap font = rig.FontStrip(fontBmMini6, 8);
  IRECT rr(10, 20, 80, 30);
  auto* label = rig.Add(new IBitmapTextControl(rig.plug.get(), &rr, &fontBmMini6, &font, {1, 1, 4}, nullptr, "+03.2"));
  rig.Attach();
  std::atomic<bool> stop{false};
  // Another instance being constructed loads the fonts again.
  std::thread construct([&] {
    while (!stop.load())
    {
      fontBmMini6.load(getbmmini6x(), getbmmini6b());
      fontArial10.load(getarial10x(), getarial10b());
    }
  });
  for (int f = 0; f < 200; ++f)
  {
    // Marks the label again each pass, so every frame draws it while the other thread reloads the
    // font data.
    label->SetDirty(false);
    rig.g->Frame();
  }
  stop = true;
  construct.join();
  EXPECT_EQ(rig.g->GetPoint(34, 21).R, '+' - 33 + 1);  // centred: (70 - 21) / 2 in, a row down
}
