// What the editor tests of the three products share: the products, and a
// fixture whose configuration lives in a folder of its own on the manual
// clock, so a test sees the editor as a fresh user would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KZ1_Edition.h"
#include "KZMS1XL_Edition.h"
#include "KZMS1_Edition.h"
#include "cocoa/AppKit.h"

namespace kztest {

struct EditorProduct {
  const char* bundle;
  const VLEdition* edition;
};
inline const EditorProduct kEditorProducts[] = {
    {"KZMS1XL", &kzms1xl::kEdition},
    {"KZMS1", &kzms1::kEdition},
    {"KZ1", &kz1::kEdition},
};

class EditorSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("kz_editor_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("KZ_USER_DOMAIN_DIR", dir.c_str(), 1);
    setenv("KZ_LOCAL_DOMAIN_DIR", dir.c_str(), 1);
    NSClock::setManual(true);
    NSApplication::scriptedResponder().reset();
  }
  void TearDown() override {
    NSClock::setManual(false);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

}  // namespace kztest
