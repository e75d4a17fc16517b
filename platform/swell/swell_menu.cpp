/*
 * Keeps popup menus as heap objects listed in one process-wide live set under a recursive mutex.
 * Every entry point checks Live first, so destroyed or unknown handles are ignored. Submenus link
 * back to their single parent and are destroyed with it. TrackPopupMenu snapshots the menu's
 * description, hands the menu to the installed backend (the scripted queue by default) without
 * holding the lock, then keeps only ids the menu still holds and logs the showing. The mutex is
 * recursive because scripted tracking looks items up while it already holds the lock.
 */
#include "swell/swell_menu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

struct SWELL_Menu
{
  struct Item
  {
    std::string label;
    unsigned id = 0;
    bool separator = false;
    // MFS_* bits as given on insert.
    unsigned state = 0;
    intptr_t data = 0;
    HMENU submenu = nullptr;
  };
  std::vector<Item> items;
  // The menu whose item holds this one as a submenu; null for a top-level menu.
  HMENU parent = nullptr;
};

namespace
{

struct MenuState
{
  std::recursive_mutex lock;
  std::set<HMENU> live;
  std::deque<std::string> choices;
  std::vector<SWELL_ShownMenu> shown;
  // The scripted choice consumed by the latest tracking. TrackPopupMenu clears it before the
  // backend runs and copies it into the record afterwards.
  std::string lastChoice;
};

MenuState& state()
{
  static MenuState s;
  return s;
}

bool Live(HMENU m)
{
  return m && state().live.count(m) != 0;
}

// Cuts at most max bytes, never inside a UTF-8 sequence.
std::string BoundedLabel(const char* text, size_t max)
{
  if (!text) return std::string();
  // Scans at most max+1 bytes, enough to tell whether the text is too long without walking all of
  // it.
  size_t n = strnlen(text, max + 1);
  if (n > max)
  {
    // Backs up over continuation bytes (10xxxxxx) so the cut falls before a lead byte. Example:
    // with max 4 and a two-byte character in bytes 3 and 4, text[4] is a continuation byte, so n
    // drops to 3.
    n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return std::string(text, n);
}

// Levels of submenus below m (0 for a menu without any).
int Depth(HMENU m)
{
  // Recursion is bounded because insertion refuses trees deeper than kSwellMenuMaxDepth.
  int d = 0;
  for (const auto& it : m->items)
    if (it.submenu) d = std::max(d, 1 + Depth(it.submenu));
  return d;
}

void Describe(HMENU m, int depth, std::string& out)
{
  for (const auto& it : m->items)
  {
    // Example: an item "Glue" with id 7 one level down prints "  Glue [7]".
    out.append((size_t)depth * 2, ' ');
    if (it.separator)
      out += "---";
    else if (it.submenu)
      out += it.label + " >";
    else
      out += it.label + " [" + std::to_string(it.id) + "]";
    out += '\n';
    // A separator's submenu, if any, is not described.
    if (it.submenu && !it.separator) Describe(it.submenu, depth + 1, out);
  }
}

// Searches depth-first among non-separator items; a submenu item's own id never matches. Because 0
// also means not found, id 0 is never reported as found.
unsigned FindId(HMENU m, unsigned id)
{
  for (const auto& it : m->items)
  {
    if (it.separator) continue;
    if (it.submenu)
    {
      if (unsigned r = FindId(it.submenu, id)) return r;
    }
    else if (it.id == id)
      return id;
  }
  return 0;
}

// A single '/' starts a new part and "//" yields a literal '/'. Example: "A//B/C" gives {"A/B",
// "C"}, and an empty path gives one empty part.
std::vector<std::string> SplitPath(const std::string& path)
{
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < path.size(); ++i)
  {
    if (path[i] == '/')
    {
      if (i + 1 < path.size() && path[i + 1] == '/')
      {
        parts.back() += '/';
        ++i;
      }
      else
        parts.emplace_back();
    }
    else
      parts.back() += path[i];
  }
  return parts;
}

unsigned ScriptedTrack(HMENU menu, int, int, HWND)
{
  auto& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // An empty queue means the menu was dismissed.
  if (s.choices.empty()) return 0;
  s.lastChoice = s.choices.front();
  s.choices.pop_front();
  // The choice is consumed even when it matches nothing, which yields 0. SWELL_FindMenuItem takes
  // the recursive lock again.
  return SWELL_FindMenuItem(menu, s.lastChoice);
}

const SWELL_MenuBackend kScripted = {ScriptedTrack};
// Null selects kScripted.
std::atomic<const SWELL_MenuBackend*> gBackend{nullptr};

}  // namespace

