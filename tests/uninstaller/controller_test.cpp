// The uninstaller's controller driven through its window, with an authority
// that plays a prepared part, and a real script file beside a real .app folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>

#include "MainInterface.h"
#include "TestLayout.h"
#include "security/ScriptedAuthority.h"

using namespace appkit;
using namespace security;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using Script = ScriptedAuthority::Script;

// One uninstaller window with its controller. Every redraw of the window and
// every call to the authority is logged in order.
struct Harness {
  // The harness's own application: the tests read isTerminated() on it to see whether a button
  // quit the program.
  Application app;
  // Plays the Script given to the constructor; its call log, live authorizations and open pipes
  // are checked after each run.
  ScriptedAuthority authority;
  // Redraw lines ("page<selected tab> <status text>") and authority call names, interleaved as
  // they happen; a Row's events list must equal it whole.
  std::vector<std::string> events;
  std::unique_ptr<MainInterface> ui;

  // With withBundle false no main bundle is set, which is the NoMainBundle row. The script
  // policy's owner is this process's effective user, the owner of the files the Layout writes.
  Harness(const testlayout::Layout& layout, Script script, bool withBundle = true) : authority(std::move(script)) {
    ControllerServices s;
    s.application = &app;
    // withExecutablePath gives a bundle only for the <name>.app/Contents/MacOS/<program> shape,
    // which the Layout builds.
    if (withBundle) s.mainBundle = Bundle::withExecutablePath(layout.executablePath);
    s.authority = &authority;
    s.scriptPolicy.owner = geteuid();
    ui = std::make_unique<MainInterface>(std::move(s));
    // Each redraw logs the tab and status shown at that moment, so the same status drawn twice
    // gives two entries.
    ui->window().setDisplayHandler([this](Window&) {
      events.push_back("page" + std::to_string(c().m_tabView->indexOfSelectedTabViewItem()) + " " +
                       c().m_statusMessage->stringValue());
    });
    // Authority calls go into the same vector as redraws, so one list shows their order relative
    // to each other.
    authority.setCallObserver([this](const std::string& call) { events.push_back(call); });
  }
  Controller& c() { return ui->controller(); }
  Window& window() { return ui->window(); }
  void click(Button* b) { b->performClick(); }
};

// Expected redraw lines on the second tab (index 1) while rights are asked for with a person and
// while the script runs.
const std::string kAuth = "page1 Authenticate...";
const std::string kPerform = "page1 Performing uninstall...";

// One scenario of a run: how the authority behaves, whether a script file exists, and the outcome
// the window and the program must show.
struct Row {
  std::string name;
  std::function<void(Script&)> setUp;
  bool bundle = true;
  // A value is the mode passed to writeScript; nullopt skips writing the script.
  std::optional<mode_t> scriptMode = 0755;  // none: no script file
  // What performUninstall returns when called directly, checked at the end of the test.
  long status;
  int exit;  // the program's exit status after it
  std::string text;
  std::vector<std::string> details;  // pieces the details hold, in order; none: empty
  // Must equal Harness::events exactly, redraws and calls together.
  std::vector<std::string> events;
  bool exactDetails = false;  // the details are the pieces and nothing else
};

