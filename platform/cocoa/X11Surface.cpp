// The X11 back end: a real window showing the framebuffer, with mouse,
// wheel and keys turned into the window's events.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cocoa/WindowSurface.h"

namespace kzx11 {
namespace {

class Surface;

struct Connection {
  // The mutex is recursive because CreateSurface holds it while the new surface's updateOrigin
  // reaches ScreenSize and Open, and both of those lock it again.
  std::recursive_mutex mutex;
  Display* dpy = nullptr;
  // Open interns this atom once. Each window lists it in its WM protocols, so a click on the close
  // button arrives as a ClientMessage carrying it rather than the window simply being destroyed.
  Atom wmDelete = 0;
  // This holds the run loop source id for the display's file descriptor, and 0 means none is
  // registered. CreateSurface adds the source with the first surface, and ConnectionGone removes
  // it.
  int source = 0;
  // The list holds pointers it does not own. CreateSurface appends each ListedSurface, and the
  // ListedSurface destructor removes it, so Find never sees a destroyed surface.
  std::vector<Surface*> surfaces;
  // This is set and cleared by left Super key presses and releases in Dispatch, for every window
  // alike. Flags adds the left-command bit from it, because the X modifier state does not tell the
  // two Super keys apart.
  bool leftSuper = false;
  // The server closed the connection (our client killed from outside).
  std::atomic<bool> lost{false};
};

// The Connection is created on first use and never deleted, so surfaces and handlers that run
// while the program exits still find it valid.
Connection& Conn() {
  static Connection* c = new Connection;
  return *c;
}

void ConnectionGone();

// Open connects once and then returns the cached display. It returns null after a lost connection,
// when DISPLAY is unset or empty, or when XOpenDisplay fails; a failed open leaves dpy null, so
// the next call tries again.
Display* Open() {
  Connection& c = Conn();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  if (c.lost) return nullptr;
  if (c.dpy) return c.dpy;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  c.dpy = XOpenDisplay(name);
  if (c.dpy) {
    c.wmDelete = XInternAtom(c.dpy, "WM_DELETE_WINDOW", False);
    // Another client may destroy our window at any time; requests already on
    // their way to it then fail, which is no reason to end the program.
    static XErrorHandler previous = XSetErrorHandler([](Display* d, XErrorEvent* e) -> int {
      // Errors other than these two go to the handler that was installed before. That handler is
      // kept in a function-static so the captureless lambda can reach it.
      if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
      return previous ? previous(d, e) : 0;
    });
    // A lost connection (xkill, the server gone) would make Xlib end the
    // program on the spot; instead the windows close and the program says so.
    XSetIOErrorHandler([](Display*) -> int { return 0; });
    // This exit handler runs where Xlib would otherwise end the process. ConnectionGone only sets
    // the flag and queues the closing work, so control returns to Xlib quickly.
    XSetIOErrorExitHandler(c.dpy, [](Display*, void*) { ConnectionGone(); }, nullptr);
  }
  return c.dpy;
}

// MaskShift returns the position of the lowest set bit, for example 8 for 0xff00 and 11 for
// 0xf800. A zero mask gives 0.
int MaskShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}
// MaskBits counts the set bits, for example 8 for 0xff00 and 6 for 0x07e0.
int MaskBits(unsigned long mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += int(mask & 1);
  return n;
}

// Flags maps X modifier state to NS flags: Shift to Shift, Control to Control, Mod1 to Alternate,
// and Mod4 to Command.
unsigned long Flags(unsigned int state) {
  unsigned long f = 0;
  if (state & ShiftMask) f |= NSShiftKeyMask;
  if (state & ControlMask) f |= NSControlKeyMask;
  if (state & Mod1Mask) f |= NSAlternateKeyMask;
  if (state & Mod4Mask) f |= NSCommandKeyMask;
  if (Conn().leftSuper) f |= NSCommandKeyMask | NSDeviceLeftCommandKeyMask;
  return f;
}

void PumpEvents();

class Surface : public WindowSurface {
 public:
  // The constructor creates a window whose minimum and maximum size hints are both w×h, so it
  // cannot be resized. It registers the close protocol, selects the events Dispatch handles, and
  // backs an XImage with zeroed memory. It then blocks until the window is mapped, or for 30
  // seconds at most.
  Surface(NSWindow* window, Display* dpy, int w, int h, const std::string& title)
      : mWindow(window), mDpy(dpy), mW(w), mH(h) {
    const int screen = DefaultScreen(dpy);
    mVisual = DefaultVisual(dpy, screen);
    mDepth = DefaultDepth(dpy, screen);
    mWin = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 0, 0, unsigned(w), unsigned(h), 0,
                               BlackPixel(dpy, screen), BlackPixel(dpy, screen));
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    XSetWMNormalHints(dpy, mWin, &hints);
    XStoreName(dpy, mWin, title.c_str());
    Atom del = Conn().wmDelete;
    XSetWMProtocols(dpy, mWin, &del, 1);
    XSelectInput(dpy, mWin,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    mGC = XCreateGC(dpy, mWin, 0, nullptr);
    // The image is created without data, and bytes_per_line 0 lets Xlib compute the row stride.
    // The pixel memory is attached on the next line, sized from that stride.
    mImage = XCreateImage(dpy, mVisual, unsigned(mDepth), ZPixmap, 0, nullptr, unsigned(w),
                          unsigned(h), 32, 0);
    if (mImage)
      mImage->data = static_cast<char*>(std::calloc(size_t(mImage->bytes_per_line), size_t(h)));
    XMapWindow(dpy, mWin);
    XFlush(dpy);
    // Wait until the server says the window is on the screen, so the first
    // present is not lost, however busy the machine. The guard is for a
    // window manager that never maps it: its expose repaints it then.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    XEvent ev;
    // XCheckTypedWindowEvent removes only the MapNotify for this window. Every other event stays
    // queued for PumpEvents, including the Expose that follows the map.
    while (!XCheckTypedWindowEvent(dpy, mWin, MapNotify, &ev)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      // poll wakes when the connection has data and waits at most one second each time. The loop
      // recomputes the time left before every wait.
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left, 1000)));
    }
  }

  ~Surface() override {
    if (mImage) XDestroyImage(mImage);  // frees the pixel memory too
    // After a lost connection Xlib sends nothing more, but the GC's own
    // memory is still ours to free.
    XFreeGC(mDpy, mGC);
    // The GC and image were freed first because their client-side memory needs freeing even after
    // the connection is lost.
    if (Conn().lost) return;  // the server has freed everything of ours
    // mGone means a DestroyNotify already reported the window destroyed, so it is not destroyed a
    // second time.
    if (!mGone) XDestroyWindow(mDpy, mWin);
    XFlush(mDpy);
  }

  Window id() const { return mWin; }
  // The window was destroyed by someone else: nothing more is sent to it.
  void markGone() { mGone = true; }
  bool gone() const { return mGone; }
  unsigned long nativeId() const override { return mWin; }
  NSWindow* window() const { return mWindow; }

  // present copies the rectangle [x0,x1)×[y0,y1) of a w×h ARGB buffer into the XImage and uploads
  // only that rectangle. A size that differs from the surface's, or an empty rectangle, does
  // nothing.
  void present(const uint32_t* px, int w, int h, int x0, int y0, int x1, int y1) override {
    if (mGone || Conn().lost || !mImage || w != mW || h != mH || x1 <= x0 || y1 <= y0) return;
    // The direct path applies when the visual's pixel layout already matches the 0xAARRGGBB words
    // in memory. Rows are then memcpy'd, so 0x00336699 is stored unchanged; any other visual goes
    // through ToVisual one pixel at a time.
    const bool direct = mImage->bits_per_pixel == 32 && mVisual->red_mask == 0xff0000 &&
                        mVisual->green_mask == 0xff00 && mVisual->blue_mask == 0xff &&
                        mImage->byte_order == LSBFirst;
    for (int y = y0; y < y1; ++y) {
      const uint32_t* src = px + size_t(y) * size_t(w);
      if (direct) {
        // The destination is the image row start plus x0*4 bytes. For example, with x0 = 10 the
        // copy starts 40 bytes into the row.
        std::memcpy(mImage->data + size_t(y) * size_t(mImage->bytes_per_line) + size_t(x0) * 4,
                    src + x0, size_t(x1 - x0) * 4);
        continue;
      }
      for (int x = x0; x < x1; ++x) XPutPixel(mImage, x, y, ToVisual(src[x]));
    }
    // The same sub-rectangle is taken from the image and drawn at the same window coordinates.
    XPutImage(mDpy, mWin, mGC, mImage, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
    XFlush(mDpy);
  }

  // readPixels runs XSync first so that earlier drawing has reached the server before the read.
  // Each pixel is converted by FromVisual into opaque ARGB. It returns false if the window is gone
  // or XGetImage fails.
  bool readPixels(std::vector<uint32_t>& out) override {
    std::lock_guard<std::recursive_mutex> g(Conn().mutex);
    if (mGone) return false;
    XSync(mDpy, False);
    XImage* img = XGetImage(mDpy, mWin, 0, 0, unsigned(mW), unsigned(mH), AllPlanes, ZPixmap);
    if (!img) return false;
    out.assign(size_t(mW) * size_t(mH), 0);
    for (int y = 0; y < mH; ++y)
      for (int x = 0; x < mW; ++x) out[size_t(y) * size_t(mW) + size_t(x)] = FromVisual(XGetPixel(img, x, y));
    XDestroyImage(img);
    return true;
  }

  void setTitle(const std::string& title) override {
    if (mGone) return;
    XStoreName(mDpy, mWin, title.c_str());
    XFlush(mDpy);
  }

  // repaintAll redraws the whole window from the NSWindow's own pixel buffer. Dispatch calls it on
  // Expose.
  void repaintAll() {
    if (mWindow) present(mWindow->pixels(), mW, mH, 0, 0, mW, mH);
  }

  // updateOrigin converts the window's top-left corner in root coordinates to a bottom-left
  // origin. For example, screen height 1080, ry 100 and mH 300 give y = 1080 - 400 = 680.
  void updateOrigin() {
    int rx = 0, ry = 0, sw = 0, sh = 0;
    Window child;
    if (XTranslateCoordinates(mDpy, mWin, DefaultRootWindow(mDpy), 0, 0, &rx, &ry, &child) &&
        ScreenSize(sw, sh))
      mWindow->setFrameOrigin(NSPoint{double(rx), double(sh - (ry + mH))});
  }

  // location flips y against the surface height. In a window 300 high, X point (10, 20) becomes
  // (10, 280).
  NSPoint location(int x, int y) const { return NSPoint{double(x), double(mH - y)}; }

 private:
  // ToVisual keeps the top `bits` bits of each 8-bit channel and shifts them into the mask's
  // position. For red mask 0xf800 (5 bits, shift 11), the value 0xff becomes 0x1f<<11 = 0xf800.
  unsigned long ToVisual(uint32_t p) const {
    auto chan = [](uint32_t v, unsigned long mask) {
      const int bits = MaskBits(mask);
      return (static_cast<unsigned long>(v >> (8 - std::min(8, bits))) << MaskShift(mask)) & mask;
    };
    return chan((p >> 16) & 0xff, mVisual->red_mask) | chan((p >> 8) & 0xff, mVisual->green_mask) |
           chan(p & 0xff, mVisual->blue_mask);
  }
  // FromVisual extracts each channel. Channels of 8 or more bits keep their top 8 bits; narrower
  // channels are scaled to 0..255, so a 5-bit 31 gives 255 and 16 gives 16*255/31 = 131. A zero
  // mask yields 0, and alpha is always 0xFF.
  uint32_t FromVisual(unsigned long v) const {
    auto chan = [](unsigned long v, unsigned long mask) -> uint32_t {
      const int bits = MaskBits(mask);
      if (!bits) return 0;
      const uint32_t raw = uint32_t((v & mask) >> MaskShift(mask));
      return bits >= 8 ? raw >> (bits - 8) : raw * 255u / ((1u << bits) - 1u);
    };
    return 0xFF000000u | chan(v, mVisual->red_mask) << 16 | chan(v, mVisual->green_mask) << 8 |
           chan(v, mVisual->blue_mask);
  }

  NSWindow* mWindow;
  Display* mDpy;
  int mW, mH;
  Visual* mVisual = nullptr;
  int mDepth = 24;
  Window mWin = 0;
  bool mGone = false;
  GC mGC = nullptr;
  XImage* mImage = nullptr;
};

