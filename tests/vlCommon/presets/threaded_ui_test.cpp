// The worker threads: one job at a time, queued requests, answers and
// menus handed to the editor's thread, clean destruction; and the menus
// built from preset folders.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "HeadlessGraphics.h"
#include "IPopupControl.h"
#include "VLConfig.h"
#include "VLThreadedUI.h"
#include "Waiting.h"
#include "cocoa/Foundation.h"
#include "preset_rig.h"

using namespace presets_test;

namespace {

// Message boxes and questions that a test holds open until it lets them go.
class GatedGraphics : public HeadlessGraphics
{
public:
  using HeadlessGraphics::HeadlessGraphics;

  // Both kinds of box go through Show, so each one is recorded, blocks while the test holds it,
  // and returns the answer last given to SetAnswer (true unless changed).
  bool ShowMessage(const char*, const char* text) override { return Show(text); }
  bool InputMessage(const char*, const char* text) override { return Show(text); }

  // Hold(true) makes every box opened from now on wait. Hold(false) wakes boxes already waiting
  // through notify_all, so their wait condition is checked again.
  void Hold(bool hold)
  {
    std::lock_guard<std::mutex> g(mLock);
    mHold = hold;
    mChanged.notify_all();
  }
  void SetAnswer(bool answer)
  {
    std::lock_guard<std::mutex> g(mLock);
    mAnswer = answer;
  }
  // Waits until n boxes have been opened.
  bool WaitForOpened(int n)
  {
    std::unique_lock<std::mutex> g(mLock);
    // A held box counts as opened, because Show records it before it waits. The result is false if
    // fewer than n boxes appear within kztest::kHangSeconds.
    return mChanged.wait_for(g, std::chrono::duration<double>(kztest::kHangSeconds),
                             [&] { return (int)mShown.size() >= n; });
  }
  std::vector<std::string> Shown()
  {
    std::lock_guard<std::mutex> g(mLock);
    return mShown;
  }
  // The largest number of Show calls that were running at the same moment. A value of 1 means no
  // two boxes were ever open together.
  int MostAtOnce() const { return mMostAtOnce.load(); }

private:
  bool Show(const char* text)
  {
    // The counter is raised before the lock is taken, so two boxes opened at once are both
    // counted. Example: a second Show arriving while one waits sees now = 2.
    int now = ++mOpen;
    int most = mMostAtOnce.load();
    // Raises mMostAtOnce to now unless another thread has already stored a larger value. On
    // failure compare_exchange_weak reloads most, so the loop ends once most >= now.
    while (now > most && !mMostAtOnce.compare_exchange_weak(most, now)) {}
    std::unique_lock<std::mutex> g(mLock);
    mShown.push_back(text ? text : "");
    mChanged.notify_all();
    // Waiting releases mLock, so Hold, Shown and WaitForOpened keep working while this box stays
    // open.
    mChanged.wait(g, [&] { return !mHold; });
    --mOpen;
    return mAnswer;
  }

  // mLock guards mHold, mAnswer and mShown. The two counters are atomic because Show changes them
  // outside the lock.
  std::mutex mLock;
  std::condition_variable mChanged;
  bool mHold = false;
  bool mAnswer = true;
  std::vector<std::string> mShown;
  std::atomic<int> mOpen{0}, mMostAtOnce{0};
};

// Runs tasks on the main run loop until done() is true, giving up after kztest::kHangSeconds. This
// is needed because answers and finished menus reach the editor only through that loop.
bool RunMainLoopUntil(const std::function<bool()>& done)
{
  return NSRunLoop::mainRunLoop()->runUntil(done, kztest::kHangSeconds);
}

class ThreadedUITest : public ::testing::Test
{
protected:
  // The fixture keeps a raw pointer to the graphics and never deletes it. dir is declared before
  // plug and gui, so dir.path() is ready here.
  ThreadedUITest()
  {
    gui = new GatedGraphics(&plug, 10, 10, 30, dir.path());
    plug.AttachGraphics(gui);
  }
  ~ThreadedUITest() override
  {
    // Lets go of any box a worker is still blocked in, then runs one pass of the main loop to
    // clear tasks posted for this test.
    gui->Hold(false);
    // Leave nothing for the next test on the main loop.
    NSRunLoop::mainRunLoop()->runOnce();
  }