// Makes gtest name a failing parameter by its row name rather than dumping its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::vector<Row> rows() {
  // Rights are asked for without a person first; "Authenticate..." only
  // when that is refused and a person is asked.
  const std::vector<std::string> full{"create", "copyRights", kAuth, "copyRights", kPerform, "execute", "free"};
  // After a failed rights request the run ends without execute, yet free is still called. The
  // refused list is the same sequence, so a refused script also asks for rights first.
  const std::vector<std::string> rightsOnly{"create", "copyRights", kAuth, "copyRights", "free"};
  // A refused script shows its refusal at once: no "Performing uninstall..." first.
  const std::vector<std::string> refused{"create", "copyRights", kAuth, "copyRights", "free"};
  // Added to "Uninstall failed." only when rights were denied or interaction was not allowed.
  const std::string rightsLine =
      "\nAdministrator rights are needed to remove the plug-ins, and they were not granted.";
  const std::vector<std::string> rightsNeeded{"Administrator rights are needed", "as root", "pkexec"};
  // Fields in order: name, setUp, bundle, scriptMode, status, exit, text, details, events,
  // exactDetails. In these rows exit is 0 after success, 1 when the script itself failed or was
  // killed, and 2 for every other failure, cancel or refusal.
  return {
      {"CreateFails", [](Script& s) { s.createStatus = errAuthorizationInternal; }, true, 0755,
       errAuthorizationInternal, 2, "Uninstall failed.", {}, {"create"}},
      {"UserCancels", [](Script& s) { s.copyRightsStatus = errAuthorizationCanceled; }, true, 0755,
       errAuthorizationCanceled, 2, "Uninstall was canceled.", {}, rightsOnly},
      {"RightsDenied", [](Script& s) { s.copyRightsStatus = errAuthorizationDenied; }, true, 0755,
       errAuthorizationDenied, 2, "Uninstall failed." + rightsLine, rightsNeeded, rightsOnly},
      {"InteractionNotAllowed", [](Script& s) { s.copyRightsStatus = errAuthorizationInteractionNotAllowed; },
       true, 0755, errAuthorizationInteractionNotAllowed, 2, "Uninstall failed." + rightsLine, rightsNeeded,
       rightsOnly},
      {"NoMainBundle", [](Script&) {}, false, 0755, -18, 2, "Uninstall failed.", {}, rightsOnly},
      {"ExecuteFails", [](Script& s) { s.executeStatus = errAuthorizationToolExecuteFailure; }, true, 0755,
       errAuthorizationToolExecuteFailure, 2, "Uninstall failed.", {}, full},
      {"ScriptRan", [](Script& s) { s.output = "Removed KZ1.component\n"; }, true, 0755, 0, 0,
       "Uninstall completed successful.", {"Removed KZ1.component\n"}, full, true},
      {"ScriptRanSilently", [](Script&) {}, true, 0755, 0, 0, "Uninstall completed successful.", {}, full},
      // Rights held already (root): nothing is asked, nor said to be.
      {"RightsHeldAlready", [](Script& s) { s.asks = false; }, true, 0755, 0, 0, "Uninstall completed successful.",
       {}, {"create", "copyRights", kPerform, "execute", "free"}},
      {"OutputInOneBytePiecesIsMacRoman",
       [](Script& s) {
         // With one byte per read, the expected details are these bytes converted from Mac OS
         // Roman to UTF-8, so conversion must not depend on where reads split the output.
         s.output = "Caf\x8e \xa5 100\xa1 \xdb\r\nend";
         s.pieceSize = 1;
       },
       true, 0755, 0, 0, "Uninstall completed successful.", {"Caf\xc3\xa9 \xe2\x80\xa2 100\xc2\xb0 \xe2\x82\xac\r\nend"},
       full, true},
      // A script that fails is not a success; its output stays visible.
      {"ScriptExitsNonZero",
       [](Script& s) {
         // The output has no trailing newline; the details expect one added before the exit status
         // note.
         s.output = "rm: cannot remove KZ1.component";
         s.exit = {ToolExit::How::Exited, 3};
       },
       true, 0755, Controller::kStatusScriptFailed, 1,
       "Uninstall failed.\nThe uninstall script failed with exit status 3.",
       {"rm: cannot remove KZ1.component\n", "exit status 3"}, full},
      {"ScriptKilled",
       [](Script& s) {
         s.output = "Removing...\n";
         // SIGKILL is signal 9, which the text names "Killed".
         s.exit = {ToolExit::How::Signaled, SIGKILL};
       },
       true, 0755, Controller::kStatusScriptFailed, 1, "Uninstall failed.\nThe uninstall script was stopped by signal 9 (Killed).",
       {"Removing...\n", "signal 9"}, full},
      {"AgentDismissedAtStart", [](Script& s) { s.exit = {ToolExit::How::Exited, 126, errAuthorizationCanceled}; },
       true, 0755, errAuthorizationCanceled, 2, "Uninstall was canceled.", {}, full},
      {"ReadErrorKeepsWhatWasRead",
       [](Script& s) {
         s.output = "hello world";
         // Reading fails after 5 bytes: the details keep "hello" plus a newline, then a note that
         // the rest could not be read. The status stays 0.
         s.failReadAfter = 5;
       },
       true, 0755, 0, 0, "Uninstall completed successful.", {"hello\n", "could not be read"}, full},
      // Scripts that someone else could have written are never run.
      // The reason's first line shows with the result, the details hold it all.
      {"GroupWritableScriptRefused", [](Script&) {}, true, 0775, Controller::kStatusScriptRefused, 2,
       "Uninstall failed.\nThe uninstall script was not run. The uninstall script \"%s\" can be changed by users "
       "other than its owner.",
       {"not run", "can be changed by users other than its owner"}, refused},
      {"MissingScriptRefused", [](Script&) {}, true, std::nullopt, Controller::kStatusScriptRefused, 2,
       "Uninstall failed.\nThe uninstall script was not run. There is no uninstall script at \"%s\".",
       {"not run", "There is no uninstall script"}, refused},
  };
}