// Find searches linearly and returns null for any window not created by CreateSurface.
Surface* Find(Window w) {
  for (Surface* s : Conn().surfaces)
    if (s->id() == w) return s;
  return nullptr;
}

void Dispatch(XEvent& ev) {
  Connection& c = Conn();
  Surface* s = Find(ev.xany.window);
  if (ev.type == KeyPress || ev.type == KeyRelease) {
    // Left Super is tracked before the Find check, so key events for windows not in the list still
    // update it.
    const KeySym sym = XLookupKeysym(&ev.xkey, 0);
    if (sym == XK_Super_L) c.leftSuper = ev.type == KeyPress;
  }
  if (!s) return;
  NSWindow* w = s->window();
  switch (ev.type) {
    case Expose:
      // Only the last event of an expose run (count 0) repaints, so a burst of exposes causes one
      // full repaint.
      if (ev.xexpose.count == 0) s->repaintAll();
      break;
    case ConfigureNotify:
      s->updateOrigin();
      break;
    case ClientMessage:
      // A close request goes to the NSWindow, which decides what to do. The X window is left alone
      // here.
      if (static_cast<Atom>(ev.xclient.data.l[0]) == c.wmDelete) w->surfaceClosed();
      break;
    case DestroyNotify:
      if (ev.xdestroywindow.window == s->id()) {
        // The surface is marked gone before the window is told, so the destructor and later calls
        // stop sending requests to the dead window.
        s->markGone();
        w->surfaceClosed();
      }
      break;
    case ButtonPress: {
      const NSPoint p = s->location(ev.xbutton.x, ev.xbutton.y);
      const unsigned long f = Flags(ev.xbutton.state);
      // Button 1 maps to left and button 3 to right. Buttons 4 and 5 become scrolls of +1 and -1,
      // and button 2 is ignored.
      if (ev.xbutton.button == Button1) w->postMouse(NSLeftMouseDown, p, f);
      if (ev.xbutton.button == Button3) w->postMouse(NSRightMouseDown, p, f);
      if (ev.xbutton.button == Button4) w->postScroll(p, 1.0, f);
      if (ev.xbutton.button == Button5) w->postScroll(p, -1.0, f);
      break;
    }
    case ButtonRelease: {
      const NSPoint p = s->location(ev.xbutton.x, ev.xbutton.y);
      const unsigned long f = Flags(ev.xbutton.state);
      if (ev.xbutton.button == Button1) w->postMouse(NSLeftMouseUp, p, f);
      // Wheel buttons produce no release events here, only their press.
      if (ev.xbutton.button == Button3) w->postMouse(NSRightMouseUp, p, f);
      break;
    }
    case MotionNotify: {
      const NSPoint p = s->location(ev.xmotion.x, ev.xmotion.y);
      const unsigned long f = Flags(ev.xmotion.state);
      // A drag is reported when a button is held, with the left button taking precedence if both
      // are held.
      if (ev.xmotion.state & Button1Mask)
        w->postMouse(NSLeftMouseDragged, p, f);
      else if (ev.xmotion.state & Button3Mask)
        w->postMouse(NSRightMouseDragged, p, f);
      else
        w->postMouse(NSMouseMoved, p, f);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      char buf[32] = {0};
      KeySym sym = 0;
      // One byte of the buffer is kept back so the text stays zero-terminated. A zero or negative
      // count gives empty chars.
      const int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
      std::string chars(buf, size_t(n > 0 ? n : 0));
      unsigned short code = kVK_Other;
      // Only these keysyms get their own key code. Return and keypad Enter send "\r", and
      // BackSpace and Delete both become kVK_Delete with the DEL character. Every other key is
      // kVK_Other with the text XLookupString produced.
      switch (sym) {
        case XK_Return: code = kVK_Return; chars = "\r"; break;
        case XK_KP_Enter: code = kVK_ANSI_KeypadEnter; chars = "\r"; break;
        case XK_Tab: code = kVK_Tab; break;
        case XK_BackSpace:
        case XK_Delete: code = kVK_Delete; chars = "\x7f"; break;
        case XK_Escape: code = kVK_Escape; break;
        case XK_Up: code = kVK_UpArrow; break;
        case XK_Down: code = kVK_DownArrow; break;
        default: break;
      }
      NSEvent e = NSEvent::keyEvent(ev.type == KeyPress ? NSKeyDown : NSKeyUp, code, chars,
                                    Flags(ev.xkey.state), w);
      w->sendEvent(&e);
      break;
    }
    default:
      break;
  }
}

