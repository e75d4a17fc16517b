// Pointer and cursor services of the SWELL layer answered by the window
// layer, so that what controls ask about the pointer matches the events the
// views get (and the real pointer on X11).
#include <atomic>
#include <cmath>

#include "cocoa/AppKit.h"
#include "swell/swell_mouse.h"

namespace {

std::atomic<bool> gCursorShown{true};
int gArrow = 0;  // the one cursor there is

bool GetPos(SWELL_Point* pt) {
  if (!pt) return false;
  const NSPoint p = NSEvent::mouseLocation();
  pt->x = int(std::floor(p.x));
  pt->y = int(std::floor(p.y));
  return true;
}

bool SetPos(int x, int y) { return NSEvent::warpMouseLocation(NSMakePoint(x, y)); }

bool ToClient(HWND view, SWELL_Point* pt) {
  auto* v = static_cast<NSView*>(view);
  if (!v || !pt || !v->window()) return false;
  const NSPoint base = v->window()->convertScreenToBase(NSMakePoint(pt->x, pt->y));
  const NSPoint p = v->convertPoint(base, nullptr);
  pt->x = int(p.x);
  pt->y = int(v->bounds().size.height) - int(p.y);
  return true;
}

HCURSOR GetCur() { return gCursorShown ? &gArrow : nullptr; }

void SetCur(HCURSOR c) {
  const bool show = c != nullptr;
  if (gCursorShown.exchange(show) == show) return;
  if (show)
    NSCursor::unhide();
  else
    NSCursor::hide();
}

bool ScreenSize(int* w, int* h) {
  const NSRect r = NSScreen::mainScreenFrame();
  if (w) *w = int(r.size.width);
  if (h) *h = int(r.size.height);
  return true;
}

const SWELL_MouseBackend kBackend = {GetPos, SetPos, ToClient, GetCur, SetCur, ScreenSize};

}  // namespace

// Called by NSApplicationLoad.
void KZInstallSwellMouseBackend() { SWELL_SetMouseBackend(&kBackend); }
