/*
 * Routes pointer, cursor and screen queries through backend(), which returns the installed backend
 * table or the built-in virtual pointer. The virtual pointer's position, cursor, screen size and
 * view placements live in one function-local static guarded by a mutex. Its setters only change
 * this remembered state. ScreenToClient converts from the bottom-left, y-up screen to a view's
 * top-left, y-down coordinates using the view's recorded corner.
 */
#include "swell/swell_mouse.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace {

struct VirtualPointer
{
  std::mutex lock;
  int screenW = 1920, screenH = 1080;
  int x = 960, y = 540;
  HCURSOR cursor = SWELL_DefaultCursor();
  // Keyed by view handle; each value is (left, top) in screen coordinates.
  std::map<HWND, std::pair<int, int>> views;  // top-left corner of each view
};

VirtualPointer& vp()
{
  static VirtualPointer p;
  return p;
}

bool vGetPos(SWELL_Point* pt)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  pt->x = p.x;
  pt->y = p.y;
  return true;
}

bool vSetPos(int x, int y)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  p.x = x;
  p.y = y;
  return true;
}

bool vToClient(HWND view, SWELL_Point* pt)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  // An unplaced view sits at the top left of the screen, whose top edge is y = screenH in y-up
  // coordinates.
  int left = 0, top = p.screenH;
  auto it = p.views.find(view);
  if (it != p.views.end())
  {
    left = it->second.first;
    top = it->second.second;
  }
  pt->x = pt->x - left;
  // Flips y downwards. Example: a view placed at (100, 800) maps the screen point (150, 700) to
  // (50, 100).
  pt->y = top - pt->y;
  return true;
}

HCURSOR vGetCursor()
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  return p.cursor;
}

void vSetCursor(HCURSOR c)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  p.cursor = c;
}

bool vScreen(int* w, int* h)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  *w = p.screenW;
  *h = p.screenH;
  return true;
}

const SWELL_MouseBackend kVirtual = {vGetPos, vSetPos, vToClient, vGetCursor, vSetCursor, vScreen};
std::atomic<const SWELL_MouseBackend*> gBackend{nullptr};

const SWELL_MouseBackend& backend()
{
  // The acquire load pairs with the exchange in SWELL_SetMouseBackend, so a newly installed
  // table's entries are seen.
  const SWELL_MouseBackend* b = gBackend.load(std::memory_order_acquire);
  return b ? *b : kVirtual;
}

}  // namespace

bool GetCursorPos(SWELL_Point* pt)
{
  // A null point is rejected before the backend is asked.
  return pt && backend().getCursorPos(pt);
}

bool SWELL_SetCursorPos(int x, int y)
{
  return backend().setCursorPos(x, y);
}

bool ScreenToClient(HWND view, SWELL_Point* pt)
{
  return view && pt && backend().screenToClient(view, pt);
}

HCURSOR SWELL_GetCursor()
{
  return backend().getCursor();
}

void SWELL_SetCursor(HCURSOR cursor)
{
  backend().setCursor(cursor);
}

int GetSystemMetrics(int what)
{
  int w = 0, h = 0;
  if (!backend().screenSize(&w, &h)) return 0;
  // A failed screen query or an unknown index gives 0.
  return what == SM_CXSCREEN ? w : what == SM_CYSCREEN ? h : 0;
}

const SWELL_MouseBackend* SWELL_SetMouseBackend(const SWELL_MouseBackend* b)
{
  return gBackend.exchange(b, std::memory_order_acq_rel);
}

void SWELL_SetVirtualScreenSize(int w, int h)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  p.screenW = w;
  p.screenH = h;
}

void SWELL_SetViewScreenPos(HWND view, int left, int top)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  // A null view clears every placement.
  if (!view)
    p.views.clear();
  else
    p.views[view] = {left, top};
}

void SWELL_ForgetView(HWND view)
{
  auto& p = vp();
  std::lock_guard<std::mutex> g(p.lock);
  // A forgotten view falls back to the top left of the screen.
  p.views.erase(view);
}

HCURSOR SWELL_DefaultCursor()
{
  // The address of a static byte is a non-null handle that stays the same for the life of the
  // process.
  static char arrow;
  return &arrow;
}
