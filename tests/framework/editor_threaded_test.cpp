// Values handed to controls from the audio thread while the editor redraws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HeadlessGraphics.h"
#include "IControl.h"
#include "TestImages.h"
#include "TestPlug.h"
#include "Waiting.h"

using Plug = TestPlugOf<TestHostBase>;

TEST(EditorThreads, SetControlFromPlugWhileTheEditorRedraws)
{
  TempFolder res("editor_threads");
  WriteSolidImage(res.File("bg.png"), 64, 32, LICE_RGBA(0, 0, 200, 255));
  WriteFrameCodedStrip(res.File("meter.png"), 8, 8, 11);
  Plug plug;
  auto* g = new HeadlessGraphics(&plug, 64, 32, 30, res.Path());
  g->AttachBackground(8800, "bg.png");
  IBitmap strip = g->LoadIBitmap(8801, "meter.png", 11);
  constexpr int kMeters = 6;
  for (int i = 0; i < kMeters; ++i) g->AttachControl(new IBitmapControl(&plug, i * 10, 10, -1, &strip));
  g->AttachControl(new IBitmapControl(&plug, 0, 20, testplug::kGain, &strip));  // a parameter control too
  plug.AttachGraphics(g);
  g->OpenWindow(nullptr);

  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread audio([&] {
    // Values keep coming until the editor has drawn a few frames meanwhile,
    // however the two threads are scheduled.
    kztest::HangGuard guard;
    for (int n = 0; n < 20000 || (frames.load() < 10 && !guard.Passed()); ++n)
      for (int i = 1; i <= kMeters + 1; ++i) g->SetControlFromPlug(i, ((n + i) % 11) / 10.0);
    for (int i = 1; i <= kMeters + 1; ++i) g->SetControlFromPlug(i, i / 10.0);
    done = true;
  });
  do  // at least one frame even when the audio thread finishes first
  {
    g->Frame();
    IMouseMod mod(true);
    g->OnMouseOver(5, 5, &mod);
    ++frames;
  } while (!done);
  audio.join();
  g->Frame();
  g->Frame();
  EXPECT_GE(frames.load(), 10);
  for (int i = 1; i <= kMeters; ++i) EXPECT_EQ(g->GetPoint((i - 1) * 10 + 1, 11).R, i + 1) << "meter " << i;
  EXPECT_EQ(g->GetPoint(1, 21).R, kMeters + 2);
}