// While a modal loop runs (a tracked menu, a panel waiting for its answer)
// the windows are still exposed, moved and redrawn, but take no input, and
// a close waits until the modal loop is over. Events for windows that are
// not ours (a menu's) stay queued for their own loop.
Bool ModalEvent(Display*, XEvent* ev, XPointer) {
  // ModalEvent is the predicate for XCheckIfEvent. Unknown windows and close or destroy events are
  // never taken, so they wait in the queue.
  if (!Find(ev->xany.window)) return False;
  return ev->type != ClientMessage && ev->type != DestroyNotify;
}

bool IsInput(int type) {
  return type == ButtonPress || type == ButtonRelease || type == MotionNotify || type == KeyPress ||
         type == KeyRelease;
}

// PumpEvents drains the queue without blocking. The lock is held only while an event is taken and
// is released before Dispatch, so handlers can call back into these functions. Modal mode is
// decided once per call, from whether the main run loop is in a mode other than the default.
void PumpEvents() {
  Connection& c = Conn();
  const bool modal = std::strcmp(NSRunLoop::mainRunLoop()->currentMode(), NSDefaultRunLoopMode) != 0;
  for (;;) {
    XEvent ev;
    {
      std::lock_guard<std::recursive_mutex> g(c.mutex);
      if (!c.dpy || c.lost) return;
      if (modal) {
        if (!XCheckIfEvent(c.dpy, &ev, ModalEvent, nullptr)) return;
      } else {
        // Checking XPending first keeps XNextEvent from blocking the run loop.
        if (!XPending(c.dpy)) return;
        XNextEvent(c.dpy, &ev);
      }
    }
    // Input already taken off the queue in modal mode is dropped, not deferred.
    if (modal && IsInput(ev.type)) continue;
    Dispatch(ev);
  }
}