HMENU CreatePopupMenu()
{
  auto& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  HMENU m = new SWELL_Menu;
  s.live.insert(m);
  return m;
}

static void DestroyTree(HMENU m)
{
  // Uses an explicit stack instead of recursion. Each menu leaves the live set before deletion, so
  // later Live checks on it fail.
  std::vector<HMENU> todo{m};
  while (!todo.empty())
  {
    HMENU t = todo.back();
    todo.pop_back();
    for (auto& it : t->items)
      if (it.submenu) todo.push_back(it.submenu);
    state().live.erase(t);
    delete t;
  }
}

void DestroyMenu(HMENU menu)
{
  auto& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // Also covers null and double destruction.
  if (!Live(menu)) return;
  // A submenu goes with its parent; detach it first when destroyed alone.
  if (menu->parent && Live(menu->parent))
    for (auto& it : menu->parent->items)
      if (it.submenu == menu) it.submenu = nullptr;
  // The parent's item stays in place as a plain item without a submenu.
  DestroyTree(menu);
}

bool InsertMenuItem(HMENU menu, int pos, bool byPosition, const MENUITEMINFO* info)
{
  auto& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (!Live(menu) || !info) return false;
  SWELL_Menu::Item item;
  // Without MIIM_TYPE the item is a plain item with an empty label.
  if (info->fMask & MIIM_TYPE)
  {
    item.separator = (info->fType & MFT_SEPARATOR) != 0;
    if (!item.separator) item.label = BoundedLabel(info->dwTypeData, kSwellMenuLabelMax);
  }
  if (info->fMask & MIIM_ID) item.id = info->wID;
  if (info->fMask & MIIM_STATE) item.state = info->fState;
  if (info->fMask & MIIM_DATA) item.data = info->dwItemData;
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu)
  {
    HMENU sub = info->hSubMenu;
    // A submenu must be live, not yet owned by any menu, and not the target menu itself.
    if (!Live(sub) || sub->parent || sub == menu) return false;
    // Counts the levels the submenu brings, itself included, then adds one per menu from the
    // target up to its root. Example: a flat submenu inserted into a top-level menu reaches 2.
    // Meeting sub on that walk means it is an ancestor.
    int depth = 1 + Depth(sub);
    for (HMENU a = menu; a; a = a->parent)
    {
      if (a == sub) return false;  // a menu inside itself
      if (++depth > kSwellMenuMaxDepth) return false;
    }
    // The parent link is set only after every check has passed, so a failed insert changes
    // nothing.
    item.submenu = sub;
    sub->parent = menu;
  }
  size_t at = menu->items.size();
  if (byPosition)
  {
    // An out-of-range position, negative included, appends.
    if (pos >= 0 && (size_t)pos < at) at = (size_t)pos;
  }
  else
  {
    // The first non-separator item whose id equals pos is used; when none has it, the item is
    // appended.
    for (size_t i = 0; i < menu->items.size(); ++i)
      if (menu->items[i].id == (unsigned)pos && !menu->items[i].separator)
      {
        at = i;
        break;
      }
  }
  menu->items.insert(menu->items.begin() + (ptrdiff_t)at, std::move(item));
  return true;
}

int GetMenuItemCount(HMENU menu)
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // -1 marks a menu that is not live.
  return Live(menu) ? (int)menu->items.size() : -1;
}

