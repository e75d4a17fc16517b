// The window layer on its headless back end: run loop and clock, Core
// Graphics pixel layouts, event routing, text fields, text drawing, the
// scripted responder and the class registry.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "../host/RunProgram.h"
#include "cocoa/AppKit.h"
#include "coregraphics/CoreGraphics.h"

namespace {

class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // In manual mode time moves only when the test or the run loop moves it, so runForSeconds(1.0)
    // advances the clock by exactly one second and timer counts come out exact.
    NSClock::setManual(true);
    // Clears any answers queued and requests recorded by an earlier test, so request indices and
    // unscripted defaults start fresh.
    NSApplication::scriptedResponder().reset();
    // With no responder set, modal questions go to the scripted responder, which the responder
    // tests below rely on.
    NSApplication::setResponder(nullptr);
  }
  // Puts the real clock back so tests without this fixture run on real time.
  void TearDown() override { NSClock::setManual(false); }
};

// ---- run loop ----
using RunLoopTest = ManualClock;

// A 1/30 s repeating timer fires at 1/30, 2/30 … 30/30 within one second, so 30 fires including
// the one at the run's end; after invalidation, half a second more adds none.
TEST_F(RunLoopTest, OneSecondOfA30HzTimerFiresThirtyTimesAndStopsWhenInvalidated) {
  int fires = 0;
  // timerWithTimeInterval does not schedule the timer, so it is added to the loop by hand on the
  // next line; the final true makes it repeat.
  NSTimer* t = NSTimer::timerWithTimeInterval(1.0 / 30, nullptr, [&](NSTimer*) { ++fires; }, true);
  NSRunLoop::mainRunLoop()->addTimer(t, NSRunLoopCommonModes);
  const double start = NSClock::now();
  NSRunLoop::mainRunLoop()->runForSeconds(1.0);
  EXPECT_EQ(fires, 30);
  EXPECT_NEAR(NSClock::now() - start, 1.0, 1e-6);
  t->invalidate();
  // Drops the test's own reference; invalidate already took the timer off the loop.
  t->release();
  NSRunLoop::mainRunLoop()->runForSeconds(0.5);
  EXPECT_EQ(fires, 30);
  // A count of zero shows the invalidated timer was removed from the loop, not merely skipped.
  EXPECT_EQ(NSRunLoop::mainRunLoop()->timerCount(), 0u);
}

TEST_F(RunLoopTest, TimerHoldsItsTargetUntilInvalidatedEvenFromItsOwnAction) {
  auto* target = new NSObject;
  int fires = 0;
  NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(
      0.01, target, [&](NSTimer* self) {
        if (++fires == 3) self->invalidate();
      },
      true);
  (void)t;
  EXPECT_EQ(target->retainCount(), 2);
  NSRunLoop::mainRunLoop()->runForSeconds(0.1);
  EXPECT_EQ(fires, 3);
  EXPECT_EQ(target->retainCount(), 1);
  target->release();
}

// Four workers each queue 50 tasks (200 in all) from their own threads. Each task stores w*1000+i,
// and since i stays below 1000 both worker and index can be read back.
TEST_F(RunLoopTest, TasksFromWorkerThreadsRunOnTheMainThreadInOrder) {
  std::vector<int> seen;
  std::atomic<int> offMain{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i)
        NSRunLoop::mainRunLoop()->performBlock([&, w, i] {
          if (!NSThread::isMainThread()) ++offMain;
          seen.push_back(w * 1000 + i);
        });
    });
  for (auto& t : workers) t.join();
  // runUntil runs the main loop until the predicate holds or kHangSeconds pass, returning false on
  // timeout; the tasks and the predicate both run here on the main thread.
  ASSERT_TRUE(NSRunLoop::mainRunLoop()->runUntil([&] { return seen.size() == 200; }, kztest::kHangSeconds));
  EXPECT_EQ(offMain.load(), 0);
  // Only order within one worker is checked. For example, worker 2's values must appear as 2000,
  // 2001, 2002 …, while their interleaving with other workers' values is free.
  for (int w = 0; w < 4; ++w) {  // each worker's tasks keep their order
    int last = -1;
    for (int v : seen)
      if (v / 1000 == w) {
        EXPECT_GT(v % 1000, last);
        last = v % 1000;
      }
  }
}

