#pragma once
// The editor's menu buttons: a click opens a popup menu built from an entry
// list (VLMenuEntries.h; "<SEP>", "<SUB>name", "</SUB>" markers) and
// sends the chosen entry's command code to the plug-in. Menu item ids are
// idBase + entry index. Everything runs on the editor's thread; lists built
// elsewhere arrive whole through ReplaceItems.

#include <cstdint>
#include <string>

#include "IControl.h"
#include "VLMenuEntries.h"
#include "swell/swell_menu.h"

// The entry list and what both popup controls do with it.
class VLPopupEntries {
public:
  explicit VLPopupEntries(int idBase) : idBase(idBase) {}

  // Copies of label and file; the new entry's index.
  int AddItem(const char* label, intptr_t command, const char* file = nullptr);
  void Empty();
  void RemoveLastItem();
  // Takes a list built elsewhere; selectedItem stays.
  void ReplaceItems(VLMenuEntries&& entries);
  void ReplaceItems(const VLMenuEntries& entries) { ReplaceItems(VLMenuEntries(entries)); }
  const VLMenuEntries& Items() const { return mEntries; }
  int NItems() const { return (int)mEntries.size(); }

  // Fills menu from entry *position to the end of the list, "<SUB>" entries
  // as submenus; *position ends past the list. An unclosed "<SUB>" runs to
  // the end of the list; a "</SUB>" with no submenu open is ignored.
  void GenSubMenu(HMENU menu, int* position, const char* unused = nullptr) const;
  // Builds the whole menu (caller destroys it).
  HMENU BuildMenu() const;

  // Step to the next / previous entry with a file (wrapping once) and
  // select it. Null when the path is not in the list or nothing can be
  // stepped to.
  const char* GetNextItemFile(const char* path);
  const char* GetPreviousItemFile(const char* path);

  // The entry index for a menu id (the two bases of VLCommandCodes.h), -1 for none.
  static int EntryForMenuId(int id);
  // The command of an entry, 0 outside the list.
  intptr_t CommandOf(int entry) const;
  // The file of an entry, null when it has none.
  const char* FileOf(int entry) const;

  int idBase;
  int selectedItem = -1;
  intptr_t menuX = 0, menuY = 0;

protected:
  // Selects the entry for a menu id and sends its command; false when the
  // id selects nothing.
  bool Choose(IPlugBase* plug, int id);
  // Shows the menu with its top-left corner at (x, y) (screen coordinates,
  // y up) and returns the id chosen, 0 when dismissed.
  int Track(IGraphics* gui, int x, int y);

  VLMenuEntries mEntries;

private:
  const char* Step(const char* path, int dir);
};

class IPopupControl : public ISwitchControl, public VLPopupEntries {
public:
  // A two-frame button; paramIdx -1 (no parameter) in the plug-ins.
  IPopupControl(IPlugBase* plug, int x, int y, int paramIdx, IBitmap* bitmap, int idBase);
  ~IPopupControl() override = default;

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;
  const char* AccessibilityRole() const override { return "AXMenuButton"; }
};

// An invisible click area with a popup menu (no editor creates one).
class IInvisiblePopupControl : public IInvisibleSwitchControl, public VLPopupEntries {
public:
  IInvisiblePopupControl(IPlugBase* plug, IRECT* rect, int paramIdx, int idBase);

  void OnMouseDown(int x, int y, IMouseMod* mod) override;
  void OnMouseUp(int x, int y, IMouseMod* mod) override;

private:
  int mCornerX = 0, mCornerY = 0;
};