// Each piece must appear at or after the end of the previous match. For {"hello\n", "could not be
// read"} the first is found at 0, so the search for the second starts at 6. No pieces means the
// text must be empty.
void expectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  if (pieces.empty()) {
    EXPECT_EQ(text, "");
    return;
  }
  size_t at = 0;
  for (const std::string& p : pieces) {
    const size_t found = text.find(p, at);
    // ASSERT_NE returns only from this helper, not from the calling test, which goes on with its
    // other checks.
    ASSERT_NE(found, std::string::npos) << "\"" << p << "\" not in order in \"" << text << "\"";
    at = found + p.size();
  }
}

class ControllerRun : public testing::TestWithParam<Row> {};

TEST_P(ControllerRun, ShowsResultDetailsAndCloseAfterTheRun) {
  const Row& row = GetParam();
  testlayout::Layout layout;
  KZ_REQUIRE_LAYOUT(layout);
  // Mode 0775 leaves the script group-writable, which the GroupWritableScriptRefused row expects
  // to be refused.
  if (row.scriptMode) layout.writeScript("#!/bin/sh\n", *row.scriptMode);

  Script script;
  row.setUp(script);
  Harness h(layout, script, row.bundle);
  // Every check below reads the end state right after this click, so the whole run finishes inside
  // it.
  h.click(h.c().m_okButton);
  Controller& c = h.c();

  std::string text = row.text;
  // %s stands for the resolved script path: the canonical folder plus "/.Uninstall.command".
  if (const size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, std::filesystem::canonical(layout.folder).string() + "/.Uninstall.command");
  EXPECT_EQ(c.m_statusMessage->stringValue(), text);
  EXPECT_EQ(c.exitStatus(), row.exit);
  expectInOrder(c.m_detailsTextView->string(), row.details);
  // Only ScriptRan and OutputInOneBytePiecesIsMacRoman set this; they also forbid any text beyond
  // the pieces.
  if (row.exactDetails) {
    std::string all;
    for (const auto& p : row.details) all += p;
    EXPECT_EQ(c.m_detailsTextView->string(), all);
  }
  EXPECT_EQ(h.events, row.events);

  // Whatever happened, the window now offers Close and the details.
  EXPECT_EQ(c.m_tabView->indexOfSelectedTabViewItem(), 1);
  EXPECT_TRUE(c.m_cancelButton->isHidden());
  EXPECT_FALSE(c.m_okButton->isHidden());
  EXPECT_EQ(c.m_okButton->title(), "Close");
  EXPECT_EQ(c.m_okButton->tag(), Controller::kTagClose);
  EXPECT_TRUE(c.m_detailsButton->isVisible());
  EXPECT_TRUE(c.m_detailsText->isVisible());
  // After the run the window is resizable, 441 to 1000 points wide, with its height fixed at 228
  // while the details are closed.
  EXPECT_TRUE(h.window().showsResizeIndicator());
  EXPECT_EQ(h.window().maxSize(), (Size{1000, 228}));
  EXPECT_EQ(h.window().minSize(), (Size{441, 228}));
  EXPECT_FALSE(h.app.isTerminated());

  // The authority saw the requests the system expects, and nothing is left open.
  EXPECT_EQ(h.authority.liveAuthorizations(), 0u);
  EXPECT_EQ(h.authority.openPipes(), 0);
  int rightsRequests = 0;
  for (const auto& call : h.authority.calls()) {
    if (call.name == "create") {
      EXPECT_FALSE(call.rightsGiven || call.environmentGiven);
      EXPECT_EQ(call.flags, 0u);
    } else if (call.name == "copyRights") {
      EXPECT_THAT(call.rightNames, ElementsAre("system.privilege.admin"));
      EXPECT_FALSE(call.environmentGiven);
      // First without interaction, then allowing it.
      EXPECT_EQ(call.flags, rightsRequests++ == 0 ? 0x12u : 0x13u);
    } else if (call.name == "execute") {
      // The script runs by its resolved path, not by the path built from the bundle.
      EXPECT_EQ(call.path, std::filesystem::canonical(layout.scriptPath).string());
      // Exactly one argument, the empty string.
      EXPECT_THAT(call.arguments, ElementsAre(""));
      EXPECT_EQ(call.flags, 0u);
    } else {
      EXPECT_EQ(call.flags, 0u);
    }
  }

  // The same run called directly answers its status and the same text.
  Harness direct(layout, script, row.bundle);
  std::string output = "stale";
  EXPECT_EQ(direct.c().performUninstall(&output), row.status);
  EXPECT_EQ(output, c.m_detailsTextView->string());
}