// Pool depth is per thread: a fresh worker sees 0 while the main thread has 2. Draining the outer
// pool also drains the inner one and runs kept's pending release.
TEST(AutoreleasePool, DrainReleasesObjectsAndInnerPoolsPerThread) {
  auto* kept = new NSObject;
  // The extra retain brings the count to 2, so the autorelease drain leaves 1 and the object
  // survives the check.
  kept->retain();
  auto* outer = new NSAutoreleasePool;
  auto* inner = new NSAutoreleasePool;
  kept->autorelease();
  EXPECT_EQ(NSAutoreleasePool::depth(), 2);
  int workerDepth = -1;
  std::thread([&] { workerDepth = NSAutoreleasePool::depth(); }).join();
  EXPECT_EQ(workerDepth, 0);
  outer->release();  // drains the inner pool with it
  (void)inner;
  EXPECT_EQ(NSAutoreleasePool::depth(), 0);
  EXPECT_EQ(kept->retainCount(), 1);
  kept->release();
}

// ---- Core Graphics ----
struct LayoutCase {
  // Bitmap info flags: alpha placement combined with byte order.
  uint32_t info;
  // Offsets of each component within the four bytes of the first pixel in memory.
  int a, r, g, b;  // byte positions
};

// Each case fills one pixel of a 2x2, 8-bit context with 8 bytes per row and finds its bytes. For
// example, premultiplied-first with 32-bit little endian stores the A,R,G,B word least byte first:
// B=0, G=1, R=2, A=3.
TEST(CoreGraphics, BitmapLayoutsPlaceEachComponentWhereTheirNameSays) {
  const LayoutCase cases[] = {
      {kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, 3, 2, 1, 0},
      {kCGImageAlphaFirst | kCGBitmapByteOrder32Big, 0, 1, 2, 3},
      {kCGImageAlphaLast | kCGBitmapByteOrderDefault, 3, 0, 1, 2},
      {kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Little, 0, 3, 2, 1},
  };
  for (const auto& c : cases) {
    uint8_t px[4 * 4] = {};
    CGContextRef ctx = CGBitmapContextCreate(px, 2, 2, 8, 8, nullptr, c.info);
    ASSERT_NE(ctx, nullptr);
    // The top-left pixel of a y-up context is user rect (0, 1, 1, 1).
    CGContextSetRGBFillColor(ctx, 10 / 255.0, 20 / 255.0, 30 / 255.0, 1);
    // In y-up space, row y=1 is the top row, which is the first row in memory, so the pixel is
    // bytes 0–3.
    CGContextFillRect(ctx, CGRectMake(0, 1, 1, 1));
    EXPECT_EQ(px[c.a], 255) << c.info;
    EXPECT_EQ(px[c.r], 10) << c.info;
    EXPECT_EQ(px[c.g], 20) << c.info;
    EXPECT_EQ(px[c.b], 30) << c.info;
    // Byte 4 starts the next pixel on the same row, which must stay zero.
    EXPECT_EQ(px[4], 0) << "only one pixel written";
    CGContextRelease(ctx);
  }
  // 16-bit components and a 32-bit layout with no alpha or skip byte are refused with a null
  // context.
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 2, 2, 16, 16, nullptr, kCGImageAlphaFirst), nullptr);
  EXPECT_EQ(CGBitmapContextCreate(nullptr, 2, 2, 8, 8, nullptr, kCGImageAlphaNone), nullptr);
}

