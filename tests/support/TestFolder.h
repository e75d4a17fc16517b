#pragma once
// A test's own folder in the temporary folder, named for the test and the
// process (copies of a test program may run at once): empty when the test
// begins, removed with everything in it when the test ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace kztest {

class TestFolder : public std::filesystem::path {
public:
  explicit TestFolder(const std::string& prefix) {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised tests
    assign(std::filesystem::temp_directory_path() / (prefix + test + "_" + std::to_string(getpid())));
    std::filesystem::remove_all(*this);
    std::filesystem::create_directories(*this);
  }
  ~TestFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A test may have taken the owner's rights away to see them refused.
    fs::permissions(*this, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(*this, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
};

}  // namespace kztest