  ScratchDir dir;
  PresetPlug plug;
  GatedGraphics* gui;
};

TEST_F(ThreadedUITest, OneJobAtATimeInOrder)
{
  VLThreadedUI ui(&plug);
  gui->Hold(true);
  EXPECT_TRUE(ui.isIdle());
  // All three requests are made while the first box is held. The checks that follow show the
  // second and third wait in a queue instead of opening.
  ui.process(VLThreadedUI::kShowMessage, "T", "one", "", true);
  ui.process(VLThreadedUI::kShowMessage, "T", "two", "", true);
  ui.process(VLThreadedUI::kShowMessage, "T", "three", "", true);
  ASSERT_TRUE(gui->WaitForOpened(1));
  EXPECT_FALSE(ui.isIdle());
  EXPECT_EQ(gui->Shown().size(), 1u);
  gui->Hold(false);
  ASSERT_TRUE(RunMainLoopUntil([&] { return ui.isIdle(); }));
  EXPECT_EQ(gui->Shown(), (std::vector<std::string>{"one", "two", "three"}));
  // A maximum of one box at a time, together with the order one, two, three, shows the jobs ran
  // one after another.
  EXPECT_EQ(gui->MostAtOnce(), 1);

  // Idle again: the next request starts a new worker.
  ui.process(VLThreadedUI::kShowMessage, "T", "four", "", true);
  ASSERT_TRUE(RunMainLoopUntil([&] { return ui.isIdle() && gui->Shown().size() == 4; }));
}

TEST_F(ThreadedUITest, AnswerRunsOnTheEditorThreadOnceWithItsFile)
{
  // Record what the command handler sees while it runs.
  class Plug : public PresetPlug
  {
  public:
    VLThreadedUI* ui = nullptr;
    std::vector<std::pair<int, std::string>> seen;
    std::thread::id thread;
    void OnGUIParamChange(int code) override
    {
      // Records the code together with the subject the object holds while the handler runs, so the
      // test can tell which file the answer belongs to.
      seen.emplace_back(code, ui->answerSubject());
      thread = std::this_thread::get_id();
    }
  } p;
  GatedGraphics* g = new GatedGraphics(&p, 10, 10, 30, dir.path());
  p.AttachGraphics(g);
  {
    VLThreadedUI questions(&p);
    p.ui = &questions;
    // Arguments, in the order this test uses them: threaded, command sent on yes (1019), command
    // on no (0), and the subject file the handler should see.
    questions.process(VLThreadedUI::kInputMessage, "T", "Delete?", "", true, 1019, 0, "/p/First.kzms1xl");
    ASSERT_TRUE(RunMainLoopUntil([&] { return !p.seen.empty(); }));
    EXPECT_EQ(p.seen, (std::vector<std::pair<int, std::string>>{{1019, "/p/First.kzms1xl"}}));
    EXPECT_EQ(p.thread, std::this_thread::get_id());
    // Once the handler has run, the subject reads as empty again.
    EXPECT_EQ(questions.answerSubject(), "");

    // Declined, with no command for "no": nothing is sent.
    g->SetAnswer(false);
    questions.process(VLThreadedUI::kInputMessage, "T", "Overwrite?", "", true, 1015, 0, "/p/x.kzms1xl");
    ASSERT_TRUE(RunMainLoopUntil([&] { return questions.isIdle() && g->Shown().size() == 2; }));
    // One extra loop pass gives any late task a chance to run, so that an unwanted command would
    // show up in seen.
    NSRunLoop::mainRunLoop()->runOnce();
    EXPECT_EQ(p.seen.size(), 1u);

    // Not threaded: the question and its command at once, on this thread.
    g->SetAnswer(true);
    // With threaded set to false, process returns only after the box and the command have run. No
    // subject was given, so the handler sees "".
    questions.process(VLThreadedUI::kInputMessage, "T", "New?", "", false, 1013, 0);
    EXPECT_EQ(p.seen.back(), (std::pair<int, std::string>{1013, ""}));
    EXPECT_EQ(g->Shown().back(), "New?");
  }
}

TEST_F(ThreadedUITest, FollowUpsOfAGoneObjectAreDropped)
{
  auto ui = std::make_unique<VLThreadedUI>(&plug);
  ui->process(VLThreadedUI::kInputMessage, "T", "Delete?", "", true, 1019, 0);
  // The answer is on its way to the editor's thread when the object goes.
  ASSERT_TRUE(kztest::WaitUntil([&] { return ui->isIdle(); })) << "the question never ended";
  // The single pending task is the answer on its way to the editor thread. Running it after reset
  // must deliver nothing.
  ASSERT_EQ(NSRunLoop::mainRunLoop()->pendingTaskCount(), 1u);
  ui.reset();
  NSRunLoop::mainRunLoop()->runOnce();
  EXPECT_TRUE(plug.GUIChanges().empty());
}

TEST_F(ThreadedUITest, DestructionWaitsForTheOpenBoxAndDropsTheQueue)
{
  const size_t before = NSProcessInfo::activeActivityCount();
  auto ui = std::make_unique<VLThreadedUI>(&plug);
  gui->Hold(true);
  ui->process(VLThreadedUI::kInputMessage, "T", "open", "", true, 1013, 0);
  ui->process(VLThreadedUI::kShowMessage, "T", "queued", "", true);
  ASSERT_TRUE(gui->WaitForOpened(1));
  // Each job holds one activity, both the open one and the queued one, so the count rises by two.
  ASSERT_EQ(NSProcessInfo::activeActivityCount(), before + 2);
  std::atomic<bool> destroyed{false}, destroyedWhileOpen{false};
  // The box is closed once the destructor has dropped the waiting job (its
  // activity ends), so the worker meets an empty queue only if dropping works.
  std::thread closer([&] {
    // A count of before + 1 means the destructor has dropped the queued job. Only then is the box
    // released, and the test notes whether destruction had already finished.
    const bool dropped = kztest::WaitUntil([&] { return NSProcessInfo::activeActivityCount() == before + 1; });
    destroyedWhileOpen = destroyed.load();
    gui->Hold(false);
    EXPECT_TRUE(dropped) << "the destructor never dropped the waiting job";
  });
  ui.reset();  // waits for the box, then ends
  destroyed = true;
  closer.join();
  // The destructor may return only after the open box closes, so destroyed must still have been
  // false when the box was released.
  EXPECT_FALSE(destroyedWhileOpen.load()) << "destruction ended while the box was open";
  NSRunLoop::mainRunLoop()->runOnce();
  // Only the open box was shown, and its 1013 answer was not delivered, because the object was
  // gone.
  EXPECT_EQ(gui->Shown(), std::vector<std::string>{"open"});
  EXPECT_TRUE(plug.GUIChanges().empty());
  EXPECT_EQ(NSProcessInfo::activeActivityCount(), before);
}

TEST_F(ThreadedUITest, ARebuildWaitingIsNotQueuedTwice)
{
  // The factory folder is named after the product code "TEST" passed to VLConfig below.
  fs::create_directories(dir / "plugin/Contents/Resources/Factory Presets - TEST");
  ScopedEnv l("KZ_LOCAL_DOMAIN_DIR", dir / "local");
  ScopedEnv u("KZ_USER_DOMAIN_DIR", dir / "user");
  fs::create_directories(dir / "local");
  VLConfig config(gui, "KZ Series", "TEST", "SKZS");
  VLThreadedUI ui(&plug);
  int rebuilt = 0, presetMenus = 0;
  ui.setMenuReceiver([&](IPopupControl*, VLMenuEntries&& list) {
    ++rebuilt;
    // Preset menus begin with "Refresh" and file menus with "Open...", so presetMenus counts only
    // the preset rebuilds.
    presetMenus += list.itemLabels.front() == "Refresh";
  });
  gui->Hold(true);
  ui.process(VLThreadedUI::kShowMessage, "T", "busy", "", true);
  ASSERT_TRUE(gui->WaitForOpened(1));
  IPopupControl* popup = reinterpret_cast<IPopupControl*>(0x1);
  // Two identical preset rebuilds and one file rebuild are queued behind the busy box. Two menus
  // in total, one of them a preset menu, show the repeated request was merged.
  ui.processRefreshPresetPopup(VLThreadedUI::kRefreshPresetPopup, popup, &config, ".kzms1xl");
  ui.processRefreshPresetPopup(VLThreadedUI::kRefreshPresetPopup, popup, &config, ".kzms1xl");
  ui.processRefreshFilePopup(VLThreadedUI::kRefreshFilePopup, popup, &config);
  gui->Hold(false);
  ASSERT_TRUE(RunMainLoopUntil([&] { return rebuilt == 2 && ui.isIdle(); }));
  // An extra pass would let a third, duplicate rebuild surface before the counts are checked.
  NSRunLoop::mainRunLoop()->runOnce();
  EXPECT_EQ(rebuilt, 2);
  EXPECT_EQ(presetMenus, 1);
}

TEST_F(ThreadedUITest, FinishedMenusReplaceThePopupsEntriesOnTheEditorThread)
{
  IBitmap button(nullptr, 20, 40, 2);
  // Not attached: the editor's control list is fixed already.
  auto owned = std::make_unique<IPopupControl>(&plug, 0, 0, -1, &button, 2000);
  IPopupControl* popup = owned.get();
  popup->AddItem("old", 1024, "/old.kzms1xl");
  popup->selectedItem = 0;
  VLThreadedUI ui(&plug);
  ui.processRefreshFilePopup(VLThreadedUI::kRefreshFilePopup, popup, nullptr);
  // Nothing changes before the editor's thread takes the list.
  ASSERT_TRUE(kztest::WaitUntil([&] { return ui.isIdle(); })) << "the menu was never built";
  // The worker has finished, yet the popup keeps its old entry until the main loop hands over the
  // new list.
  EXPECT_EQ(popup->Items().itemLabels, std::vector<std::string>{"old"});
  // After the hand-over, the file menu replaces every entry, from "Open..." to "About...".
  ASSERT_TRUE(RunMainLoopUntil([&] { return popup->NItems() > 1; }));
  EXPECT_EQ(popup->Items().itemLabels.front(), "Open...");
  EXPECT_EQ(popup->Items().itemLabels.back(), "About...");
}

// ---- menus ----

std::vector<std::string> Labels(const VLMenuEntries& list)
{
  return list.itemLabels;
}

class MenuTest : public ::testing::Test
{
protected:
  // dir is declared first, so it is built before the ScopedEnv members and the graphics that use
  // its path.
  MenuTest()
    : local("KZ_LOCAL_DOMAIN_DIR", dir / "local"), user("KZ_USER_DOMAIN_DIR", dir / "user"),
      gui(&plug, 10, 10, 30, dir.path())
  {
    fs::create_directories(dir / "local");
  }
  // Ends with a slash so it matches config.factoryPresetFolder exactly.
  std::string factory() { return dir / "plugin/Contents/Resources/Factory Presets - KZMS1XL/"; }
  // Only names matter to the menu; the contents are never read.
  void preset(const std::string& path) { WriteFile(path, "x"); }

