// Real uninstall scripts run through the authority that starts processes,
// counting as root (or as a user with pkexec) so no password is needed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

#include "MainInterface.h"
#include "TestLayout.h"
#include "security/DirectAuthority.h"

using namespace appkit;
using namespace security;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct Outcome {
  std::string status, details;
  long code = 0;
  int exit = -1;  // the program's exit status after the run
};

// Presses OK in a fresh uninstaller window and reads what it shows; then the
// same run once more through performUninstall for its status.
Outcome runUninstaller(const testlayout::Layout& layout, DirectAuthorityOptions options = {}) {
  // Unless the caller chose another uid, the run counts as uid 0 (root), so the script runs
  // directly; the pkexec cases pass a non-zero uid instead.
  if (!options.effectiveUid) options.effectiveUid = 0;
  Outcome r;
  {
    // The first run lives in its own scope, so its window, application and authority are gone
    // before the second run builds fresh ones.
    Application app;
    DirectAuthority authority(options);
    ControllerServices s{&app, Bundle::withExecutablePath(layout.executablePath), {}, &authority, {geteuid()}};
    MainInterface ui(std::move(s));
    // The status, details and exit status are read right after the click, so the click must finish
    // the whole uninstall before it returns.
    ui.controller().m_okButton->performClick();
    r.status = ui.controller().m_statusMessage->stringValue();
    r.details = ui.controller().m_detailsTextView->string();
    r.exit = ui.controller().exitStatus();
  }
  Application app;
  DirectAuthority authority(options);
  ControllerServices s{&app, Bundle::withExecutablePath(layout.executablePath), {}, &authority, {geteuid()}};
  MainInterface ui(std::move(s));
  std::string output;
  // The script runs a second time here: performUninstall writes the details text into output and
  // returns the status code. Every test script must therefore give the same output on both runs.
  r.code = ui.controller().performUninstall(&output);
  EXPECT_EQ(output, r.details) << "a second run shows something else";
  return r;
}

// Every child was waited for: none is left running or as a zombie.
void expectNoChildren() {
  // errno is cleared first so a stale ECHILD cannot make the check pass. With WNOHANG, waitpid
  // returns 0 for a child still running and its pid for a zombie; only -1 with ECHILD means there
  // are no children at all.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

class ScriptRun : public testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a new fixture and so a new layout; when that layout has no private folder the
    // test is skipped, not failed.
    if (!layout.ok()) GTEST_SKIP() << "no private folder for trusted scripts";
  }
  // Runs after every test, failure cases included, so a child the uninstaller started but did not
  // reap fails the test here.
  void TearDown() override { expectNoChildren(); }
  testlayout::Layout layout{"KZ Series Uninstaller", "Applications"};
};

TEST_F(ScriptRun, HighBytesAreShownAsMacRomanCharacters) {
  // Each octal escape is one byte above 0x7F. The expected details give the character Mac OS Roman
  // assigns to each, and the closing \r\n pair comes through unchanged.
  layout.writeScript("#!/bin/sh\nprintf 'Caf\\216 \\245 \\333 \\360 \\312|\\r\\n'\n");
  const Outcome r = runUninstaller(layout);
  EXPECT_EQ(r.status, "Uninstall completed successful.");
  EXPECT_EQ(r.details, "Caf\u00e9 \u2022 \u20ac \uf8ff \u00a0|\r\n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(ScriptRun, OutputOverOneMegabyteKeepsItsLastMegabyteAndSaysSo) {
  // Each line is 25 bytes of text, 8 zero-padded digits and a newline, 34 bytes in all. So 60000
  // lines make 2,040,000 bytes, which must exceed the limit, as checked below.
  layout.writeScript("#!/bin/sh\nseq -f 'KZ Series uninstall line %08g' 1 60000\n");
  std::string all;
  // Builds the same text seq prints, to compare the kept tail against.
  for (int i = 1; i <= 60000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "KZ Series uninstall line %08d\n", i);
    all += line;
  }
  ASSERT_GT(all.size(), Controller::kDetailsLimit);
  const Outcome r = runUninstaller(layout);
  EXPECT_EQ(r.status, "Uninstall completed successful.");
  const std::string note = "[Earlier output was dropped: the details keep the last 1 MiB.]\n";
  ASSERT_THAT(r.details, StartsWith(note));
  const std::string kept = r.details.substr(note.size());
  EXPECT_LE(kept.size(), Controller::kDetailsLimit);
  // The kept part may fall short of the limit by less than 64 bytes, which leaves room for
  // dropping one partial 34-byte line at the cut.
  EXPECT_GT(kept.size(), Controller::kDetailsLimit - 64);
  EXPECT_TRUE(all.compare(all.size() - kept.size(), kept.size(), kept) == 0) << "the last lines, whole";
  // Starting with the line prefix shows the cut fell on a line boundary, so no line is kept in
  // part.
  EXPECT_THAT(kept, StartsWith("KZ Series uninstall line "));
}

