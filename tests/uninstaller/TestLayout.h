#pragma once
// An application folder for tests: <root>/<dir>/<App>.app/Contents/MacOS/<program>
// with room for the uninstall script beside the .app, in a place whose every
// folder only root or the test's own user can change, as a trusted script needs.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testlayout {

// No one but root or this user can change the folder or any folder above it.
inline bool chainIsPrivate(const std::string& path) {
  std::string d = path;
  for (;;) {
    struct stat st {};
    if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
    if (d == "/") return true;
    const size_t slash = d.rfind('/');
    d = slash == 0 ? "/" : d.substr(0, slash);
  }
}

// Where private folders can be made: the build tree, else the home folder.
inline std::optional<std::string> privateRoot() {
  std::vector<std::string> candidates{std::filesystem::canonical(KZ_TEST_BINARY_DIR).string()};
  if (const char* home = std::getenv("HOME"); home && *home == '/') candidates.emplace_back(home);
  for (const std::string& c : candidates) {
    std::error_code ec;
    const std::string real = std::filesystem::canonical(c, ec).string();
    if (!ec && chainIsPrivate(real)) return real;
  }
  return std::nullopt;
}

class Layout {
 public:
  // folderName may hold any bytes but "/" and NUL.
  explicit Layout(const std::string& appName = "Test Uninstaller", const std::string& folderName = "apps") {
    const auto root = privateRoot();
    if (!root) return;
    std::string tmpl = *root + "/kzuninst-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    base_ = tmpl;
    folder = base_ + "/" + folderName;
    bundlePath = folder + "/" + appName + ".app";
    executablePath = bundlePath + "/Contents/MacOS/" + appName;
    scriptPath = folder + "/.Uninstall.command";
    std::filesystem::create_directories(bundlePath + "/Contents/MacOS");
    for (const std::string& d : {base_, folder, bundlePath, bundlePath + "/Contents", bundlePath + "/Contents/MacOS"}) {
      chmod(d.c_str(), 0755);
    }
    std::ofstream(executablePath).put('\n');
    ok_ = true;
  }
  ~Layout() {
    if (!base_.empty()) {
      std::error_code ec;
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
      std::filesystem::remove_all(base_, ec);
    }
  }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  bool ok() const { return ok_; }
  const std::string& base() const { return base_; }

  void writeFile(const std::string& path, const std::string& body, mode_t mode) const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    chmod(path.c_str(), mode);
  }
  void writeScript(const std::string& body, mode_t mode = 0755) const { writeFile(scriptPath, body, mode); }

  std::string folder, bundlePath, executablePath, scriptPath;

 private:
  std::string base_;
  bool ok_ = false;
};

}  // namespace testlayout

#define KZ_REQUIRE_LAYOUT(layout)                                                              \
  if (!(layout).ok()) GTEST_SKIP() << "no folder here whose chain only root or this user can " \
                                      "change; trusted scripts cannot be laid out"
