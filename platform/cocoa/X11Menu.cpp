// Popup menus of the window layer: a scripted choice when one is queued,
// else a real menu window on X11 (at the given point, submenus to the side,
// Escape or a click elsewhere dismisses; arrow keys and Return work too),
// else dismissed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "cocoa/AppKit.h"
#include "cocoa/WindowSurface.h"
#include "coregraphics/CoreGraphics.h"
#include "swell/swell_menu.h"

namespace {

constexpr int kItemH = 20, kSepH = 7, kPadX = 14, kArrowW = 16, kMinW = 120;
constexpr double kFontSize = 13;

struct Row {
  SWELL_MenuItemView item;
  int y = 0, h = 0;  // in the menu window
};

struct Level {
  HMENU menu = nullptr;
  Window win = 0;
  int x = 0, y = 0, w = 0, h = 0;  // on the root window
  std::vector<Row> rows;
  int hover = -1;
  int openRow = -1;  // the row whose submenu is the next level
};

class MenuSession {
 public:
  MenuSession(Display* d) : mDpy(d) {
    const int screen = DefaultScreen(d);
    mScreenW = DisplayWidth(d, screen);
    mScreenH = DisplayHeight(d, screen);
    mVisual = DefaultVisual(d, screen);
    mDepth = DefaultDepth(d, screen);
    mAttrs = NSRef<NSTextAttributes>::adopt(new NSTextAttributes);
    NSRef<NSFont> font = NSRef<NSFont>::adopt(NSFont::fontWithName("Arial", kFontSize));
    mAttrs->setFont(font.get());
  }
  ~MenuSession() {
    while (!mLevels.empty()) closeLast();
  }

  unsigned run(HMENU menu, int rootX, int rootY) {
    if (!open(menu, rootX, rootY)) return 0;
    Window top = mLevels[0].win;
    const unsigned evMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    bool grabbed = false;
    // The pointer may still be held by the press that opened us: retry briefly.
    for (int i = 0; i < 50 && !grabbed; ++i) {
      {
        std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
        grabbed = XGrabPointer(mDpy, top, False, evMask, GrabModeAsync, GrabModeAsync, None, None,
                               CurrentTime) == GrabSuccess;
        if (grabbed) XGrabKeyboard(mDpy, top, False, GrabModeAsync, GrabModeAsync, CurrentTime);
      }
      if (!grabbed) poll(nullptr, 0, 10);
    }
    unsigned result = 0;
    bool done = !grabbed;
    while (!done) {
      XEvent ev;
      bool have = false;
      {
        std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
        have = XCheckIfEvent(mDpy, &ev, &MenuSession::Ours, reinterpret_cast<XPointer>(this));
      }
      if (!have) {
        // The editor's window goes on meanwhile: its timer, exposes and
        // drawing (its own events stay queued for it).
        NSRunLoop::mainRunLoop()->runOnceInMode(NSEventTrackingRunLoopMode);
        pollfd p{ConnectionNumber(mDpy), POLLIN, 0};
        if (poll(&p, 1, 10) < 0) break;
        if (p.revents & (POLLERR | POLLHUP)) break;
        continue;
      }
      switch (ev.type) {
        case Expose:
          for (Level& l : mLevels)
            if (l.win == ev.xexpose.window && ev.xexpose.count == 0) paint(l);
          break;
        case MotionNotify:
          hoverAt(ev.xmotion.x_root, ev.xmotion.y_root);
          break;
        case ButtonPress: {
          int li = -1, ri = -1;
          if (!find(ev.xbutton.x_root, ev.xbutton.y_root, li, ri)) done = true;  // elsewhere: dismiss
          break;
        }
        case ButtonRelease: {
          if (ev.xbutton.button != Button1) break;
          int li = -1, ri = -1;
          if (find(ev.xbutton.x_root, ev.xbutton.y_root, li, ri) && ri >= 0) {
            const SWELL_MenuItemView& it = mLevels[size_t(li)].rows[size_t(ri)].item;
            if (!it.separator && !it.submenu && !it.grayed) {
              result = it.id;
              done = true;
            }
          }
          break;
        }
        case KeyPress: {
          const KeySym sym = XLookupKeysym(&ev.xkey, 0);
          if (sym == XK_Escape) done = true;
          if (sym == XK_Down || sym == XK_Up) step(mLevels.back(), sym == XK_Down ? 1 : -1);
          if (sym == XK_Left && mLevels.size() > 1) closeLast();
          if (sym == XK_Right) {
            Level& l = mLevels.back();
            if (l.hover >= 0 && l.rows[size_t(l.hover)].item.submenu) {
              openSubmenu(l, l.hover);
              step(mLevels.back(), 1);
            }
          }
          if (sym == XK_Return || sym == XK_KP_Enter) {
            Level& l = mLevels.back();
            if (l.hover >= 0) {
              const SWELL_MenuItemView& it = l.rows[size_t(l.hover)].item;
              if (!it.separator && !it.submenu && !it.grayed) {
                result = it.id;
                done = true;
              }
            }
          }
          break;
        }
        default:
          break;
      }
    }
    std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
    XUngrabKeyboard(mDpy, CurrentTime);
    XUngrabPointer(mDpy, CurrentTime);
    while (!mLevels.empty()) closeLast();
    XFlush(mDpy);
    return result;
  }

