// Popup menus: building from the entry list, choosing through the scripted
// menu backend, and stepping through the entries with files.
#include <gtest/gtest.h>

#include <string>

#include "IPopupControl.h"
#include "editor_rig.h"
#include "swell/swell_menu.h"

using namespace editorparts;

namespace
{

// The preset menu of the editor: entries 0..6.
VLMenuEntries PresetMenu()
{
  // Markers take entry indexes too. The menu id of an entry is the base plus its index, so with
  // base 2000 Glue is 2005 and Punch is 2006.
  VLMenuEntries e;
  e.AddItem("Refresh", 1025);
  e.AddItem("<SEP>");
  e.AddItem("Default settings", 1024, "/p/Default.kzp");
  e.AddItem("<SEP>");
  e.AddItem("<SUB>Factory Presets");
  e.AddItem("Glue", 1024, "/p/Factory/Glue.kzp");
  e.AddItem("Punch", 1024, "/p/Factory/Punch.kzp");
  e.AddItem("</SUB>");
  return e;
}

// Builds a menu, renders it as text and destroys it, so no menu outlives a comparison.
std::string Describe(const VLPopupEntries& p)
{
  HMENU m = p.BuildMenu();
  std::string s = SWELL_DescribeMenu(m);
  DestroyMenu(m);
  return s;
}

class Popup : public ::testing::Test
{
protected:
  // Clears queued choices and the record of shown menus, so the counts each test reads start from
  // zero.
  void SetUp() override
  {
    SWELL_ClearMenuChoices();
    SWELL_ClearShownMenus();
  }
  // Drops any choices left queued, so they cannot answer a menu in a later test.
  void TearDown() override { SWELL_ClearMenuChoices(); }
};

}  // namespace

TEST_F(Popup, EntriesBuildSeparatorsAndNestedSubmenus)
{
  VLPopupEntries p(2000);
  p.ReplaceItems(PresetMenu());
  EXPECT_EQ(Describe(p),
            "Refresh [2000]\n"
            "---\n"
            "Default settings [2002]\n"
            "---\n"
            "Factory Presets >\n"
            "  Glue [2005]\n"
            "  Punch [2006]\n");

  VLPopupEntries nested(1000);
  // Ids follow the entry index, markers included. a is entry 0 and gets 1000, b is entry 2 and
  // gets 1002, c gets 1004, d gets 1006 and e gets 1008.
  for (const char* l : {"a", "<SUB>One", "b", "<SUB>Two", "c", "</SUB>", "d", "</SUB>", "e"}) nested.AddItem(l, 0);
  EXPECT_EQ(Describe(nested), "a [1000]\nOne >\n  b [1002]\n  Two >\n    c [1004]\n  d [1006]\ne [1008]\n");
}

TEST_F(Popup, UnbalancedSubmenusStillBuild)
{
  struct Case
  {
    std::vector<const char*> labels;
    const char* menu;
  };
  const Case cases[] = {
    {{"</SUB>", "a", "</SUB>", "b"}, "a [1001]\nb [1003]\n"},            // stray closes are ignored
    {{"<SUB>S", "a", "<SUB>T", "b"}, "S >\n  a [1001]\n  T >\n    b [1003]\n"},  // unclosed run to the end
    {{"<SUB>", "</SUB>"}, " >\n"},
    {{}, ""},
  };
  for (const Case& c : cases)
  {
    VLPopupEntries p(1000);
    for (const char* l : c.labels) p.AddItem(l, 0);
    EXPECT_EQ(Describe(p), c.menu);
  }
  // A deep nest stops nesting at the menu layer's depth limit.
  VLPopupEntries deep(1000);
  // 20000 nested openings. The top level keeps exactly one item, the outermost submenu.
  for (int i = 0; i < 20000; ++i) deep.AddItem("<SUB>x", 0);
  HMENU m = deep.BuildMenu();
  EXPECT_EQ(GetMenuItemCount(m), 1);
  DestroyMenu(m);
}

TEST_F(Popup, LabelsAreCopiedWithBounds)
{
  VLPopupEntries p(1000);
  // A 5000-character label is cut to kSwellMenuLabelMax characters.
  p.AddItem(std::string(5000, 'x').c_str(), 1);
  HMENU m = p.BuildMenu();
  SWELL_MenuItemView v;
  ASSERT_TRUE(SWELL_GetMenuItem(m, 0, &v));
  EXPECT_EQ(v.label.size(), kSwellMenuLabelMax);
  DestroyMenu(m);
}