// The source is read as A,R,G,B bytes with the first byte skipped. The destination is
// premultiplied-first little endian, so each uint32 reads as 0xAARRGGBB.
TEST(CoreGraphics, ImagesCopyAcrossLayoutsUprightAndClipped) {
  // A 2x2 source in A,R,G,B byte order: top row red, green; bottom blue, white.
  const uint8_t src[16] = {255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255};
  uint8_t copy[16];
  std::memcpy(copy, src, 16);
  CGContextRef back = CGBitmapContextCreate(copy, 2, 2, 8, 8, nullptr,
                                            kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Big);
  CGImageRef img = CGBitmapContextCreateImage(back);
  // Top-left still draws as pure red below, which shows the image took its pixels when created and
  // does not follow later writes to the backing store.
  copy[1] = 7;  // the image is a copy
  for (bool flipped : {false, true}) {
    uint32_t dst[4] = {};
    CGContextRef win = CGBitmapContextCreate(dst, 2, 2, 8, 8, nullptr,
                                             kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // This flip makes user space y-down; the expected words are the same either way, so the image
    // lands upright in both.
    if (flipped) {
      CGContextTranslateCTM(win, 0, 2);
      CGContextScaleCTM(win, 1, -1);
    }
    CGContextDrawImage(win, CGRectMake(0, 0, 2, 2), img);
    EXPECT_EQ(dst[0], 0xFFFF0000u);
    EXPECT_EQ(dst[1], 0xFF00FF00u);
    EXPECT_EQ(dst[2], 0xFF0000FFu);
    // The skipped byte of an opaque source never makes a pixel transparent.
    EXPECT_EQ(dst[3], 0xFFFFFFFFu);
    CGContextRelease(win);
  }
  uint32_t dst[4] = {};
  CGContextRef win = CGBitmapContextCreate(dst, 2, 2, 8, 8, nullptr,
                                           kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
  // In y-up space, (1,0) is the bottom-right pixel, which is dst[3] in memory. The left column,
  // dst[0] and dst[2], stays untouched.
  CGContextClipToRect(win, CGRectMake(1, 0, 1, 1));  // bottom right only
  CGContextDrawImage(win, CGRectMake(0, 0, 2, 2), img);
  EXPECT_EQ(dst[0], 0u);
  EXPECT_EQ(dst[2], 0u);
  EXPECT_EQ(dst[3], 0xFFFFFFFFu);
  CGContextRelease(win);
  CGImageRelease(img);
  CGContextRelease(back);
}

// ---- views and events ----
struct Recorder : NSView {
  using NSView::NSView;
  // One entry per mouse event: kind, point in this view's own coordinates, and click count.
  std::vector<std::string> log;
  // The rects passed to each drawRect call.
  std::vector<NSRect> drawn;
  // When false, the view refuses first-responder status.
  bool firstResponderOk = true;
  void note(const char* what, NSEvent* e) {
    // A nullptr source converts from window coordinates. For example, window (160,10) in the child
    // at (150,0) gives (10,10).
    NSPoint p = convertPoint(e->locationInWindow(), nullptr);
    log.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," +
                  std::to_string(int(p.y)) + " c" + std::to_string(e->clickCount()));
  }
  bool acceptsFirstResponder() override { return firstResponderOk; }
  void mouseDown(NSEvent* e) override { note("down", e); }
  void mouseUp(NSEvent* e) override { note("up", e); }
  void mouseDragged(NSEvent* e) override { note("drag", e); }
  void rightMouseDown(NSEvent* e) override { note("rdown", e); }
  void mouseMoved(NSEvent* e) override { note("move", e); }
  void scrollWheel(NSEvent* e) override {
    // to_string prints six decimals, as in "-0.500000"; the first four characters, "-0.5", are
    // kept.
    log.push_back("wheel " + std::to_string(e->deltaY()).substr(0, 4));
  }
  void drawRect(NSRect r) override { drawn.push_back(r); }
};

// The window is 200x100 with root filling it; in y-up coordinates the child covers x 150–200, y
// 0–50. TearDown releases the test's references to both views, then deletes the window.
class WindowTest : public ManualClock {
 protected:
  void SetUp() override {
    ManualClock::SetUp();
    window = new NSWindow(NSMakeRect(0, 0, 200, 100), "test");
    root = new Recorder(NSMakeRect(0, 0, 200, 100));
    child = new Recorder(NSMakeRect(150, 0, 50, 50));  // bottom right corner
    window->setContentView(root);
    root->addSubview(child);
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    child->release();
    root->release();
    delete window;
    ManualClock::TearDown();
  }
  NSWindow* window = nullptr;
  Recorder* root = nullptr;
  Recorder* child = nullptr;
};

// The press hits the child at (10,10). The drag and release stay with the child although they are
// far outside it: window (20,90) becomes (20-150, 90-0) = (-130,90). Pressing also makes the
// accepting view first responder.
TEST_F(WindowTest, PressDragsAndReleaseStayWithThePressedView) {
  window->postMouse(NSLeftMouseDown, NSMakePoint(160, 10));
  window->postMouse(NSLeftMouseDragged, NSMakePoint(20, 90));  // far outside the child
  window->postMouse(NSLeftMouseUp, NSMakePoint(20, 90));
  EXPECT_EQ(child->log, (std::vector<std::string>{"down 10,10 c1", "drag -130,90 c1", "up -130,90 c1"}));
  EXPECT_TRUE(root->log.empty());
  EXPECT_EQ(window->firstResponder(), child);
}

// Gaps are set on the manual clock. The first two gaps are short, and the clicks are 2 points and
// 0 points apart, so the counts rise to 3. The third gap is three times longer and restarts at 1.
// The last click comes at once but 28 points away, so it is also 1.
TEST_F(WindowTest, ClickCountsFollowTheDoubleClickIntervalAndDistance) {
  auto click = [&](double x) {
    window->postMouse(NSLeftMouseDown, NSMakePoint(x, 50));
    window->postMouse(NSLeftMouseUp, NSMakePoint(x, 50));
  };
  click(10);
  NSClock::advanceManual(200000000);
  click(12);  // second click of a double click
  NSClock::advanceManual(200000000);
  click(12);  // third
  NSClock::advanceManual(600000000);
  click(12);  // too late: a new sequence
  click(40);  // too far
  std::vector<std::string> downs;
  for (auto& s : root->log)
    if (s.rfind("down", 0) == 0) downs.push_back(s.substr(s.size() - 2));
  EXPECT_EQ(downs, (std::vector<std::string>{"c1", "c2", "c3", "c1", "c1"}));
}

// Moves are dropped until the window accepts them. Once accepted, they go to the first responder
// (root) even over the child, in root's coordinates. The wheel goes to the view under the pointer.
TEST_F(WindowTest, MovesGoToTheFirstResponderOnlyWhenTheWindowAcceptsThemAndWheelToTheViewUnder) {
  window->makeFirstResponder(root);
  window->postMouse(NSMouseMoved, NSMakePoint(160, 10));
  EXPECT_TRUE(root->log.empty());
  window->setAcceptsMouseMovedEvents(true);
  window->postMouse(NSMouseMoved, NSMakePoint(160, 10));
  EXPECT_EQ(root->log, std::vector<std::string>{"move 160,10 c0"});
  EXPECT_TRUE(child->log.empty());
  window->postScroll(NSMakePoint(160, 10), -0.5);
  EXPECT_EQ(child->log, std::vector<std::string>{"wheel -0.5"});
  // Edges: the top edge belongs to the view, the bottom edge does not.
  child->log.clear();
  // At y=50 the press still hits the child (its top edge), which logs down and up. At y=0, its
  // bottom edge, the child logs nothing, so the total is two.
  window->postMouse(NSLeftMouseDown, NSMakePoint(150, 50));
  window->postMouse(NSLeftMouseUp, NSMakePoint(150, 50));
  window->postMouse(NSLeftMouseDown, NSMakePoint(150, 0));
  EXPECT_EQ(child->log.size(), 2u);
}

// Recorder handles no keys, so each key passes up the chain to the window's unhandled handler.
// typeText sends one event per character, and a multi-byte UTF-8 character arrives as one event.
TEST_F(WindowTest, KeysTravelTheResponderChainToTheWindow) {
  std::vector<std::string> unhandled;
  window->setUnhandledEventHandler([&](NSEvent* e) {
    if (e->type() == NSKeyDown) unhandled.push_back(e->characters());
  });
  window->makeFirstResponder(child);
  window->typeText("a\xC3\xA9");
  EXPECT_EQ(unhandled, (std::vector<std::string>{"a", "\xC3\xA9"}));
}

// With nothing invalid, a run-loop pass draws nothing. Two invalid rects, x 10–40/y 20–60 and x
// 20–50/y 30–40, are merged into one drawRect of their union (10,20,40,40). The child at x ≥ 150
// is never asked to draw.
TEST_F(WindowTest, OnlyInvalidAreasAreDrawnAndOnlyOncePerPass) {
  root->drawn.clear();
  child->drawn.clear();
  NSRunLoop::mainRunLoop()->runOnce();
  EXPECT_TRUE(root->drawn.empty());
  // displayCount counts display passes, so exactly one more is expected over the two loop passes.
  const int passes = window->displayCount();
  root->setNeedsDisplayInRect(NSMakeRect(10, 20, 30, 40));
  root->setNeedsDisplayInRect(NSMakeRect(20, 30, 30, 10));
  NSRunLoop::mainRunLoop()->runOnce();
  NSRunLoop::mainRunLoop()->runOnce();
  ASSERT_EQ(root->drawn.size(), 1u);
  const NSRect r = root->drawn[0];
  EXPECT_EQ(r.origin.x, 10);
  EXPECT_EQ(r.origin.y, 20);
  EXPECT_EQ(r.size.width, 40);
  EXPECT_EQ(r.size.height, 40);
  EXPECT_TRUE(child->drawn.empty());  // does not touch the area
  EXPECT_EQ(window->displayCount(), passes + 1);
}

// The view sits at the top-left of root, so (10,80) hits it. It removes itself during its own
// mouseDown, and the later mouseUp still goes through. Afterwards root is left with only the
// child.
TEST_F(WindowTest, RemovingAViewDuringItsOwnEventIsSafe) {
  struct SelfRemover : NSView {
    using NSView::NSView;
    void mouseDown(NSEvent*) override { removeFromSuperview(); }
  };
  auto* v = new SelfRemover(NSMakeRect(0, 50, 50, 50));
  root->addSubview(v);
  // After this, only the superview keeps the view alive, so removal can free it during the event.
  v->release();  // the superview holds the only reference
  window->postMouse(NSLeftMouseDown, NSMakePoint(10, 80));
  window->postMouse(NSLeftMouseUp, NSMakePoint(10, 80));
  EXPECT_EQ(root->subviews().size(), 1u);
}

// ---- text fields ----
struct EndCounter : NSTextFieldDelegate {
  // stringValue at each end-of-editing notice, in order.
  std::vector<std::string> texts;
  void controlTextDidEndEditing(NSObject* f) override {
    texts.push_back(static_cast<NSTextField*>(f)->stringValue());
  }
};

// Focus selects "1", so "2" replaces it. The typed keys then give "2.5", two backspaces give "2",
// then "25", and Return ends editing once. Refocusing selects "25" and "x" replaces it. The click
// at (100,80) lands on root, outside the field (x 10–90), takes focus and ends editing with "x".
TEST_F(WindowTest, TextFieldsEndEditingOnceOnReturnOrFocusLoss) {
  EndCounter d;
  auto* field = new NSTextField(NSMakeRect(10, 10, 80, 20));
  field->setStringValue("1");
  field->setDelegate(&d);
  root->addSubview(field);
  window->makeFirstResponder(field);
  // Taking the focus selects the whole text: the first key replaces it.
  window->typeText("2.5\b\b5\n");
  EXPECT_EQ(d.texts, std::vector<std::string>{"25"});
  window->makeFirstResponder(root);  // already ended: no second notice
  EXPECT_EQ(d.texts.size(), 1u);
  window->makeFirstResponder(field);
  window->typeText("x");
  window->postMouse(NSLeftMouseDown, NSMakePoint(100, 80));  // click elsewhere takes the focus
  EXPECT_EQ(d.texts, (std::vector<std::string>{"25", "x"}));
  field->removeFromSuperview();
  field->release();
}

// Starting at "on" (index 1), Down reaches "auto". The second Down stays there, because the list
// does not wrap past the last item. Up returns to index 1.
TEST_F(WindowTest, ComboBoxStepsThroughItsItems) {
  auto* combo = new NSComboBox(NSMakeRect(10, 10, 80, 20));
  for (const char* s : {"off", "on", "auto"}) combo->addItemWithObjectValue(s);
  combo->selectItemAtIndex(1);
  root->addSubview(combo);
  window->makeFirstResponder(combo);
  // Arrow keys are matched by key code, so no characters are given.
  window->postKey(kVK_DownArrow, "");
  window->postKey(kVK_DownArrow, "");
  EXPECT_EQ(combo->stringValue(), "auto");
  window->postKey(kVK_UpArrow, "");
  EXPECT_EQ(combo->indexOfSelectedItem(), 1);
  combo->removeFromSuperview();
  combo->release();
}

// ---- text ----
TEST(TextDrawing, ArialResolvesAndDrawsInsideItsBoxWithOrWithoutAntialiasing) {
  // The name must resolve to a font file on disk; file() gives its path.
  NSRef<NSFont> font = NSRef<NSFont>::adopt(NSFont::fontWithName("Arial", 14));
  ASSERT_TRUE(font);
  EXPECT_FALSE(font->file().empty());
  NSRef<NSTextAttributes> at = NSRef<NSTextAttributes>::adopt(new NSTextAttributes);
  at->setFont(font.get());
  at->setForegroundColor(NSColor{0, 0, 0, 1});
  struct Ink {
    // left and right start past the canvas edges so the first ink pixel sets both. levels counts
    // distinct non-white values, and outside counts ink outside the text box.
    int left = 1000, right = -1, levels = 0, outside = 0;
  };
  auto draw = [&](bool aa, NSTextAlignment align) {
    // White 120x40 canvas; a row is 120 pixels x 4 bytes = 480 bytes.
    std::vector<uint32_t> px(120 * 40, 0xFFFFFFFFu);
    CGContextRef cg = CGBitmapContextCreate(px.data(), 120, 40, 8, 480, nullptr,
                                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // After the flip, rect (10,10,100,20) covers memory rows 10–29 and columns 10–109, which is
    // the region the outside check uses.
    CGContextTranslateCTM(cg, 0, 40);
    CGContextScaleCTM(cg, 1, -1);  // top-down, like the editor's back buffer
    NSRef<NSGraphicsContext> ctx = NSRef<NSGraphicsContext>::adopt(
        NSGraphicsContext::graphicsContextWithGraphicsPort(cg, true));
    ctx->setShouldAntialias(aa);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(ctx.get());
    at->setAlignment(align);
    NSStringDrawWithRect("Gain 1.5", NSMakeRect(10, 10, 100, 20), NSStringDrawingUsesLineFragmentOrigin, at.get());
    NSGraphicsContext::restoreGraphicsState();
    Ink ink;
    std::set<uint32_t> values;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x) {
        const uint32_t p = px[size_t(y) * 120 + size_t(x)];
        if (p == 0xFFFFFFFFu) continue;
        values.insert(p);
        if (x < 10 || x >= 110 || y < 10 || y >= 30) ++ink.outside;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    ink.levels = int(values.size());
    CGContextRelease(cg);
    return ink;
  };
  const Ink aaLeft = draw(true, NSLeftTextAlignment);
  const Ink monoLeft = draw(false, NSLeftTextAlignment);
  const Ink aaRight = draw(true, NSRightTextAlignment);
  const Ink aaCentre = draw(true, NSCenterTextAlignment);
  EXPECT_EQ(aaLeft.outside, 0);
  // Antialiased edges give several grey levels. Without antialiasing, the only non-white value is
  // the black foreground.
  EXPECT_GT(aaLeft.levels, 3);   // grey edges
  EXPECT_EQ(monoLeft.levels, 1);  // one-bit glyphs: black only
  EXPECT_LE(aaLeft.left, 12);
  EXPECT_GE(aaRight.right, 107);
  // Centred text leaves gaps from column 10 and to column 109 (the box's last column) that differ
  // by at most 2 pixels.
  const int leftGap = aaCentre.left - 10, rightGap = 109 - aaCentre.right;
  EXPECT_LE(std::abs(leftGap - rightGap), 2);
  EXPECT_EQ(NSStringWidth("", at.get()), 0);
  EXPECT_GT(NSStringWidth("Gain", at.get()), 20);
}

// ---- scripted responder ----
using ResponderTest = ManualClock;

// The queued button 0 gives the first return, and the unscripted second alert falls back to
// Cancel. Queued panel paths are used in order: "a.txt" uses up an answer but is refused by the
// allowed type, the matching path is accepted, and the save panel appends the allowed extension to
// "/tmp/out".
TEST_F(ResponderTest, QueuedAnswersThenSafeDefaults) {
  ScriptedResponder& r = NSApplication::scriptedResponder();
  r.pushAlertButton(0);
  auto ask = [] {
    NSRef<NSAlert> a = NSRef<NSAlert>::adopt(new NSAlert);
    a->setMessageText("Delete preset?");
    a->addButtonWithTitle("OK");
    a->addButtonWithTitle("Cancel");
    return a->runModal();
  };
  EXPECT_EQ(ask(), NSAlertFirstButtonReturn);
  EXPECT_EQ(ask(), NSAlertSecondButtonReturn);  // unscripted: Cancel

  r.pushPanelPath("/tmp/Pr\xC3\xA9sets/a.txt");
  r.pushPanelPath("/tmp/Pr\xC3\xA9sets/a.kzms1xl");
  r.pushPanelPath("/tmp/out");
  NSRef<NSOpenPanel> open = NSRef<NSOpenPanel>::adopt(NSOpenPanel::openPanel());
  open->setAllowedFileTypes({"kzms1xl"});
  EXPECT_EQ(open->runModal(), NSModalResponseCancel);  // not an allowed type
  EXPECT_EQ(open->runModal(), NSModalResponseOK);
  EXPECT_EQ(open->path(), "/tmp/Pr\xC3\xA9sets/a.kzms1xl");
  NSRef<NSSavePanel> save = NSRef<NSSavePanel>::adopt(NSSavePanel::savePanel());
  save->setAllowedFileTypes({"kzms1xl"});
  EXPECT_EQ(save->runModal(), NSModalResponseOK);
  EXPECT_EQ(save->path(), "/tmp/out.kzms1xl");
  EXPECT_EQ(save->runModal(), NSModalResponseCancel);  // unscripted

  // The queued false answers openURL; openFile, unscripted, succeeds.
  r.pushURLResult(false);
  NSRef<NSURL> u = NSRef<NSURL>::adopt(NSURL::URLWithString("https://example.org/x"));
  EXPECT_FALSE(NSWorkspace::sharedWorkspace()->openURL(u.get()));
  EXPECT_TRUE(NSWorkspace::sharedWorkspace()->openFile("/tmp/a b.pdf"));

  auto reqs = r.requests();
  // Eight requests in order: two alerts (0–1), two open panels (2–3), two save panels (4–5),
  // openURL (6) and openFile (7), the last recorded as a file URL with the space percent-encoded.
  ASSERT_EQ(reqs.size(), 8u);
  EXPECT_EQ(reqs[0].message, "Delete preset?");
  EXPECT_EQ(reqs[2].kind, ModalRequest::kOpenPanel);
  EXPECT_EQ(reqs[4].kind, ModalRequest::kSavePanel);
  EXPECT_EQ(reqs[7].url, "file:///tmp/a%20b.pdf");
  EXPECT_TRUE(reqs[0].onMainThread);
}

// With waiting on, an unscripted question blocks its thread until an answer is pushed instead of
// taking the default. Meanwhile the main loop keeps firing a 0.01 s timer: 10 ticks in 0.1 s.
TEST_F(ResponderTest, AWorkerBlocksInItsAlertWhileTheMainLoopRunsOn) {
  ScriptedResponder& r = NSApplication::scriptedResponder();
  r.setWaitForAnswers(true);
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    NSRef<NSAlert> a = NSRef<NSAlert>::adopt(new NSAlert);
    a->setMessageText("Overwrite?");
    a->addButtonWithTitle("OK");
    a->addButtonWithTitle("Cancel");
    answer = a->runModal();
  });
  // Ensures the worker's alert is already waiting before the main loop runs.
  ASSERT_TRUE(r.waitForRequests(1, kztest::kHangSeconds));
  int ticks = 0;
  NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(0.01, nullptr, [&](NSTimer*) { ++ticks; }, true);
  NSRunLoop::mainRunLoop()->runForSeconds(0.1);
  t->invalidate();
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(answer.load(), -1);  // still waiting for its answer
  r.pushAlertButton(0);
  worker.join();
  EXPECT_EQ(answer.load(), NSAlertFirstButtonReturn);
  // Zero timeouts shows the worker's wait ended with the pushed answer.
  EXPECT_EQ(r.waitsTimedOut(), 0u);
  EXPECT_FALSE(r.requests()[0].onMainThread);
  r.reset();
}