 private:
  // Events of the menu's own windows, and input while it holds the grabs.
  static Bool Ours(Display*, XEvent* ev, XPointer self) {
    // The keys belong to the menu while it is open, also when its keyboard
    // grab failed and they arrive at the window with the focus.
    if (ev->type == KeyPress) return True;
    const MenuSession* s = reinterpret_cast<const MenuSession*>(self);
    for (const Level& l : s->mLevels)
      if (l.win == ev->xany.window) return True;
    return False;
  }

  bool open(HMENU menu, int x, int y, int parentLeft = -1) {
    Level l;
    l.menu = menu;
    const int n = GetMenuItemCount(menu);
    int width = kMinW, h = 2;
    for (int i = 0; i < n; ++i) {
      Row r;
      if (!SWELL_GetMenuItem(menu, i, &r.item)) continue;
      r.y = h;
      r.h = r.item.separator ? kSepH : kItemH;
      h += r.h;
      if (!r.item.separator)
        width = std::max(width, int(std::ceil(NSStringWidth(r.item.label, mAttrs.get()))) + 2 * kPadX + kArrowW);
      l.rows.push_back(r);
    }
    if (l.rows.empty()) {
      Row r;
      r.item.label = "(empty)";
      r.item.grayed = true;
      r.y = h;
      r.h = kItemH;
      h += r.h;
      l.rows.push_back(r);
    }
    h += 2;
    width = std::min(width, std::max(kMinW, mScreenW));
    // Keep it on the screen: a submenu that does not fit on the right opens
    // to the left of its parent.
    if (x + width > mScreenW) x = parentLeft >= 0 ? parentLeft - width : mScreenW - width;
    if (y + h > mScreenH) y = mScreenH - h;
    l.x = std::max(0, x);
    l.y = std::max(0, y);
    l.w = width;
    l.h = h;
    std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = WhitePixel(mDpy, DefaultScreen(mDpy));
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    l.win = XCreateWindow(mDpy, DefaultRootWindow(mDpy), l.x, l.y, unsigned(l.w), unsigned(l.h), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XStoreName(mDpy, l.win, "KZ menu");
    XMapRaised(mDpy, l.win);
    mLevels.push_back(std::move(l));
    paint(mLevels.back());
    return true;
  }

  void closeLast() {
    std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
    XDestroyWindow(mDpy, mLevels.back().win);
    mLevels.pop_back();
    if (!mLevels.empty()) mLevels.back().openRow = -1;
  }

  // Which level and row lie under a root point (row -1: padding).
  bool find(int rx, int ry, int& li, int& ri) const {
    for (int i = int(mLevels.size()) - 1; i >= 0; --i) {
      const Level& l = mLevels[size_t(i)];
      if (rx < l.x || rx >= l.x + l.w || ry < l.y || ry >= l.y + l.h) continue;
      li = i;
      ri = -1;
      for (size_t r = 0; r < l.rows.size(); ++r)
        if (ry - l.y >= l.rows[r].y && ry - l.y < l.rows[r].y + l.rows[r].h) ri = int(r);
      return true;
    }
    return false;
  }

  void hoverAt(int rx, int ry) {
    int li = -1, ri = -1;
    if (!find(rx, ry, li, ri)) return;
    Level& l = mLevels[size_t(li)];
    const bool selectable = ri >= 0 && !l.rows[size_t(ri)].item.separator && !l.rows[size_t(ri)].item.grayed;
    const int hover = selectable ? ri : -1;
    // Pointing back at a parent closes the submenus below it, unless the
    // pointer is on the row that opened them.
    if (hover != l.openRow)
      while (int(mLevels.size()) > li + 1) closeLast();
    Level& cur = mLevels[size_t(li)];
    if (hover != cur.hover) {
      cur.hover = hover;
      paint(cur);
    }
    if (hover >= 0 && cur.rows[size_t(hover)].item.submenu && cur.openRow != hover) openSubmenu(cur, hover);
  }

  // Opens the submenu of a row to the side of its menu (the last level).
  void openSubmenu(Level& l, int row) {
    l.openRow = row;
    const int left = l.x, right = l.x + l.w - 2, top = l.y + l.rows[size_t(row)].y - 2;
    open(l.rows[size_t(row)].item.submenu, right, top, left);
  }

  // Moves the highlight of the innermost menu to the next selectable row,
  // wrapping around.
  void step(Level& l, int dir) {
    const int n = int(l.rows.size());
    int i = l.hover;
    for (int k = 0; k < n; ++k) {
      i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
      const SWELL_MenuItemView& it = l.rows[size_t(i)].item;
      if (!it.separator && !it.grayed) {
        l.hover = i;
        paint(l);
        return;
      }
    }
  }

  void paint(Level& l) {
    std::vector<uint32_t> px(size_t(l.w) * size_t(l.h), 0xFFF4F4F4u);
    CGContextRef cg = CGBitmapContextCreate(px.data(), size_t(l.w), size_t(l.h), 8, size_t(l.w) * 4, nullptr,
                                            kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    auto fill = [&](int x, int y, int w, int h, double r, double g, double b) {
      CGContextSetRGBFillColor(cg, r, g, b, 1);
      CGContextFillRect(cg, CGRectMake(x, l.h - y - h, w, h));  // y up in the context
    };
    fill(0, 0, l.w, 1, 0.55, 0.55, 0.6);
    fill(0, l.h - 1, l.w, 1, 0.55, 0.55, 0.6);
    fill(0, 0, 1, l.h, 0.55, 0.55, 0.6);
    fill(l.w - 1, 0, 1, l.h, 0.55, 0.55, 0.6);
    NSGraphicsContext::saveGraphicsState();
    NSRef<NSGraphicsContext> ctx = NSRef<NSGraphicsContext>::adopt(NSGraphicsContext::graphicsContextWithGraphicsPort(cg, false));
    NSGraphicsContext::setCurrentContext(ctx.get());
    for (size_t i = 0; i < l.rows.size(); ++i) {
      const Row& r = l.rows[i];
      if (r.item.separator) {
        fill(6, r.y + kSepH / 2, l.w - 12, 1, 0.75, 0.75, 0.78);
        continue;
      }
      const bool hot = int(i) == l.hover || int(i) == l.openRow;
      if (hot) fill(1, r.y, l.w - 2, r.h, 0.20, 0.40, 0.80);
      const double ink = r.item.grayed ? 0.6 : (hot ? 1.0 : 0.08);
      mAttrs->setForegroundColor(NSColor::colorWithCalibratedRed(ink, ink, ink, 1));
      const double textTop = r.y + (r.h - kFontSize * 1.2) / 2;
      NSStringDrawWithRect(r.item.label, NSMakeRect(kPadX, l.h - textTop - kFontSize * 1.25, l.w - 2 * kPadX, kFontSize * 1.25), 0, mAttrs.get());
      if (r.item.submenu) {
        // A small triangle pointing to the side the submenu opens on.
        for (int k = 0; k < 4; ++k) fill(l.w - kPadX - 4 + k, r.y + r.h / 2 - 4 + k, 1, 8 - 2 * k, ink, ink, ink);
      }
    }
    NSGraphicsContext::restoreGraphicsState();
    CGContextRelease(cg);

    std::lock_guard<std::recursive_mutex> g(kzx11::DisplayMutex());
    XImage* img = XCreateImage(mDpy, mVisual, unsigned(mDepth), ZPixmap, 0, nullptr, unsigned(l.w), unsigned(l.h), 32, 0);
    if (!img) return;
    img->data = static_cast<char*>(std::calloc(size_t(img->bytes_per_line), size_t(l.h)));
    for (int y = 0; y < l.h; ++y)
      for (int x = 0; x < l.w; ++x) {
        const uint32_t p = px[size_t(y) * size_t(l.w) + size_t(x)];
        XPutPixel(img, x, y, toVisual(p));
      }
    GC gc = XCreateGC(mDpy, l.win, 0, nullptr);
    XPutImage(mDpy, l.win, gc, img, 0, 0, 0, 0, unsigned(l.w), unsigned(l.h));
    XFreeGC(mDpy, gc);
    XDestroyImage(img);
    XFlush(mDpy);
  }

  unsigned long toVisual(uint32_t p) const {
    auto chan = [](uint32_t v, unsigned long mask) -> unsigned long {
      if (!mask) return 0;
      int shift = 0, bits = 0;
      unsigned long m = mask;
      while (!(m & 1)) {
        m >>= 1;
        ++shift;
      }
      while (m & 1) {
        m >>= 1;
        ++bits;
      }
      return (static_cast<unsigned long>(v >> (8 - std::min(8, bits))) << shift) & mask;
    };
    return chan((p >> 16) & 0xff, mVisual->red_mask) | chan((p >> 8) & 0xff, mVisual->green_mask) |
           chan(p & 0xff, mVisual->blue_mask);
  }

  Display* mDpy;
  int mScreenW = 0, mScreenH = 0;
  Visual* mVisual = nullptr;
  int mDepth = 24;
  NSRef<NSTextAttributes> mAttrs;
  std::vector<Level> mLevels;
};

unsigned Track(HMENU menu, int x, int y, HWND) {
  unsigned id = 0;
  if (SWELL_TakeScriptedChoice(menu, &id)) return id;
  if (NSApplication::backend() != NSBackendKind::kX11 || !kzx11::DisplayAvailable()) return 0;
  Display* d = static_cast<Display*>(kzx11::DisplayHandle());
  int sw = 0, sh = 0;
  if (!d || !kzx11::ScreenSize(sw, sh)) return 0;
  MenuSession session(d);
  // Screen coordinates have y up; the root window's y runs down.
  return session.run(menu, x, sh - y);
}

const SWELL_MenuBackend kBackend = {Track};

}  // namespace

// Called by NSApplicationLoad.
void KZInstallSwellMenuBackend() { SWELL_SetMenuBackend(&kBackend); }
