// Rendering on one thread while another automates parameters and reads
// properties, through the host library as kzhost validate does it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "kzhost/Unit.h"
#include "kzhost/Validator.h"

using namespace kzhost;

namespace {

// The render threads these tests join may still be leaving the kernel when
// the process ends; LeakSanitizer's exit-time scan has been seen to crash on
// such a thread. The process ends only once it is down to its main thread
// (ThreadSanitizer keeps a thread of its own, and scans for no leaks).
class LastThreadGone : public ::testing::Environment {
 public:
  void TearDown() override {
#if !defined(__SANITIZE_THREAD__)
    // The kernel gives no event for it: poll, with a guard against a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Tasks() > 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Tasks() > 1) ADD_FAILURE() << Tasks() - 1 << " threads besides the main one still there after 120 s (hung?)";
#endif
  }

 private:
  static long Tasks() {
    std::error_code ec;
    const std::filesystem::directory_iterator it("/proc/self/task", ec);
    return ec ? 1 : static_cast<long>(std::distance(it, std::filesystem::directory_iterator()));
  }
};
const ::testing::Environment* const kLastThreadGone = ::testing::AddGlobalTestEnvironment(new LastThreadGone);

}  // namespace

TEST(KzhostTraffic, RenderThreadAndParameterTrafficDoNotInterfere) {
  for (const char* name : {"TestPlug", "TestPlugMono"}) {
    Component c = nullptr;
    std::string error;
    ASSERT_TRUE(LoadBundle(std::string(KZ_BUNDLE_DIR) + "/" + name + ".component", c, error)) << error;
    Validator v(c);
    std::string detail;
    EXPECT_TRUE(v.TrafficDuringRender(detail)) << name << ": " << detail;
  }
}

// What a host does from its main thread while its render thread runs:
// resets and bypass changes (into a hot limiter where the unit has one) and
// buffer-size requests, on the test plug-ins and every product bundle.
TEST(KzhostTraffic, ResetBypassAndBufferSizeFromAnotherThreadDuringRender) {
  const struct {
    const char* name;
    bool (Validator::*check)(std::string&);
  } checks[] = {
      {"reset and bypass", &Validator::ResetAndBypassDuringRender},
      {"MaximumFramesPerSlice", &Validator::BlockSizeWhileInitialized},
  };
  for (const char* bundle : {"TestPlug", "KZMS1XL", "KZMS1", "KZ1"}) {
    Component c = nullptr;
    std::string error;
    ASSERT_TRUE(LoadBundle(std::string(KZ_BUNDLE_DIR) + "/" + bundle + ".component", c, error)) << error;
    Validator v(c);
    for (const auto& check : checks) {
      std::string detail;
      EXPECT_TRUE((v.*check.check)(detail)) << bundle << ", " << check.name << ": " << detail;
    }
  }
}
