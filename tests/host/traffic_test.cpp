// Rendering on one thread while another automates parameters and reads
// properties, through the host library as kzhost validate does it.
#include <gtest/gtest.h>

#include "kzhost/Unit.h"
#include "kzhost/Validator.h"

using namespace kzhost;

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