// Removes its surface from the connection's list on destruction.
class ListedSurface : public Surface {
 public:
  using Surface::Surface;
  // This destructor runs before Surface's, so the surface leaves the list before its X resources
  // are freed.
  ~ListedSurface() override {
    Connection& c = Conn();
    std::lock_guard<std::recursive_mutex> g(c.mutex);
    c.surfaces.erase(std::remove(c.surfaces.begin(), c.surfaces.end(), this), c.surfaces.end());
  }
};

// Called inside Xlib, on whichever thread met the loss: the windows hear of
// it from the main run loop.
void ConnectionGone() {
  Connection& c = Conn();
  // exchange lets only the first report of the loss queue the closing work; every later call
  // returns at once.
  if (c.lost.exchange(true)) return;
  NSRunLoop::mainRunLoop()->performBlock([] {
    Connection& c = Conn();
    {
      std::lock_guard<std::recursive_mutex> g(c.mutex);
      // Removing the source stops the dead descriptor from waking the run loop.
      if (c.source) NSRunLoop::mainRunLoop()->removeSource(c.source);
      c.source = 0;
    }
    // One window at a time: a close handler may take other surfaces away.
    for (;;) {
      NSWindow* w = nullptr;
      {
        std::lock_guard<std::recursive_mutex> g(c.mutex);
        // The window is marked gone while the lock is held, and surfaceClosed runs after the lock
        // is released. Each window is therefore closed once, even if the list changes in between.
        for (Surface* s : c.surfaces)
          if (!s->gone()) {
            s->markGone();
            w = s->window();
            break;
          }
      }
      if (!w) break;
      w->surfaceClosed();
    }
  });
}

}  // namespace