// ---- URLs and classes ----
// ---- terminal responder ----
ModalRequest PanelRequest(ModalRequest::Kind kind, const std::string& folder) {
  ModalRequest r;
  r.kind = kind;
  r.title = "Save Preset As...";
  r.directory = folder;
  r.onMainThread = true;
  return r;
}

// A relative answer names a file in the folder the question shows; an
// absolute one stands; an empty one cancels.
TEST(TerminalResponder, RelativeAnswersAreTakenInTheFolderShown) {
  struct Case {
    ModalRequest::Kind kind;
    const char* folder;
    const char* typed;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {ModalRequest::kSavePanel, "/u/presets/", "UserA", true, "/u/presets/UserA"},
      {ModalRequest::kSavePanel, "/u/presets", "Live/Vocal", true, "/u/presets/Live/Vocal"},
      {ModalRequest::kSavePanel, "/u/presets/", "/elsewhere/B", true, "/elsewhere/B"},
      {ModalRequest::kOpenPanel, "/u/presets/", "C.kzms1xl", true, "/u/presets/C.kzms1xl"},
      {ModalRequest::kFolderPanel, "", "rel", true, "rel"},  // no folder shown: as typed
      {ModalRequest::kSavePanel, "/u/presets/", "", false, ""},
  };
  // All six answers, one line per case, are written to the pipe before any question is asked;
  // TerminalResponder reads them in order from the read end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string typed;
  for (const Case& c : cases) typed += std::string(c.typed) + "\n";
  ASSERT_EQ(write(fds[1], typed.data(), typed.size()), ssize_t(typed.size()));
  TerminalResponder terminal(fds[0]);
  for (const Case& c : cases) {
    const ModalAnswer a = terminal.answer(PanelRequest(c.kind, c.folder));
    EXPECT_EQ(a.ok, c.ok) << c.typed;
    // Paths are only compared for accepted answers; the empty line cancels.
    if (c.ok) {
      EXPECT_EQ(a.path, c.path) << c.typed;
    }
  }
  close(fds[0]);
  close(fds[1]);
}