// Test names come from Row::name, so every name must be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Rows, ControllerRun, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

TEST(Controller, AwakeFromNibSetsUpAFixedCentredWindowNamedAfterTheApplication) {
  testlayout::Layout layout("KZ Series Uninstaller");
  KZ_REQUIRE_LAYOUT(layout);
  // A 1440 x 900 main screen puts its centre at (720, 450); a centred 441 x 228 window then has
  // minX 499.5 and minY 336.
  Screen::setMainFrame(makeRect(0, 0, 1440, 900));
  Harness h(layout, {});
  Controller& c = h.c();
  Window& w = h.window();

  EXPECT_EQ(c.m_tabView->indexOfSelectedTabViewItem(), 0);
  EXPECT_TRUE(c.m_okButton->isVisible() && c.m_okButton->isEnabled());
  EXPECT_TRUE(c.m_cancelButton->isVisible() && c.m_cancelButton->isEnabled());
  EXPECT_FALSE(c.m_detailsButton->isVisible());
  EXPECT_FALSE(c.m_detailsText->isVisible());
  EXPECT_FALSE(w.showsResizeIndicator());
  EXPECT_EQ(w.defaultButtonCell(), c.m_okButton->cell());
  EXPECT_EQ(c.m_detailsTextView->enclosingScrollView()->autoresizingMask(), 10u);
  EXPECT_EQ(w.frame().size, (Size{441, 228}));
  EXPECT_NEAR(w.frame().minX() + 441 / 2.0, 720, 1);
  EXPECT_NEAR(w.frame().minY() + 228 / 2.0, 450, 1);
  EXPECT_EQ(w.minSize(), w.frame().size);
  EXPECT_EQ(w.maxSize(), w.frame().size);
  EXPECT_EQ(w.title(), "KZ Series Uninstaller");
  EXPECT_EQ(c.m_infoTextTitle->stringValue(), "KZ Series Uninstaller");
  // Setting up the window must not redraw it.
  EXPECT_EQ(w.displayCount(), 0);

  // The user cannot resize it before the run.
  w.resizeByUser({900, 600});
  EXPECT_EQ(w.frame().size, (Size{441, 228}));
}

