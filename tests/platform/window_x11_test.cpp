// The X11 back end under a virtual X server: the real window shows exactly
// the headless framebuffer, after the first display and after a partial
// redraw.
#include <gtest/gtest.h>

#include "VirtualDisplay.h"
#include "cocoa/AppKit.h"

namespace {

// Stripes, a box and a line of text: enough to catch swapped channels,
// mirrored rows or an offset.
struct Painter : NSView {
  using NSView::NSView;
  double shade = 0.2;
  bool isOpaque() override { return true; }
  void drawRect(NSRect) override {
    CGContextRef cg = NSGraphicsContext::currentContext()->graphicsPort();
    for (int i = 0; i < 8; ++i) {
      CGContextSetRGBFillColor(cg, i / 7.0, 1 - i / 7.0, shade, 1);
      CGContextFillRect(cg, CGRectMake(i * 40, 0, 40, 200));
    }
    CGContextSetRGBFillColor(cg, 1, 1, 1, 1);
    CGContextFillRect(cg, CGRectMake(10, 150, 60, 30));
    NSRef<NSTextAttributes> at = NSRef<NSTextAttributes>::adopt(new NSTextAttributes);
    NSRef<NSFont> f = NSRef<NSFont>::adopt(NSFont::fontWithName("Arial", 14));
    at->setFont(f.get());
    NSStringDrawWithRect("KZ x11", NSMakeRect(100, 80, 120, 20), 0, at.get());
  }
};

int Mismatches(NSWindow* w) {
  std::vector<uint32_t> screen;
  if (!w->readScreenPixels(screen)) return -1;
  int bad = 0;
  for (int i = 0; i < w->width() * w->height(); ++i)
    bad += (screen[size_t(i)] & 0xFFFFFFu) != (w->pixels()[i] & 0xFFFFFFu);
  return bad;
}

TEST(X11Backend, TheRealWindowShowsTheHeadlessFramebuffer) {
  VirtualDisplay xvfb;
  if (!xvfb.ok()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it)";
  NSApplication::setBackend(NSBackendKind::kX11);
  ASSERT_TRUE(NSApplication::x11Available());
  auto* w = new NSWindow(NSMakeRect(0, 0, 320, 200), "window layer test");
  auto* v = new Painter(NSMakeRect(0, 0, 320, 200));
  w->setContentView(v);
  w->makeKeyAndOrderFront();
  ASSERT_TRUE(w->isOnScreen());
  NSRunLoop::mainRunLoop()->runForSeconds(0.2);
  EXPECT_EQ(w->pixel(20, 30), 0xFFFFFFFFu);  // the white box, 20 rows from the top
  EXPECT_EQ(w->pixel(5, 100), 0xFF00FF33u);  // first stripe
  EXPECT_EQ(Mismatches(w), 0);

  v->shade = 0.9;
  v->setNeedsDisplayInRect(NSMakeRect(40, 40, 100, 50));
  NSRunLoop::mainRunLoop()->runForSeconds(0.1);
  EXPECT_EQ(Mismatches(w), 0);
  EXPECT_EQ(w->lastDisplayedRect().size.width, 100);

  v->release();
  delete w;
  NSApplication::setBackend(NSBackendKind::kHeadless);
}

}  // namespace