// Standard error read as it comes (the terminal responder asks there).
class CapturedErrors {
 public:
  // Flushing first keeps earlier buffered output on the real standard error. The original
  // descriptor 2 is saved, then pointed at the pipe; if pipe fails, standard error is left as it
  // was.
  CapturedErrors() {
    std::fflush(stderr);
    mSaved = dup(STDERR_FILENO);
    if (pipe(mPipe) == 0) dup2(mPipe[1], STDERR_FILENO);
  }
  // After descriptor 2 is restored and the pipe's write end closed, Read drains what is left.
  ~CapturedErrors() {
    std::fflush(stderr);
    dup2(mSaved, STDERR_FILENO);
    close(mSaved);
    close(mPipe[1]);
    Read();
    close(mPipe[0]);
    // What was said goes on to the real standard error.
    if (!mText.empty()) std::fwrite(mText.data(), 1, mText.size(), stderr);
  }
  // Waits until standard error has said `text`.
  bool WaitFor(const std::string& text) {
    // WaitFor polls until the text appears or WaitUntil gives up, and returns that result.
    return kztest::WaitUntil([&] {
      Read();
      return mText.find(text) != std::string::npos;
    });
  }

 private:
  void Read() {
    // A zero poll timeout keeps Read from blocking: it stops as soon as the pipe has nothing
    // ready.
    pollfd p{mPipe[0], POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(mPipe[0], buf, sizeof buf);
      if (n <= 0) break;
      mText.append(buf, size_t(n));
    }
  }
  // mSaved holds the original standard error; mPipe holds the read and write ends, -1 until pipe
  // succeeds.
  int mSaved = -1, mPipe[2] = {-1, -1};
  std::string mText;
};