bool SWELL_GetMenuItem(HMENU menu, int pos, SWELL_MenuItemView* out)
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  if (!Live(menu) || !out || pos < 0 || (size_t)pos >= menu->items.size()) return false;
  const auto& it = menu->items[(size_t)pos];
  out->label = it.label;
  out->id = it.id;
  out->separator = it.separator;
  out->checked = (it.state & MFS_CHECKED) != 0;
  // Both bits of MFS_GRAYED must be set; a state holding only one of them reads as not grayed.
  out->grayed = (it.state & MFS_GRAYED) == MFS_GRAYED;
  out->submenu = it.submenu;
  return true;
}

std::string SWELL_DescribeMenu(HMENU menu)
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  std::string out;
  if (Live(menu)) Describe(menu, 0, out);
  return out;
}

unsigned SWELL_FindMenuItem(HMENU menu, const std::string& choice)
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  if (!Live(menu) || choice.empty()) return 0;
  if (choice[0] == '#')
  {
    const std::string digits = choice.substr(1);
    // At most nine digits, so stoul cannot exceed the range of unsigned (999999999 < 2^32).
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return FindId(menu, (unsigned)std::stoul(digits));
  }
  HMENU m = menu;
  const std::vector<std::string> parts = SplitPath(choice);
  for (size_t i = 0; i < parts.size(); ++i)
  {
    const bool last = i + 1 == parts.size();
    const SWELL_Menu::Item* found = nullptr;
    for (const auto& it : m->items)
      if (!it.separator && it.label == parts[i] && (last ? !it.submenu : it.submenu != nullptr))
      {
        found = &it;
        break;
      }
    if (!found) return 0;
    // The id is returned as stored, which may be 0.
    if (last) return found->id;
    m = found->submenu;
  }
  return 0;
}

int TrackPopupMenu(HMENU menu, int flags, int x, int y, int, HWND owner, const void*)
{
  auto& s = state();
  SWELL_ShownMenu rec;
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!Live(menu)) return 0;
    rec.x = x;
    rec.y = y;
    // Describes the menu before the backend runs, so the record shows what was offered.
    Describe(menu, 0, rec.description);
    // Cleared so a backend that uses no scripted choice leaves the record's choice empty.
    s.lastChoice.clear();
  }
  const SWELL_MenuBackend* b = gBackend.load();
  // The backend runs without the lock: a real menu runs its own event loop.
  unsigned id = (b ? b : &kScripted)->track(menu, x, y, owner);
  {
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // Only an id the menu holds counts as a choice.
    if (id && (!Live(menu) || !FindId(menu, id))) id = 0;
    rec.choice = s.lastChoice;
    rec.result = id;
    s.shown.push_back(std::move(rec));
  }
  // Without TPM_RETURNCMD the result is only 1 for a choice and 0 for dismissal.
  return (flags & TPM_RETURNCMD) ? (int)id : (id != 0 ? 1 : 0);
}

const SWELL_MenuBackend* SWELL_SetMenuBackend(const SWELL_MenuBackend* backend)
{
  // Returns the previous backend, null when it was the scripted one.
  return gBackend.exchange(backend);
}

void SWELL_QueueMenuChoice(const std::string& choice)
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().choices.push_back(choice);
}

void SWELL_ClearMenuChoices()
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().choices.clear();
}

size_t SWELL_PendingMenuChoices()
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  return state().choices.size();
}

std::vector<SWELL_ShownMenu> SWELL_ShownMenus()
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // Returns a copy, so the caller holds no reference into shared state.
  return state().shown;
}

void SWELL_ClearShownMenus()
{
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().shown.clear();
}

bool SWELL_TakeScriptedChoice(HMENU menu, unsigned* id)
{
  // The lock spans the empty check and the pop, so no other thread can take the choice between
  // them; the recursive mutex lets ScriptedTrack lock again.
  std::lock_guard<std::recursive_mutex> g(state().lock);
  if (state().choices.empty()) return false;
  const unsigned r = ScriptedTrack(menu, 0, 0, nullptr);
  if (id) *id = r;
  return true;
}
