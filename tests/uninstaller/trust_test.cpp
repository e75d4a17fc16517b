// Which scripts may be run as root: only those that no one but their owner
// could have written or swapped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ScriptTrust.h"
#include "TestLayout.h"

using testing::HasSubstr;

namespace {

// One trust case: setUp shapes the files and may change the policy, and reason is a piece the
// refusal must contain. needsRoot marks cases that give a folder to another user.
struct Case {
  const char* name;
  std::function<void(testlayout::Layout&, ScriptTrustPolicy&)> setUp;
  std::string reason;  // empty: trusted
  bool needsRoot = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The baseline that passes: a regular 0755 file written by the test's user; other cases change one
// thing about it or its folders.
void goodScript(const testlayout::Layout& l) { l.writeScript("#!/bin/sh\n", 0755); }

class Trust : public testing::TestWithParam<Case> {};

TEST_P(Trust, RefusesScriptsOthersCouldHaveWritten) {
  const Case& k = GetParam();
  if (k.needsRoot && geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  testlayout::Layout layout;
  KZ_REQUIRE_LAYOUT(layout);
  // The expected owner is the test's own uid, matching the files the layout writes.
  ScriptTrustPolicy policy{geteuid()};
  k.setUp(layout, policy);
  const ScriptTrust t = checkScript(layout.scriptPath, policy);
  // A trusted result carries the canonical path to run; a refused one carries the reason and an
  // empty path.
  if (k.reason.empty()) {
    EXPECT_TRUE(t.trusted) << t.reason;
    EXPECT_EQ(t.path, std::filesystem::canonical(layout.scriptPath).string());
  } else {
    EXPECT_FALSE(t.trusted);
    EXPECT_THAT(t.reason, HasSubstr(k.reason));
    EXPECT_EQ(t.path, "");
  }
}

// Group (0775) or other (0757) write permission refuses the script, while 0700 and 0755 pass. A
// folder or FIFO at the script path is not a regular file, and the holding folder and folders
// above it are judged too.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Trust,
    testing::Values(
        Case{"OwnedNotWritableByOthers", [](auto& l, auto&) { goodScript(l); }, ""},
        Case{"OwnerOnly", [](auto& l, auto&) { l.writeScript("#!/bin/sh\n", 0700); }, ""},
        Case{"Missing", [](auto&, auto&) {}, "There is no uninstall script"},
        Case{"NotExecutable", [](auto& l, auto&) { l.writeScript("#!/bin/sh\n", 0644); }, "is not executable"},
        Case{"GroupWritable", [](auto& l, auto&) { l.writeScript("#!/bin/sh\n", 0775); },
             "can be changed by users other than its owner"},
        Case{"OthersWritable", [](auto& l, auto&) { l.writeScript("#!/bin/sh\n", 0757); },
             "can be changed by users other than its owner"},
        Case{"Symlink",
             [](auto& l, auto&) {
               l.writeFile(l.folder + "/real", "#!/bin/sh\n", 0755);
               std::filesystem::create_symlink(l.folder + "/real", l.scriptPath);
             },
             "is a symbolic link"},
        Case{"Folder", [](auto& l, auto&) { std::filesystem::create_directory(l.scriptPath); },
             "is not a regular file"},
        Case{"Fifo", [](auto& l, auto&) { mkfifo(l.scriptPath.c_str(), 0755); }, "is not a regular file"},
        Case{"OtherOwner",
             [](auto& l, ScriptTrustPolicy& p) {
               goodScript(l);
               // The policy now expects a different owner than the one that wrote the file.
               p.owner = geteuid() + 1;
             },
             "belongs to"},
        Case{"GroupWritableFolder",
             [](auto& l, auto&) {
               goodScript(l);
               chmod(l.folder.c_str(), 0775);
             },
             "which holds the uninstall script, can be changed by users other than its owner"},
        Case{"WritableFolderHigherUp",
             [](auto& l, auto&) {
               goodScript(l);
               // 01777 is world-writable with the sticky bit set, and the folder is still refused.
               chmod(l.base().c_str(), 01777);
             },
             "can be changed by users other than its owner"},
        Case{"FolderOfAnotherUser",
             [](auto& l, auto&) {
               goodScript(l);
               // Giving the folder away needs root, so needsRoot skips this case for other users.
               if (chown(l.folder.c_str(), 4242, 4242) != 0) ADD_FAILURE() << "chown";
             },
             "belongs to user 4242", true},
        // Reached through a linked folder, the script is judged and named by its real place.
        Case{"ThroughLinkedFolder",
             [](auto& l, auto&) {
               goodScript(l);
               const std::string link = l.base() + "/link";
               std::filesystem::create_directory_symlink(l.folder, link);
               // checkScript gets the path through the link, and the canonical path in the real
               // folder is expected back.
               l.scriptPath = link + "/.Uninstall.command";
             },
             ""}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Trust, RelativePathIsRefused) {
  // Refused on its form alone, with a default policy.
  const ScriptTrust t = checkScript(".Uninstall.command", {});
  EXPECT_FALSE(t.trusted);
  EXPECT_THAT(t.reason, HasSubstr("not a full path"));
}

}  // namespace
