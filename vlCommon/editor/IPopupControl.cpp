/*
 * VLPopupEntries keeps a menu's labels, command codes and optional files as three parallel lists.
 * It turns them into a native popup menu with nested submenus and steps through the entries that
 * carry files. It also maps a chosen menu id back to an entry, whose command goes to the plug-in's
 * OnGUIParamChange. The two controls work out the screen position from mouse press or release,
 * show the menu with Track, and pass the returned id to Choose. ReplaceItems pads or cuts the
 * lists to equal length, which RemoveLastItem and GenSubMenu depend on.
 */
#include "IPopupControl.h"

#include <vector>

#include "IGraphics.h"
#include "IPlugBase.h"
#include "VLCommandCodes.h"

// ---- VLPopupEntries ----

int VLPopupEntries::AddItem(const char* label, intptr_t command, const char* file) {
  // A null file is stored as "no file", which Step and FileOf treat differently from a file
  // string.
  return mEntries.AddItem(label ? label : "", command,
                          file ? std::optional<std::string>(file) : std::optional<std::string>());
}

void VLPopupEntries::Empty() { mEntries.clear(); }

// One element comes off each of the three lists, which keeps them the same length.
void VLPopupEntries::RemoveLastItem() {
  if (mEntries.empty()) return;
  mEntries.itemLabels.pop_back();
  mEntries.itemData.pop_back();
  mEntries.itemFiles.pop_back();
}

void VLPopupEntries::ReplaceItems(VLMenuEntries&& entries) {
  mEntries = std::move(entries);
  // A list whose three parts differ in length would be read past its end.
  const size_t n = mEntries.itemLabels.size();
  // Example: 5 labels with 3 commands leaves entries 3 and 4 with command 0 and no file; longer
  // lists are cut to the label count.
  mEntries.itemData.resize(n, 0);
  mEntries.itemFiles.resize(n);
}

// Each entry consumes one position, markers included, so an item's id minus idBase is always its
// entry index. "<SUB>" opens a nesting level and "</SUB>" closes it.
void VLPopupEntries::GenSubMenu(HMENU menu, int* position, const char*) const {
  if (!menu || !position) return;
  const int n = NItems();
  // The open submenus, innermost last; an explicit stack, so a deeply nested
  // list cannot exhaust the call stack.
  std::vector<HMENU> open{menu};
  // A negative or past-the-end starting position inserts nothing.
  while (*position >= 0 && *position < n) {
    const int i = (*position)++;
    const std::string& label = mEntries.itemLabels[(size_t)i];
    MENUITEMINFO mi;
    mi.fMask = MIIM_TYPE | MIIM_ID;
    mi.wID = (unsigned)(idBase + i);
    if (label == "<SEP>") {
      mi.fType = MFT_SEPARATOR;
      InsertMenuItem(open.back(), -1, true, &mi);
    } else if (label == "</SUB>") {
      // A "</SUB>" with no submenu open is ignored.
      if (open.size() > 1) open.pop_back();
    } else if (label.compare(0, 5, "<SUB>") == 0) {
      // Example: "<SUB>Drums" gives a submenu named "Drums".
      const std::string name = label.substr(5);
      HMENU sub = CreatePopupMenu();
      mi.fMask |= MIIM_SUBMENU;
      mi.fType = MFT_STRING;
      mi.hSubMenu = sub;
      mi.dwTypeData = name.c_str();
      // If the submenu cannot be inserted, it is destroyed and not opened, so the entries meant
      // for it go into the current menu instead.
      if (!InsertMenuItem(open.back(), -1, true, &mi)) {
        DestroyMenu(sub);
        continue;
      }
      open.push_back(sub);
    } else {
      mi.fType = MFT_STRING;
      mi.dwTypeData = label.c_str();
      InsertMenuItem(open.back(), -1, true, &mi);
    }
  }
}

// Starts at entry 0, so the whole list is built.
HMENU VLPopupEntries::BuildMenu() const {
  HMENU menu = CreatePopupMenu();
  int position = 0;
  GenSubMenu(menu, &position);
  return menu;
}

// Only entries whose file is present, not empty and not starting with '<' can be stepped to.
// Example with 3 entries and an empty path: forward checks 1, 2, then 0; backward starts at 3 and
// checks 2, 1, 0.
const char* VLPopupEntries::Step(const char* path, int dir) {
  const int n = NItems();
  if (n == 0) return nullptr;
  auto fileAt = [this](int i) -> const std::optional<std::string>& { return mEntries.itemFiles[(size_t)i]; };
  auto steppable = [&](int i) {
    const auto& f = fileAt(i);
    return f && !f->empty() && (*f)[0] != '<';
  };
  int start = -1;
  if (!path || !*path)
    start = dir > 0 ? 0 : n;
  else {
    // The first steppable entry whose file equals the path is the starting point.
    for (int i = 0; i < n && start < 0; ++i)
      if (steppable(i) && *fileAt(i) == path) start = i;
    if (start < 0) return nullptr;
  }
  int i = start;
  // At most one lap, wrapping once at either end.
  for (int k = 0; k <= n; ++k) {
    i += dir;
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    if (steppable(i)) {
      selectedItem = i;
      return fileAt(i)->c_str();
    }
    if (i == start) break;
  }
  // Nothing to step to: stay on the starting entry, which may lie just past
  // the list (an empty path stepping backwards).
  if (start < 0 || start >= n) return nullptr;
  // When the path's own entry is the only steppable one, its file comes back again, selected.
  selectedItem = start;
  return fileAt(start) ? fileAt(start)->c_str() : nullptr;
}