TEST(Controller, DetailsButtonGrowsAndShrinksTheWindowDownwardInTurn) {
  testlayout::Layout layout;
  KZ_REQUIRE_LAYOUT(layout);
  Script script;
  script.output = "line\n";
  Harness h(layout, script);
  Controller& c = h.c();
  Window& w = h.window();
  ScrollView& scroll = *c.m_detailsTextView->enclosingScrollView();
  h.click(c.m_okButton);

  const Rect before = w.frame();
  const Rect scrollBefore = scroll.frame();
  auto detailsOnScreen = [&] {
    const Rect r = scroll.frameInWindow();
    return r.minY() >= 0 && r.maxY() <= w.frame().size.height;
  };
  EXPECT_FALSE(detailsOnScreen());

  // Two rounds show that each open and close pair returns exactly to the earlier frames and masks.
  for (int round = 0; round < 2; ++round) {
    const int animations = w.animatedFrameChanges();
    h.click(c.m_detailsButton);
    EXPECT_EQ(c.m_detailsButton->state(), OnState);
    // Height grows from 228 to 428 and minY drops by the same 200, so the window extends downward.
    EXPECT_EQ(w.frame(), makeRect(before.minX(), before.minY() - 200, 441, 428));
    EXPECT_EQ(w.frame().maxY(), before.maxY()) << "the top edge stays";
    EXPECT_EQ(w.minSize(), (Size{441, 428}));
    EXPECT_EQ(w.maxSize(), (Size{1000, 428}));
    EXPECT_EQ(scroll.autoresizingMask(), 18u);
    EXPECT_TRUE(detailsOnScreen());
    // Only opening the details is counted as one animated frame change.
    EXPECT_EQ(w.animatedFrameChanges(), animations + 1);

    h.click(c.m_detailsButton);
    EXPECT_EQ(c.m_detailsButton->state(), OffState);
    EXPECT_EQ(w.frame(), before);
    EXPECT_EQ(w.minSize(), (Size{441, 228}));
    EXPECT_EQ(w.maxSize(), (Size{1000, 228}));
    EXPECT_EQ(scroll.autoresizingMask(), 10u);
    EXPECT_EQ(scroll.frame(), scrollBefore);
    EXPECT_FALSE(detailsOnScreen());
  }

  // After the run the user may widen the window to 1000 points, never change its height.
  h.click(c.m_detailsButton);
  w.resizeByUser({1600, 700});
  EXPECT_EQ(w.frame().size, (Size{1000, 428}));
  // The scroll view widens by as much as the window: 401 + (1000 − 441) = 960.
  EXPECT_EQ(scroll.frame().size.width, 401 + (1000 - 441));
  w.resizeByUser({300, 100});
  // A resize below the minimum is clamped to 441 x 428.
  EXPECT_EQ(w.frame().size, (Size{441, 428}));
}

TEST(Controller, ButtonTagsQuitRunOrDoNothing) {
  testlayout::Layout layout;
  KZ_REQUIRE_LAYOUT(layout);
  layout.writeScript("#!/bin/sh\n");
  struct Case {
    long tag;
    bool quits;
    bool runs;
  };
  // Only tags 1 and 3 quit and only tag 2 runs; 4, 0 and a negative tag do nothing.
  for (const Case& k : {Case{1, true, false}, Case{2, false, true}, Case{3, true, false}, Case{4, false, false},
                        Case{0, false, false}, Case{-60006, false, false}}) {
    SCOPED_TRACE(k.tag);
    // A new harness for each tag, so neither termination nor authority calls carry over.
    Harness h(layout, {});
    // A button outside the window; buttonAction goes by its tag alone.
    Button other(makeRect(0, 0, 1, 1));
    other.setTag(k.tag);
    const Rect frame = h.window().frame();
    h.c().buttonAction(&other);
    EXPECT_EQ(h.app.isTerminated(), k.quits);
    EXPECT_EQ(!h.authority.calls().empty(), k.runs);
    if (!k.runs) {
      EXPECT_EQ(h.window().frame(), frame);
      EXPECT_EQ(h.c().m_tabView->indexOfSelectedTabViewItem(), 0);
    }
  }
  // Close after the run quits.
  Harness h(layout, {});
  h.click(h.c().m_okButton);
  EXPECT_FALSE(h.app.isTerminated());
  h.click(h.c().m_okButton);
  EXPECT_TRUE(h.app.isTerminated());
}

// Path bytes that are not valid text reach the authority unchanged.
TEST(Controller, ScriptPathIsPassedAsRawBytes) {
  // Holds bytes that are not valid UTF-8; the path sent to the authority must contain them
  // unchanged.
  const std::string folderName = "Pl\xc3\xbcg-ins \xff\xfe Mac\x8e";
  testlayout::Layout layout("Uninstaller", folderName);
  KZ_REQUIRE_LAYOUT(layout);
  layout.writeScript("#!/bin/sh\n");
  Harness h(layout, {});
  h.click(h.c().m_okButton);
  ASSERT_EQ(h.authority.calls().size(), 5u);
  EXPECT_EQ(h.authority.calls()[3].path,
            std::filesystem::canonical(layout.base()).string() + "/" + folderName + "/.Uninstall.command");
  EXPECT_EQ(h.c().m_statusMessage->stringValue(), "Uninstall completed successful.");
}

}  // namespace
