#pragma once
// Popup menus: build a menu of text items, separators and submenus, show it
// at a screen position and get back the chosen item's id.
//
// Positions are in the same screen coordinates as GetCursorPos
// (swell_mouse.h: origin bottom left, y up); TrackPopupMenu's (x, y) is the
// menu's top-left corner.
//
// Showing is left to a replaceable backend. The built-in one is headless: it
// answers from a queue of scripted choices ("Factory/Glue" by label path, or
// "#2005" by id; dismissed when the queue is empty) and records every menu
// shown. A window layer installs its own (a real menu window on X11).

#include <cstdint>
#include <string>
#include <vector>

#include "swell_mouse.h"

struct SWELL_Menu;
typedef SWELL_Menu* HMENU;

enum
{
  MIIM_STATE = 0x01,
  MIIM_ID = 0x02,
  MIIM_SUBMENU = 0x04,
  MIIM_TYPE = 0x10,
  MIIM_DATA = 0x20,
};

enum
{
  MFT_STRING = 0x0,
  MFT_SEPARATOR = 0x800,
};

enum
{
  MFS_ENABLED = 0x0,
  MFS_GRAYED = 0x3,
  MFS_CHECKED = 0x8,
};

enum
{
  TPM_LEFTALIGN = 0x0,
  TPM_NONOTIFY = 0x80,
  TPM_RETURNCMD = 0x100,
};

struct MENUITEMINFO
{
  unsigned cbSize = sizeof(MENUITEMINFO);
  unsigned fMask = 0;
  unsigned fType = MFT_STRING;
  unsigned fState = 0;
  unsigned wID = 0;
  HMENU hSubMenu = nullptr;
  void* hbmpChecked = nullptr;
  void* hbmpUnchecked = nullptr;
  intptr_t dwItemData = 0;
  const char* dwTypeData = nullptr;  // the label; copied (bounded) on insert
  unsigned cch = 0;
};

// Labels longer than this are cut (at a character boundary) when inserted.
constexpr size_t kSwellMenuLabelMax = 1024;
// Submenus nest at most this deep; inserting one deeper fails.
constexpr int kSwellMenuMaxDepth = 32;

HMENU CreatePopupMenu();
// Destroys the menu with its submenus. Null is ignored.
void DestroyMenu(HMENU menu);
// Inserts before the item at pos (byPosition) or before the item with id pos;
// past the end (or -1) appends. A submenu given here belongs to the menu
// from now on. False for a null menu or item.
bool InsertMenuItem(HMENU menu, int pos, bool byPosition, const MENUITEMINFO* item);
int GetMenuItemCount(HMENU menu);
// Shows the menu with its top-left corner at (x, y). With TPM_RETURNCMD the
// chosen item's id, 0 when dismissed; without it nonzero when an item was
// chosen (no notifications are sent to the owner in either case).
int TrackPopupMenu(HMENU menu, int flags, int x, int y, int reserved, HWND owner, const void* rect);

// ---- for backends and tests ----

// A read-only view of one item.
struct SWELL_MenuItemView
{
  std::string label;
  unsigned id = 0;
  bool separator = false;
  bool checked = false;
  bool grayed = false;
  HMENU submenu = nullptr;
};
bool SWELL_GetMenuItem(HMENU menu, int pos, SWELL_MenuItemView* out);

// The menu as indented text, one item a line: "Label [id]", "---" for a
// separator, "Name >" followed by the submenu's items indented two spaces.
std::string SWELL_DescribeMenu(HMENU menu);

// Finds an item by a label path ("Factory Presets/Glue"; "/" inside a label is
// written "//") or by "#<id>". Returns the id, 0 when nothing matches or the
// item is a submenu or separator.
unsigned SWELL_FindMenuItem(HMENU menu, const std::string& choice);

struct SWELL_MenuBackend
{
  // Returns the chosen id or 0.
  unsigned (*track)(HMENU menu, int x, int y, HWND owner);
};
// Null restores the built-in scripted backend; returns the previous one.
const SWELL_MenuBackend* SWELL_SetMenuBackend(const SWELL_MenuBackend* backend);

// The built-in backend's script: choices answered in order, one per menu.
void SWELL_QueueMenuChoice(const std::string& choice);
void SWELL_ClearMenuChoices();
size_t SWELL_PendingMenuChoices();
// For other backends: answers from the script when a choice is queued
// (consuming it; *id 0 when it matches nothing) and returns true; false
// when the queue is empty.
bool SWELL_TakeScriptedChoice(HMENU menu, unsigned* id);

// Every menu shown through TrackPopupMenu (by any backend), in order.
struct SWELL_ShownMenu
{
  int x = 0, y = 0;
  std::string description;  // SWELL_DescribeMenu
  std::string choice;       // the scripted choice used, empty when none
  unsigned result = 0;      // the id returned (0: dismissed)
};
std::vector<SWELL_ShownMenu> SWELL_ShownMenus();
void SWELL_ClearShownMenus();
