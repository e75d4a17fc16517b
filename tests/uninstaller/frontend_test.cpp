// The uninstaller program on a pseudo-terminal, as a person would use it:
// OK, show the details, Close.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "TestLayout.h"

namespace {

class Terminal {
 public:
  explicit Terminal(const std::string& program) {
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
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

  // Reads until the screen so far holds the text after `from`; false on timeout or end.
  bool waitFor(const std::string& text, size_t from = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      screen.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  int exitStatus() {
    // Drain until the program closes the terminal, then collect it.
    char buf[4096];
    while (read(fd_, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  std::string screen;

 private:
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
  t.type("\n");
  ASSERT_TRUE(t.waitFor("Uninstall completed successful.", mark)) << t.screen;
  ASSERT_TRUE(t.waitFor("[Return] Close", mark)) << t.screen;
  EXPECT_NE(t.screen.find("Authenticate...", mark), std::string::npos);
  EXPECT_NE(t.screen.find("Performing uninstall...", mark), std::string::npos);
  EXPECT_EQ(t.screen.find("Removed KZ1", mark), std::string::npos) << "details start hidden";

  mark = t.screen.size();
  t.type("d\n");
  ASSERT_TRUE(t.waitFor("(441 x 428)", mark)) << t.screen;
  ASSERT_TRUE(t.waitFor("Removed KZ1.component (caf\u00e9)", mark)) << t.screen;

  // Wider, up to 1000 points; never taller.
  mark = t.screen.size();
  t.type("size 2000 900\n");
  ASSERT_TRUE(t.waitFor("(1000 x 428)", mark)) << t.screen;

  mark = t.screen.size();
  t.type("x\n");
  ASSERT_TRUE(t.waitFor("No such choice.", mark)) << t.screen;

  mark = t.screen.size();
  t.type("d\n");
  ASSERT_TRUE(t.waitFor("(1000 x 228)", mark)) << t.screen;

  t.type("\n");  // Close
  const int status = t.exitStatus();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