bool ConnectionLost() { return Conn().lost; }

// DisplayAvailable opens the connection as a side effect when it succeeds.
bool DisplayAvailable() { return Open() != nullptr; }

void* DisplayHandle() { return Open(); }

// Exposing the mutex lets other code serialize its own Xlib calls with these.
std::recursive_mutex& DisplayMutex() { return Conn().mutex; }

// CreateSurface returns null without a display. The lock covers construction, listing and source
// registration, so PumpEvents never sees a half-listed surface.
std::unique_ptr<WindowSurface> CreateSurface(NSWindow* window, int width, int height,
                                             const std::string& title) {
  Display* dpy = Open();
  if (!dpy) return nullptr;
  Connection& c = Conn();
  std::lock_guard<std::recursive_mutex> g(c.mutex);
  auto s = std::make_unique<ListedSurface>(window, dpy, width, height, title);
  c.surfaces.push_back(s.get());
  // The descriptor source is registered with the first surface only, and PumpEvents runs whenever
  // the connection becomes readable.
  if (!c.source) c.source = NSRunLoop::mainRunLoop()->addSource(ConnectionNumber(dpy), PumpEvents);
  s->updateOrigin();
  return s;
}

bool ScreenSize(int& width, int& height) {
  Display* dpy = Open();
  if (!dpy) return false;
  std::lock_guard<std::recursive_mutex> g(Conn().mutex);
  width = DisplayWidth(dpy, DefaultScreen(dpy));
  height = DisplayHeight(dpy, DefaultScreen(dpy));
  return true;
}

// XQueryPointer's result is returned directly, so the call fails when the pointer is on another
// screen.
bool QueryPointer(int& rootX, int& rootY) {
  Display* dpy = Open();
  if (!dpy) return false;
  std::lock_guard<std::recursive_mutex> g(Conn().mutex);
  Window root, child;
  int wx, wy;
  unsigned int mask;
  return XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &wx, &wy, &mask);
}

bool WarpPointer(int rootX, int rootY) {
  Display* dpy = Open();
  if (!dpy) return false;
  std::lock_guard<std::recursive_mutex> g(Conn().mutex);
  // A None source window makes this an absolute move to root coordinates. The flush makes the move
  // take effect now.
  XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, rootX, rootY);
  XFlush(dpy);
  return true;
}

}  // namespace kzx11
