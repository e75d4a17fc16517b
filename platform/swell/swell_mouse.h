#pragma once
// Pointer, cursor and screen services in the platform's screen coordinates:
// origin at the bottom left of the main screen, y upwards.
//
// Behind them sits a replaceable backend. The built-in one is a virtual
// pointer on a virtual screen (1920 x 1080 unless set otherwise): moving it
// only moves a remembered position, so editors run without a display and
// tests can script the pointer. A window layer installs its own backend.

typedef void* HWND;
typedef void* HCURSOR;

struct SWELL_Point
{
  int x, y;
};

enum
{
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
};

// Pointer position in screen coordinates; false when the platform has none.
bool GetCursorPos(SWELL_Point* pt);
// Moves the pointer; false when it cannot be moved.
bool SWELL_SetCursorPos(int x, int y);
// Screen coordinates to the coordinates of a view (origin top left of the
// view, y downwards). False, pt unchanged, for a null view or point.
bool ScreenToClient(HWND view, SWELL_Point* pt);
// The current cursor; SWELL_SetCursor(null) hides it, a cursor shows it.
HCURSOR SWELL_GetCursor();
void SWELL_SetCursor(HCURSOR cursor);
// SM_CXSCREEN / SM_CYSCREEN: the primary screen's size in pixels; 0 else.
int GetSystemMetrics(int what);

struct SWELL_MouseBackend
{
  bool (*getCursorPos)(SWELL_Point* pt);
  bool (*setCursorPos)(int x, int y);
  bool (*screenToClient)(HWND view, SWELL_Point* pt);
  HCURSOR (*getCursor)();
  void (*setCursor)(HCURSOR cursor);
  bool (*screenSize)(int* w, int* h);
};

// Installs a backend (every entry must be set); null restores the built-in
// virtual pointer. Returns the previous backend (null for the built-in).
// The backend object must outlive its use.
const SWELL_MouseBackend* SWELL_SetMouseBackend(const SWELL_MouseBackend* backend);

// Settings of the built-in backend.
// The virtual screen's size.
void SWELL_SetVirtualScreenSize(int w, int h);
// Where a view's top-left corner lies on the virtual screen (screen
// coordinates; top is the y of the view's top edge). A view that was never
// placed sits at the top left of the screen. null forgets all placements.
void SWELL_SetViewScreenPos(HWND view, int left, int top);
void SWELL_ForgetView(HWND view);
// The cursor that the built-in backend shows until told otherwise.
HCURSOR SWELL_DefaultCursor();