TEST_F(ScriptRun, ErrorOutputIsInterleavedAndControlSequencesAreRemoved) {
  // The script mixes stdout and stderr with colour codes, a window-title sequence, lone carriage
  // returns, a bell and a backspace. The expected details keep the stderr lines where they were
  // written and strip the escape sequences. Each lone \r becomes a line break, and \a and \b are
  // dropped.
  layout.writeScript(
      "#!/bin/sh\n"
      "echo 'removing KZ1'\n"
      "echo 'rm: KZ1: permission denied' >&2\n"
      "printf '\\033[1;31mred\\033[0m \\033]0;title\\007plain\\n'\n"
      "printf '10%%\\r50%%\\r100%%\\n\\a\\b'\n"
      "echo 'done' >&2\n");
  const Outcome r = runUninstaller(layout);
  EXPECT_EQ(r.details, "removing KZ1\nrm: KZ1: permission denied\nred plain\n10%\n50%\n100%\ndone\n");
  EXPECT_EQ(r.status, "Uninstall completed successful.");
}

// Signals arriving while the output trickles in must not cut it short.
TEST_F(ScriptRun, InterruptedReadsKeepSlowOutputWholeAndInOrder) {
  // Forty short writes 5 ms apart take about 200 ms, while the timer below fires every 1 ms, so
  // reads of the child's output are interrupted many times.
  layout.writeScript("#!/bin/sh\nfor i in $(seq 1 40); do printf '%d,' $i; sleep 0.005; done\n");
  struct sigaction act {};
  // An empty handler keeps SIGALRM from ending the test process; it only needs to interrupt system
  // calls.
  act.sa_handler = [](int) {};
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no restart: read() sees EINTR
  struct sigaction old {};
  sigaction(SIGALRM, &act, &old);
  // First expiry after 1 ms, then every 1 ms.
  itimerval every{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  const Outcome r = runUninstaller(layout);
  // The timer is stopped before the old handler comes back, so no SIGALRM can arrive under the
  // default action, which would end the process.
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);

  std::string expected;
  for (int i = 1; i <= 40; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(r.details, expected);
  EXPECT_EQ(r.status, "Uninstall completed successful.");
}

TEST_F(ScriptRun, GetsOneEmptyArgumentNullInputAndAFixedEnvironment) {
  // The script reports its argument count, first argument and $0, where its stdin points, and its
  // starting environment from /proc, sorted bytewise.
  layout.writeScript(
      "#!/bin/sh\n"
      "printf 'argc=%s arg1=[%s] arg0=%s\\n' \"$#\" \"$1\" \"$0\"\n"
      "printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
      "tr '\\0' '\\n' < /proc/$$/environ | LC_ALL=C sort\n");
  // Set in the test's own environment to show the script does not inherit it: the expected
  // environment holds only the four variables listed below.
  setenv("KZ_SHOULD_NOT_LEAK", "1", 1);
  const Outcome r = runUninstaller(layout);
  unsetenv("KZ_SHOULD_NOT_LEAK");
  // $0 is the canonical path, so the script is started by its resolved name, with exactly one
  // argument, which is empty, and stdin on /dev/null.
  std::string expected = "argc=1 arg1=[] arg0=" + std::filesystem::canonical(layout.scriptPath).string() +
                         "\nstdin=/dev/null\n";
  // Listed in C sort order to match the script's sort; /proc/$$/environ shows what the shell was
  // started with, not variables it sets itself.
  for (const char* e : {"HOME=/", "LC_ALL=C",
                               "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "SHELL=/bin/sh"}) {
    expected += std::string(e) + "\n";
  }
  EXPECT_EQ(r.details, expected);
}

// One refused or failed script. It holds the body and file mode, the code performUninstall should
// return and the program's exit status. It also holds the status text, with %s for the script's
// canonical path, and pieces the details must contain.
struct Failure {
  const char* name;
  std::string body;
  mode_t mode;
  long code;
  int exit;
  std::string status;
  std::vector<std::string> details;  // all in the details; none: empty details
};

// Lets gtest print a parameter by its name.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class ScriptFailure : public ScriptRun, public testing::WithParamInterface<Failure> {};

TEST_P(ScriptFailure, IsReportedAsFailedWithItsReason) {
  const Failure& f = GetParam();
  // The script's first command creates this marker, so its existence proves the script was
  // started.
  const std::string marker = layout.folder + "/ran";
  layout.writeScript(std::string("#!/bin/sh\ntouch '") + marker + "'\n" + f.body, f.mode);
  const Outcome r = runUninstaller(layout);
  std::string status = f.status;
  // Only the first %s is replaced.
  if (const size_t at = status.find("%s"); at != std::string::npos)
    status.replace(at, 2, std::filesystem::canonical(layout.scriptPath).string());
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.code, f.code);
  EXPECT_EQ(r.exit, f.exit);
  if (f.details.empty()) {
    EXPECT_EQ(r.details, "");
  }
  for (const std::string& piece : f.details) EXPECT_THAT(r.details, HasSubstr(piece));
  // Refused scripts must leave no marker, while failed ones did run and so must have made it.
  const bool refused = f.code == Controller::kStatusScriptRefused;
  EXPECT_EQ(std::filesystem::exists(marker), !refused) << "a refused script must never run";
}

// ExitStatus and Killed run and fail with program exit 1; in Killed the shell kills itself with
// signal 9, so "after" is never printed. WorldWritable (0777) and NotExecutable (0644) are refused
// before running and exit 2. Each generated test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptFailure,
    testing::Values(
        Failure{"ExitStatus", "echo 'cannot remove KZ1'\nexit 3\n", 0755, Controller::kStatusScriptFailed, 1,
                "Uninstall failed.\nThe uninstall script failed with exit status 3.",
                {"cannot remove KZ1\n", "exit status 3"}},
        Failure{"Killed", "echo before\nkill -9 $$\necho after\n", 0755, Controller::kStatusScriptFailed, 1,
                "Uninstall failed.\nThe uninstall script was stopped by signal 9 (Killed).", {"before\n", "signal 9"}},
        Failure{"WorldWritable", "echo ran\n", 0777, Controller::kStatusScriptRefused, 2,
                "Uninstall failed.\nThe uninstall script was not run. The uninstall script \"%s\" can be changed by "
                "users other than its owner.",
                {"not run", "can be changed by users other than its owner"}},
        Failure{"NotExecutable", "echo ran\n", 0644, Controller::kStatusScriptRefused, 2,
                "Uninstall failed.\nThe uninstall script was not run. The uninstall script \"%s\" is not "
                "executable.",
                {"not run", "is not executable"}}),
    [](const testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

TEST_F(ScriptRun, SymlinkedScriptIsRefused) {
  const std::string real = layout.folder + "/real.command";
  layout.writeFile(real, "#!/bin/sh\necho ran\n", 0755);
  // The script path is a link to a 0755 script that would otherwise pass, so the link alone is why
  // it is refused.
  std::filesystem::create_symlink(real, layout.scriptPath);
  const Outcome r = runUninstaller(layout);
  EXPECT_THAT(r.status, StartsWith("Uninstall failed.\nThe uninstall script was not run."));
  EXPECT_THAT(r.status, HasSubstr("is a symbolic link."));
  EXPECT_EQ(r.exit, 2);
  EXPECT_THAT(r.details, HasSubstr("is a symbolic link"));
  // The linked script's output never appears, since it is not run.
  EXPECT_THAT(r.details, testing::Not(HasSubstr("ran")));
}

// Without "#!" the file cannot be started, and no shell is asked to try.
TEST_F(ScriptRun, ScriptThatCannotBeStartedFails) {
  layout.writeScript("echo ran\n");
  const Outcome r = runUninstaller(layout);
  // The failure comes back as errAuthorizationToolExecuteFailure with program exit 2, a status
  // with no reason line, and no details.
  EXPECT_EQ(r.status, "Uninstall failed.");
  EXPECT_EQ(r.code, errAuthorizationToolExecuteFailure);
  EXPECT_EQ(r.exit, 2);
  EXPECT_EQ(r.details, "");
}

TEST_F(ScriptRun, PathBytesThatAreNotTextReachTheScript) {
  // The folder name holds the bytes 0xFF and 0xFE, which never occur in UTF-8, so the path cannot
  // be read as UTF-8 text.
  testlayout::Layout odd("Uninstaller", "Pl\xc3\xbcg-ins \xff\xfe");
  // Unlike the fixture's layout, failing to make this one fails the test.
  ASSERT_TRUE(odd.ok());
  odd.writeScript("#!/bin/sh\necho \"$0\"\n");
  const Outcome r = runUninstaller(odd);
  EXPECT_EQ(r.status, "Uninstall completed successful.");
  // The path comes back as Mac OS Roman text of its own bytes.
  EXPECT_EQ(r.details, stringFromMacOSRoman(std::filesystem::canonical(odd.scriptPath).string() + "\n"));
}

// The status line carries only the first line of this text; the details carry all of it.
const std::string kRightsNeeded =
    "Administrator rights are needed to remove the plug-ins, and they were not granted.\n"
    "Run the uninstaller as root (for example with sudo), or install pkexec (Debian package "
    "pkexec or policykit-1) so that it can ask for an administrator's password.\n";

// A user process goes through pkexec; its own answers mean the tool never ran.
struct PkexecCase {
  const char* name;
  std::string fakePkexec;  // empty: no pkexec installed
  std::string status;
  long code;
  int exit;
  std::string details;
};

void PrintTo(const PkexecCase& k, std::ostream* os) { *os << k.name; }

class Pkexec : public ScriptRun, public testing::WithParamInterface<PkexecCase> {};

TEST_P(Pkexec, RunsTheScriptThroughItOrReportsItsAnswer) {
  const PkexecCase& k = GetParam();
  layout.writeScript("#!/bin/sh\necho \"script [$1]\"\n");
  DirectAuthorityOptions options;
  // A non-zero uid means the process is not root, so the authority has to go through pkexec.
  options.effectiveUid = 4242;
  // The only place searched for pkexec is inside the test folder, so any pkexec installed on the
  // machine is never used.
  options.pkexecPaths = {layout.folder + "/pkexec"};
  // With no body, no file is written, which is how NotInstalled leaves that path absent.
  if (!k.fakePkexec.empty()) layout.writeFile(options.pkexecPaths[0], "#!/bin/sh\n" + k.fakePkexec, 0755);
  const Outcome r = runUninstaller(layout, options);
  std::string details = k.details;
  const std::string script = std::filesystem::canonical(layout.scriptPath).string();
  if (const size_t at = details.find("%s"); at != std::string::npos) details.replace(at, 2, script);
  EXPECT_EQ(r.status, k.status);
  EXPECT_EQ(r.code, k.code);
  EXPECT_EQ(r.exit, k.exit);
  EXPECT_EQ(r.details, details);
}

// In Authorized the fake pkexec prints its first argument, the canonical script path, then execs
// all it got, so the script runs with its one empty argument. Dismissed exits 126 and counts as
// canceled with no details. NotAuthorized exits 127, and its stderr line comes before the rights
// text, while NotInstalled gives the rights text alone. Every case but Authorized ends with exit
// 2.
INSTANTIATE_TEST_SUITE_P(
    Agent, Pkexec,
    testing::Values(PkexecCase{"Authorized", "echo \"pkexec $1\"\nexec \"$@\"\n", "Uninstall completed successful.", 0,
                               0, "pkexec %s\nscript []\n"},
                    PkexecCase{"Dismissed", "exit 126\n", "Uninstall was canceled.", errAuthorizationCanceled, 2, ""},
                    PkexecCase{"NotAuthorized",
                               "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
                               "Uninstall failed.\n" + kRightsNeeded.substr(0, kRightsNeeded.find('\n')),
                               errAuthorizationDenied, 2,
                               "Error executing command as another user: Not authorized\n" + kRightsNeeded},
                    PkexecCase{"NotInstalled", "", "Uninstall failed.\n" + kRightsNeeded.substr(0, kRightsNeeded.find('\n')),
                               errAuthorizationDenied, 2, kRightsNeeded}),
    [](const testing::TestParamInfo<PkexecCase>& info) { return std::string(info.param.name); });

}  // namespace