// While the main thread waits for a person's answer, or for a worker's
// question to be answered first, its timers still fire and its windows are
// still drawn; queued tasks wait for the answer.
TEST(TerminalResponder, TheMainLoopGoesOnWhileAQuestionWaits) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalResponder terminal(fds[0]);
  std::atomic<int> ticks{0};
  // Stays true only if every tick fired in the modal panel mode, which is the mode the main loop
  // uses while answer waits.
  std::atomic<bool> modalTicks{true};
  NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(1.0 / 30, nullptr, [&](NSTimer*) {
    ++ticks;
    if (std::strcmp(NSRunLoop::mainRunLoop()->currentMode(), NSModalPanelRunLoopMode) != 0) modalTicks = false;
  }, true);
  bool taskRan = false;
  // Queued before the question; it must not run during the wait and runs on the next ordinary
  // pass.
  NSRunLoop::mainRunLoop()->performBlock([&] { taskRan = true; });
  ModalAnswer a;
  std::atomic<bool> hung{false};
  {
    // Captures standard error so the test can see when the worker's question is printed.
    CapturedErrors said;
    std::thread worker([&] {
      ModalRequest q;
      q.message = "Worker first?";
      q.buttons = {"OK", "Cancel"};
      // The worker's line, "UserA", names no button, so it gets its default of 1.
      EXPECT_EQ(terminal.answer(q).button, 1);
    });
    // The worker's question is on the terminal: the main thread's waits
    // for it to be answered first.
    if (!said.WaitFor("Worker first?")) hung = true;
    // Its wait for 12 ticks can only end if timers keep firing while the main thread sits inside
    // answer(). The first line then goes to the worker, whose question came first, and the second
    // to the panel.
    std::thread person([&] {
      // A person takes a while: 12 frames, as in 0.4 s.
      if (!kztest::WaitUntil([&] { return ticks >= 12; })) hung = true;
      // The same line twice: no button for the worker (its default,
      // Cancel), a file name for the panel.
      const char lines[] = "UserA\nUserA\n";
      EXPECT_EQ(write(fds[1], lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
    });
    a = terminal.answer(PanelRequest(ModalRequest::kSavePanel, "/u/presets/"));
    person.join();
    worker.join();
  }
  // hung is set by any WaitFor or WaitUntil that ran out of time.
  EXPECT_FALSE(hung.load()) << "a wait ran past " << kztest::kHangSeconds << " s";
  EXPECT_EQ(a.path, "/u/presets/UserA");
  EXPECT_GE(ticks.load(), 12);
  EXPECT_TRUE(modalTicks.load());
  EXPECT_FALSE(taskRan);
  // An ordinary pass outside the modal wait runs the queued task.
  NSRunLoop::mainRunLoop()->runOnce();
  EXPECT_TRUE(taskRan);
  t->invalidate();
  NSRunLoop::mainRunLoop()->runOnce();
  close(fds[0]);
  close(fds[1]);
}

// Each string is refused: empty, no scheme, a scheme starting with a digit, an unencoded space,
// and a scheme with nothing after it.
TEST(URLs, StringsNeedASchemeAndPathsAreEncodedAsUtf8) {
  for (const char* bad : {"", "www.example.org", "1http://x", "http://a b", "http:"})
    EXPECT_EQ(NSURL::URLWithString(bad), nullptr) << bad;
  NSRef<NSURL> f = NSRef<NSURL>::adopt(NSURL::fileURLWithPath("/tmp/Pr\xC3\xA9sets/x y.txt"));
  // fileURLWithPath percent-encodes each UTF-8 byte and the space; URLWithString decodes them back
  // to the same path.
  EXPECT_EQ(f->absoluteString(), "file:///tmp/Pr%C3%A9sets/x%20y.txt");
  NSRef<NSURL> back = NSRef<NSURL>::adopt(NSURL::URLWithString(f->absoluteString()));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isFileURL());
  EXPECT_EQ(back->path(), "/tmp/Pr\xC3\xA9sets/x y.txt");
  EXPECT_EQ(NSURL::fileURLWithPath(""), nullptr);
}

// While reg lives, "Test_View" is taken: a second registration under that name reports failure,
// and the first factory stays in force. When both registrars leave scope, the name is gone.
TEST(ClassRegistry, ARegistrationLivesAsLongAsItsRegistrar) {
  struct Named : NSObject {
    std::string description() const override { return "Named"; }
  };
  {
    NSClassRegistration reg("Test_View", [] { return new Named; });
    EXPECT_TRUE(reg.registered());
    NSClassRegistration dup("Test_View", [] { return new NSObject; });
    EXPECT_FALSE(dup.registered());
    // Built by reg's factory, so the description is "Named"; the caller releases it.
    NSObject* o = NSCreateObjectOfClass("Test_View");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->description(), "Named");
    o->release();
  }
  EXPECT_FALSE(NSClassExists("Test_View"));
  EXPECT_EQ(NSCreateObjectOfClass("Test_View"), nullptr);
}

}  // namespace