TEST_F(Popup, ChoosingAnEntrySendsItsCommand)
{
  Rig rig;
  IBitmap strip = rig.Strip("button", 20, 10, 2);
  auto* p = rig.Add(new IPopupControl(rig.plug.get(), 30, 20, -1, &strip, 2000));
  p->ReplaceItems(PresetMenu());
  // Screen y decreases going down. A control at y 20 is at screen y 880 below an origin at 900.
  rig.g->SetScreenOrigin(100, 900);
  rig.Attach();

  // Queued by path. Punch is entry 6 and carries command 1024, which is what reaches the plug-in.
  SWELL_QueueMenuChoice("Factory Presets/Punch");
  rig.g->MouseDown(35, 25);
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(30, 20), 2) << "pressed while held";
  // The release, still on the button, is what opens the menu. The selection is only known after
  // it.
  rig.g->MouseUp(36, 24);
  EXPECT_EQ(p->selectedItem, 6);
  EXPECT_EQ(rig.plug->GUIChanges(), std::vector<int>{1024});
  rig.g->Frame();
  EXPECT_EQ(rig.FrameAt(30, 20), 1) << "released";
  const auto shown = SWELL_ShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  // Just below the button: its top-left corner on the screen, one frame down.
  EXPECT_EQ(shown[0].x, 100 + 30);
  EXPECT_EQ(shown[0].y, 900 - 20 - 10);
  EXPECT_EQ(shown[0].result, 2006u);
  EXPECT_EQ(p->menuX, 130);
  // menuY keeps the button's top at 880. The menu itself was shown at 870, one 10-pixel frame
  // lower.
  EXPECT_EQ(p->menuY, 880);

  // By id, and a top-level entry.
  rig.plug->ClearRecords();
  // Chosen by id: 2000 is entry 0, Refresh, which sends 1025.
  SWELL_QueueMenuChoice("#2000");
  rig.g->Click(35, 25);
  EXPECT_EQ(p->selectedItem, 0);
  EXPECT_EQ(rig.plug->GUIChanges(), std::vector<int>{1025});
}

TEST_F(Popup, NothingChosenNothingSent)
{
  Rig rig;
  IBitmap strip = rig.Strip("button", 20, 10, 2);
  auto* p = rig.Add(new IPopupControl(rig.plug.get(), 30, 20, -1, &strip, 2000));
  p->ReplaceItems(PresetMenu());
  // A known selection, so the test can show that none of the failed choices below changes it.
  p->selectedItem = 2;
  rig.Attach();

  rig.g->Click(35, 25);  // dismissed: nothing queued
  rig.plug->ClearRecords();
  SWELL_QueueMenuChoice("Factory Presets");  // a submenu is no choice
  rig.g->Click(35, 25);
  SWELL_QueueMenuChoice("No such entry");
  rig.g->Click(35, 25);
  // Three clicks showed three menus, but the dismissal, the submenu and the unknown label each
  // chose nothing.
  EXPECT_EQ(SWELL_ShownMenus().size(), 3u);
  // Released outside: no menu at all.
  rig.g->MouseDown(35, 25);
  // The release at (80, 50) is outside the button, so no fourth menu opens.
  rig.g->MouseUp(80, 50);
  // A right click neither presses nor opens.
  IMouseMod right(false, true);
  rig.g->MouseDown(35, 25, right);
  EXPECT_EQ(p->GetValue(), 0.0);
  rig.g->MouseUp(35, 25, right);
  EXPECT_EQ(SWELL_ShownMenus().size(), 3u);
  EXPECT_TRUE(rig.plug->GUIChanges().empty());
  // Still 2, as set before: no path through this test selected anything.
  EXPECT_EQ(p->selectedItem, 2);
}

TEST_F(Popup, InvisiblePopupOpensBelowItsArea)
{
  Rig rig;
  IRECT area(40, 10, 60, 20);
  auto* p = rig.Add(new IInvisiblePopupControl(rig.plug.get(), &area, -1, 1000));
  VLMenuEntries e;
  e.AddItem("Load...", 1030);
  e.AddItem("Save...", 1031);
  p->ReplaceItems(std::move(e));
  rig.g->SetScreenOrigin(100, 900);
  rig.Attach();
  SWELL_QueueMenuChoice("Save...");
  rig.g->Click(45, 15);
  EXPECT_EQ(rig.plug->GUIChanges(), std::vector<int>{1031});
  EXPECT_EQ(p->selectedItem, 1);
  const auto shown = SWELL_ShownMenus();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].x, 140);
  // x 140 is the origin 100 plus the area's left 40. y is 900 less the area's top 10 and its
  // height 10.
  EXPECT_EQ(shown[0].y, 900 - 10 - 10);
  rig.g->MouseDown(45, 15);
  // The release at x 70 is past the area's right edge at 60, so the count stays at 1.
  rig.g->MouseUp(70, 15);  // outside its area
  EXPECT_EQ(SWELL_ShownMenus().size(), 1u);
}

