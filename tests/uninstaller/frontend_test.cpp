// The uninstaller program on a pseudo-terminal, as a person would use it:
// OK, show the details, Close.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "TestLayout.h"
#include "Waiting.h"

namespace {

class Terminal {
 public:
  // runAs: a user id to drop to before the program starts (-1: stay).
  explicit Terminal(const std::string& program, int runAs = -1) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (runAs >= 0 && (setgid(static_cast<gid_t>(runAs)) != 0 || setuid(static_cast<uid_t>(runAs)) != 0)) _exit(126);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }

  void type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads until the screen so far holds the text after `from`; false when
  // the program's output ends first, or on a hang.
  bool waitFor(const std::string& text, size_t from = 0) {
    const kztest::HangGuard guard;
    while (screen.find(text, from) == std::string::npos) {
      const int left = guard.MillisecondsLeft();
      if (left <= 0) {
        ADD_FAILURE() << "no \"" << text << "\" on the screen after " << kztest::kHangSeconds << " s";
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      const int n = poll(&p, 1, left);
      if (n == 0 || (n < 0 && errno == EINTR)) continue;  // the guard is checked above
      if (n < 0 || !readSome()) return false;
    }
    return true;
  }

  // The wait status once the program ends, its last output read; a program
  // that hangs is killed and reported.
  int exitStatus() {
    const kztest::HangGuard guard;
    // The process's own descriptor turns readable when it ends.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    int status = 0;
    bool terminalOpen = true;
    for (;;) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      const int left = guard.MillisecondsLeft();
      if (left <= 0) {
        ADD_FAILURE() << "the program still runs after " << kztest::kHangSeconds << " s";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      pollfd p[2] = {{terminalOpen ? fd_ : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
      // Without a process descriptor (an old kernel) the process is looked
      // at between short waits.
      const int n = poll(p, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? left : std::min(left, 10));
      if (n > 0 && p[0].revents) terminalOpen = readSome();
    }
    if (pidfd >= 0) close(pidfd);
    // What it wrote last.
    for (pollfd p{fd_, POLLIN, 0}; poll(&p, 1, 0) > 0 && readSome();) {}
    pid_ = -1;
    return status;
  }

  std::string screen;

 private:
  // False at the end of the output (the terminal closed).
  bool readSome() {
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  pid_t pid_ = -1;
};

TEST(TerminalFrontEnd, PersonRunsTheUninstallAndReadsTheDetails) {
  if (geteuid() != 0) GTEST_SKIP() << "the program runs its script directly only as root";
  testlayout::Layout layout("KZ Series Uninstaller");
  KZ_REQUIRE_LAYOUT(layout);
  std::filesystem::copy_file(KZ_UNINSTALLER_PROGRAM, layout.executablePath,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(layout.executablePath.c_str(), 0755);
  layout.writeScript("#!/bin/sh\nprintf 'Removed KZ1.component (caf\\216)\\n'\n");

  Terminal t(layout.executablePath);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("[Return] OK")) << t.screen;
  EXPECT_NE(t.screen.find("=== KZ Series Uninstaller (441 x 228) ==="), std::string::npos) << t.screen;
  EXPECT_NE(t.screen.find("[c] Cancel"), std::string::npos) << t.screen;

  size_t mark = t.screen.size();
  t.type("\r");  // Return, acting at once
  ASSERT_TRUE(t.waitFor("Uninstall completed successful.", mark)) << t.screen;
  ASSERT_TRUE(t.waitFor("[Return] Close", mark)) << t.screen;
  // Root is asked for nothing, and is not told to authenticate.
  EXPECT_EQ(t.screen.find("Authenticate...", mark), std::string::npos) << t.screen;
  EXPECT_NE(t.screen.find("Performing uninstall...", mark), std::string::npos);
  EXPECT_EQ(t.screen.find("Removed KZ1", mark), std::string::npos) << "details start hidden";

  mark = t.screen.size();
  t.type("d");
  ASSERT_TRUE(t.waitFor("(441 x 428)", mark)) << t.screen;
  ASSERT_TRUE(t.waitFor("Removed KZ1.component (caf\u00e9)", mark)) << t.screen;

  // Wider, up to 1000 points; never taller.
  mark = t.screen.size();
  t.type("size 2000 900\n");
  ASSERT_TRUE(t.waitFor("(1000 x 428)", mark)) << t.screen;

  mark = t.screen.size();
  t.type("x");
  ASSERT_TRUE(t.waitFor("No such choice.", mark)) << t.screen;

  mark = t.screen.size();
  t.type("d");
  ASSERT_TRUE(t.waitFor("(1000 x 228)", mark)) << t.screen;

  t.type("\r");  // Close
  const int status = t.exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The program laid out with its script, as the installer leaves it.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the program runs its script directly only as root";
    KZ_REQUIRE_LAYOUT(layout);
    std::filesystem::copy_file(KZ_UNINSTALLER_PROGRAM, layout.executablePath,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(layout.executablePath.c_str(), 0755);
  }
  // Runs OK, then Close; answers the screen after OK and the exit status.
  int runAndClose(Terminal& t, std::string& afterOK) {
    EXPECT_TRUE(t.waitFor("[Return] OK")) << t.screen;
    const size_t mark = t.screen.size();
    t.type("\r");
    EXPECT_TRUE(t.waitFor("[Return] Close", mark)) << t.screen;
    afterOK = t.screen.substr(mark);
    const size_t beforeDetails = t.screen.size();
    t.type("d");  // a key alone acts: no Return needed
    EXPECT_TRUE(t.waitFor("(441 x 428)", beforeDetails)) << t.screen;
    EXPECT_TRUE(t.waitFor("\n> ", t.screen.find("(441 x 428)", beforeDetails))) << t.screen;  // all shown
    afterOK = t.screen.substr(mark);
    // The terminal sends each new line as CR LF.
    afterOK.erase(std::remove(afterOK.begin(), afterOK.end(), '\r'), afterOK.end());
    t.type("\r");
    return t.exitStatus();
  }
  testlayout::Layout layout{"KZ Series Uninstaller"};
};

TEST_F(Installed, FailuresShowTheScriptsErrorsWithoutControlSequencesAndExitNonZero) {
  layout.writeScript(
      "#!/bin/sh\n"
      "echo 'Removing KZ1.component'\n"
      "echo 'rm: KZ1.component: Device or resource busy' >&2\n"
      "printf '\\033[31mred\\033[0m\\033]0;owned\\007 \\033[2J\\033[Hcleared\\n'\n"
      "exit 3\n");
  Terminal t(layout.executablePath);
  ASSERT_TRUE(t.started());
  std::string shown;
  const int status = runAndClose(t, shown);
  EXPECT_NE(shown.find("Uninstall failed."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Removing KZ1.component\nrm: KZ1.component: Device or resource busy\nred cleared\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("exit status 3"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "no control sequence reaches the terminal";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST_F(Installed, ARefusedScriptIsReportedAtOnce) {
  layout.writeScript("#!/bin/sh\necho ran\n", 0777);
  Terminal t(layout.executablePath);
  ASSERT_TRUE(t.started());
  std::string shown;
  const int status = runAndClose(t, shown);
  EXPECT_EQ(shown.find("Performing uninstall..."), std::string::npos) << shown;
  // The reason is on the main screen, before the details are opened.
  const std::string beforeDetails = shown.substr(0, shown.find("(441 x 428)"));
  EXPECT_NE(beforeDetails.find("  Uninstall failed.\n  The uninstall script was not run. The uninstall script \""),
            std::string::npos)
      << shown;
  EXPECT_NE(beforeDetails.find("can be changed by users other than its owner."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("\nran\n"), std::string::npos) << shown;
  // The script did not run: not a failure of it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

TEST_F(Installed, CancelExitsNonZero) {
  layout.writeScript("#!/bin/sh\necho ran\n");
  Terminal t(layout.executablePath);
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("[c] Cancel")) << t.screen;
  t.type("c");
  const int status = t.exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

TEST_F(Installed, ANormalUserWithoutPkexecIsToldHowToGetAdministratorRights) {
  for (const char* p : {"/usr/bin/pkexec", "/bin/pkexec"})
    if (access(p, X_OK) == 0) GTEST_SKIP() << "pkexec is installed here";
  // The other user must reach the program: every folder above it open to all.
  for (std::filesystem::path d = layout.executablePath; d != d.root_path();) {
    d = d.parent_path();
    struct stat st {};
    if (stat(d.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) GTEST_SKIP() << d << " is closed to other users";
  }
  layout.writeScript("#!/bin/sh\necho ran\n");
  // The private test folder may sit under a home that other users cannot
  // enter (a clone in /tmp falls back to it); the program cannot start then.
  for (std::filesystem::path d = layout.executablePath; d != d.parent_path(); d = d.parent_path()) {
    struct stat st {};
    if (stat(d.parent_path().c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
      GTEST_SKIP() << d.parent_path() << " cannot be entered by other users";
  }
  Terminal t(layout.executablePath, 65534);
  ASSERT_TRUE(t.started());
  std::string shown;
  const int status = runAndClose(t, shown);
  EXPECT_NE(shown.find("Administrator rights are needed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("as root"), std::string::npos) << shown;
  EXPECT_NE(shown.find("pkexec"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Authenticate..."), std::string::npos) << "nobody can be asked" << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