  ScratchDir dir;
  ScopedEnv local, user;
  PresetPlug plug;
  HeadlessGraphics gui;
};

TEST_F(MenuTest, PresetMenuFromAFolderTree)
{
  std::string f = factory();
  // The tree mixes preset files, an upper-case extension, other extensions, an empty folder chain,
  // a fifo, a directory symlink loop and a symlink to a device. The expected labels list only the
  // regular preset files.
  preset(f + "B/b1.kzms1xl");
  preset(f + "a/a2.kzms1xl");
  preset(f + "a/A1.KZMS1XL");
  preset(f + "a/notes.txt");
  preset(f + "Top.kzms1xl");
  preset(f + ".kzms1xl");
  preset(f + "xl.kzms1xl.bak");
  fs::create_directories(f + "B/Empty/Deeper");
  preset(f + "B/Empty/Deeper/readme");
  mkfifo((f + "pipe.kzms1xl").c_str(), 0644);
  fs::create_directory_symlink("..", f + "a/loop");
  fs::create_symlink("/dev/null", f + "dev.kzms1xl");

  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  ASSERT_EQ(config.factoryPresetFolder, f);
  VLMenuEntries list;
  VLThreadedUI::refreshPresetPopup(&list, &config, ".kzms1xl");
  // Sorting ignores case: "a" comes before "B", and "A1" before "a2". Folders are listed before
  // loose files such as "Top".
  const std::vector<std::string> labels = {
      "Refresh", "<SEP>", "Default settings", "<SEP>", "<SUB>Factory Presets",
      "",  // the file named just ".kzms1xl"
      "<SUB>a", "A1", "a2", "</SUB>",
      "<SUB>B", "b1", "</SUB>",
      "Top", "</SUB>"};
  EXPECT_EQ(Labels(list), labels);
  ASSERT_EQ(list.size(), labels.size());
  // Refresh sends 1020, Default settings 1022, and each preset 1024 with its full path. Submenu
  // headers such as index 6, "<SUB>a", carry 0 and no file.
  EXPECT_EQ(list.itemData[0], 1020);
  EXPECT_EQ(list.itemData[2], 1022);
  EXPECT_EQ(list.itemData[7], 1024);
  EXPECT_EQ(*list.itemFiles[7], f + "a/A1.KZMS1XL");
  EXPECT_EQ(*list.itemFiles[13], f + "Top.kzms1xl");
  EXPECT_FALSE(list.itemFiles[6].has_value());
  EXPECT_EQ(list.itemData[6], 0);

  // A user preset folder set in the configuration is not listed.
  preset(dir / "mine/Vocals/Warm.kzms1xl");
  // Setting a user preset folder leaves the menu identical.
  ASSERT_TRUE(config.SetUserPresetFolder((dir / "mine/").c_str()));
  VLThreadedUI::refreshPresetPopup(&list, &config, ".kzms1xl");
  EXPECT_EQ(Labels(list), labels);
}

TEST_F(MenuTest, MissingFolderGivesAnEmptySubmenu)
{
  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  VLMenuEntries list;
  VLThreadedUI::refreshPresetPopup(&list, &config, ".kzms1xl");
  // With no factory folder, the submenu opens and closes at once.
  EXPECT_EQ(Labels(list), (std::vector<std::string>{"Refresh", "<SEP>", "Default settings", "<SEP>",
                                                    "<SUB>Factory Presets", "</SUB>"}));
  VLThreadedUI::refreshFilePopup(&list, &config);
  EXPECT_EQ(list.itemLabels.front(), "Open...");
  EXPECT_EQ(list.itemData.front(), 1000);
  EXPECT_EQ(list.itemLabels.back(), "About...");
  EXPECT_EQ(list.itemData.back(), 1006);
  // Codes the file menu must contain somewhere between its first and last entries.
  for (int code : {1002, 1008, 1012, 1014, 1016, 1018})
    EXPECT_NE(std::find(list.itemData.begin(), list.itemData.end(), code), list.itemData.end()) << code;
}

TEST_F(MenuTest, LargeFoldersStopAtTheLimitWithSubmenusClosed)
{
  std::string f = factory();
  // 30 folders of 40 presets give 1200 presets. The list is expected to stop just past 1000
  // entries.
  for (int d = 0; d < 30; ++d)
    for (int i = 0; i < 40; ++i) preset(f + "Folder " + std::to_string(d) + "/P" + std::to_string(i) + ".kzms1xl");
  VLConfig config(&gui, "KZ Series", "KZMS1XL", "SKZS");
  VLMenuEntries list;
  VLThreadedUI::refreshPresetPopup(&list, &config, ".kzms1xl");
  EXPECT_GT(list.size(), 1000u);
  EXPECT_LT(list.size(), 1010u);
  int depth = 0;
  for (const std::string& l : list.itemLabels)
  {
    if (l.rfind("<SUB>", 0) == 0) ++depth;
    if (l == "</SUB>") --depth;
    ASSERT_GE(depth, 0);
  }
  // Even when the list is cut short, every opened submenu is closed and none closes twice.
  EXPECT_EQ(depth, 0);
}

}  // namespace