const char* VLPopupEntries::GetNextItemFile(const char* path) { return Step(path, +1); }

const char* VLPopupEntries::GetPreviousItemFile(const char* path) { return Step(path, -1); }

// Example: 2003 gives entry 3. Ids below 1000, including the 0 of a dismissed menu, give -1.
int VLPopupEntries::EntryForMenuId(int id) {
  if (id >= kFileMenuIdBase && id < kPresetMenuIdBase) return id - kFileMenuIdBase;
  if (id >= kPresetMenuIdBase) return id - kPresetMenuIdBase;
  return -1;
}

intptr_t VLPopupEntries::CommandOf(int entry) const {
  return entry >= 0 && entry < (int)mEntries.itemData.size() ? mEntries.itemData[(size_t)entry] : 0;
}

const char* VLPopupEntries::FileOf(int entry) const {
  if (entry < 0 || entry >= (int)mEntries.itemFiles.size() || !mEntries.itemFiles[(size_t)entry]) return nullptr;
  return mEntries.itemFiles[(size_t)entry]->c_str();
}

// Each call builds a fresh menu from the current entries and destroys it afterwards. With
// TPM_RETURNCMD the chosen id is returned rather than sent as a message; a null gui means no owner
// window.
int VLPopupEntries::Track(IGraphics* gui, int x, int y) {
  HMENU menu = BuildMenu();
  const int id =
      TrackPopupMenu(menu, TPM_NONOTIFY | TPM_RETURNCMD, x, y, 0, gui ? (HWND)gui->GetWindow() : nullptr, nullptr);
  DestroyMenu(menu);
  return id;
}

// The entry is selected even when plug is null; its command is narrowed to int before sending.
bool VLPopupEntries::Choose(IPlugBase* plug, int id) {
  const int entry = EntryForMenuId(id);
  if (entry < 0) return false;
  selectedItem = entry;
  if (plug) plug->OnGUIParamChange((int)CommandOf(entry));
  return true;
}

// ---- IPopupControl ----

IPopupControl::IPopupControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int idBase)
    : ISwitchControl(plug, x, y, paramIdx, bitmap, IChannelBlend::kBlendAlpha), VLPopupEntries(idBase) {
  // Double clicks count as ordinary clicks.
  mDblClickAsClick = true;
}

// Right-clicks are ignored. Value 1 lasts from press until release, which sets it back to 0.
void IPopupControl::OnMouseDown(int, int, IMouseMod* mod) {
  if (mMouseOff || (mod && mod->R)) return;
  mValue.store(1.0, std::memory_order_relaxed);
  SetDirty(true);
}

void IPopupControl::OnMouseUp(int x, int y, IMouseMod* mod) {
  if (mMouseOff || (mod && mod->R)) return;
  mValue.store(0.0, std::memory_order_relaxed);
  SetDirty(true);
  // Releasing outside the button opens no menu.
  if (!IsHit(x, y)) return;
  // The button's top-left corner on the screen, from the pointer and the
  // release point (screen y grows upwards, editor y downwards).
  SWELL_Point pt{0, 0};
  if (!GetCursorPos(&pt)) return;
  // Example: pointer at screen (500, 700), release at (30, 20), rectangle L = 10, T = 15 gives a
  // corner at (480, 705).
  menuX = pt.x - x + mDrawRect.L;
  menuY = pt.y + y - mDrawRect.T;
  // Just below the button.
  const int id = Track(GetGUI(), (int)menuX, (int)menuY - mFilmStrip.FrameHeight());
  // A dismissed menu, or an id outside both bases, changes nothing.
  if (EntryForMenuId(id) < 0) return;
  SetDirty(true);
  Choose(mPlug, id);
}

// ---- IInvisiblePopupControl ----

IInvisiblePopupControl::IInvisiblePopupControl(IPlugBase* plug, IRECT* rect, int paramIdx, int idBase)
    : IInvisibleSwitchControl(plug, rect, paramIdx), VLPopupEntries(idBase) {}

void IInvisiblePopupControl::OnMouseDown(int x, int y, IMouseMod*) {
  if (mMouseOff) return;
  mValue.store(1.0, std::memory_order_relaxed);
  SetDirty(true);
  // The corner is taken at press time; if the cursor cannot be read, the corner comes from (0, 0).
  SWELL_Point pt{0, 0};
  GetCursorPos(&pt);
  mCornerX = pt.x - x + mDrawRect.L;
  mCornerY = pt.y + y - mDrawRect.T;
}

void IInvisiblePopupControl::OnMouseUp(int, int, IMouseMod*) {
  if (mMouseOff) return;
  mValue.store(0.0, std::memory_order_relaxed);
  SetDirty(true);
  SWELL_Point pt{0, 0};
  if (!GetCursorPos(&pt)) return;
  const int w = mDrawRect.W(), h = mDrawRect.H();
  // The release must fall inside the area as it lay at press time in screen coordinates: x in
  // [corner, corner + w), and y in (corner - h, corner] because screen y grows upwards.
  if (pt.x < mCornerX || pt.x >= mCornerX + w || pt.y > mCornerY || pt.y <= mCornerY - h) return;
  menuX = mCornerX;
  menuY = mCornerY;
  // The menu opens at the area's bottom-left corner.
  const int id = Track(GetGUI(), mCornerX, mCornerY - h);
  if (EntryForMenuId(id) < 0) return;
  SetDirty(true);
  Choose(mPlug, id);
}