TEST_F(Popup, SteppingWrapsBothWays)
{
  VLPopupEntries p(2000);
  p.ReplaceItems(PresetMenu());
  struct Case
  {
    const char* what;
    int dir;
    const char* path;
    const char* file;
    int selected;
  };
  // Only entries with files count. From Default (entry 2), next skips the markers to Glue (5).
  // From Punch (6), next wraps back to Default (2).
  const Case cases[] = {
    {"next", +1, "/p/Default.kzp", "/p/Factory/Glue.kzp", 5},
    {"next wraps from the last", +1, "/p/Factory/Punch.kzp", "/p/Default.kzp", 2},
    {"previous", -1, "/p/Factory/Punch.kzp", "/p/Factory/Glue.kzp", 5},
    {"previous wraps from the first", -1, "/p/Default.kzp", "/p/Factory/Punch.kzp", 6},
    {"empty path: first after entry 0", +1, "", "/p/Default.kzp", 2},
    {"no path: the last backwards", -1, nullptr, "/p/Factory/Punch.kzp", 6},
    {"unknown path", +1, "/elsewhere.kzp", nullptr, 99},
    {"unknown path backwards", -1, "/elsewhere.kzp", nullptr, 99},
    {"a marker is no path", +1, "<SUB>Factory Presets", nullptr, 99},
  };
  for (const Case& c : cases)
  {
    // Reset before each case, so an unchanged selection shows up as 99.
    p.selectedItem = 99;
    const char* f = c.dir > 0 ? p.GetNextItemFile(c.path) : p.GetPreviousItemFile(c.path);
    if (c.file)
      EXPECT_STREQ(f, c.file) << c.what;
    else
      EXPECT_EQ(f, nullptr) << c.what;
    EXPECT_EQ(p.selectedItem, c.selected) << c.what;
  }
}

TEST_F(Popup, SteppingSmallAndOddLists)
{
  // One preset: both ways give it back.
  VLPopupEntries one(2000);
  one.AddItem("Refresh", 1025);
  one.AddItem("Only", 1024, "/p/Only.kzp");
  EXPECT_STREQ(one.GetNextItemFile("/p/Only.kzp"), "/p/Only.kzp");
  EXPECT_STREQ(one.GetPreviousItemFile("/p/Only.kzp"), "/p/Only.kzp");
  // The selection lands on entry 1, the only entry with a file.
  EXPECT_EQ(one.selectedItem, 1);

  // Empty list, and a list without files: nothing read outside the list.
  VLPopupEntries none(2000);
  EXPECT_EQ(none.GetNextItemFile(nullptr), nullptr);
  EXPECT_EQ(none.GetPreviousItemFile(""), nullptr);
  EXPECT_EQ(none.GetPreviousItemFile("/p/x.kzp"), nullptr);
  VLPopupEntries nofiles(2000);
  nofiles.AddItem("Refresh", 1025);
  nofiles.AddItem("<SEP>", 0);
  nofiles.AddItem("Marker", 0, "<none>");
  nofiles.selectedItem = 7;
  EXPECT_EQ(nofiles.GetPreviousItemFile(nullptr), nullptr);
  // A backward step that finds no file leaves the selection alone. The forward step on the next
  // line moves it to entry 0.
  EXPECT_EQ(nofiles.selectedItem, 7);
  EXPECT_EQ(nofiles.GetNextItemFile(nullptr), nullptr) << "entry 0 has no file";
  EXPECT_EQ(nofiles.selectedItem, 0);
}

TEST_F(Popup, EntryListEditing)
{
  VLPopupEntries p(1000);
  // AddItem returns the new entry's index. A null label and a null file are both accepted.
  EXPECT_EQ(p.AddItem("a", 1, "/f"), 0);
  EXPECT_EQ(p.AddItem(nullptr, 2, nullptr), 1);
  EXPECT_STREQ(p.FileOf(0), "/f");
  EXPECT_EQ(p.FileOf(1), nullptr);
  EXPECT_EQ(p.CommandOf(1), 2);
  // An index past the end gives command 0 rather than being read.
  EXPECT_EQ(p.CommandOf(5), 0);
  p.RemoveLastItem();
  EXPECT_EQ(p.NItems(), 1);
  p.Empty();
  // Removing from an empty list leaves the count at 0.
  p.RemoveLastItem();
  EXPECT_EQ(p.NItems(), 0);
  // A list whose parts differ in length is evened out, not read past.
  VLMenuEntries odd;
  odd.itemLabels = {"a", "b", "c"};
  // Three labels but only one command. The missing entries read as command 0 with no file.
  odd.itemData = {5};
  p.selectedItem = 4;
  p.ReplaceItems(std::move(odd));
  EXPECT_EQ(p.CommandOf(2), 0);
  EXPECT_EQ(p.FileOf(2), nullptr);
  EXPECT_EQ(p.selectedItem, 4) << "replacing keeps the selection";
  // Static, so it works from the id alone: 1003 gives 3, 2010 gives 10 and 999 gives -1.
  EXPECT_EQ(VLPopupEntries::EntryForMenuId(999), -1);
  EXPECT_EQ(VLPopupEntries::EntryForMenuId(1003), 3);
  EXPECT_EQ(VLPopupEntries::EntryForMenuId(2010), 10);
}
