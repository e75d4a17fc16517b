#include <gtest/gtest.h>

#include "TestPlug.h"

TEST(PlugBase, ConstructsTestPlugWithEveryParameter)
{
  TestPlug plug;
  EXPECT_EQ(plug.NParams(), testplug::kNumParams);
  EXPECT_EQ(plug.NInChannels(), 4);
  EXPECT_EQ(plug.NOutChannels(), 2);
}
