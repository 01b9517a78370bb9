#include "foundation/countingpointmanager/countingpointmanager.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"

namespace {

TEST(CountingPointManager, TemporaryPoints) {
  OvTest::DefaultSettings settings;
  CountingPointManager manager;
  EXPECT_FALSE(manager.GetShowCount());
  manager.InsertTempPoints({{0, 0, 0}, {5, -9, 2}, {-4, 1, 30}}, {glm::vec3(-1), glm::vec3(3)});
  // Points outside the box land on its nearest surface point.
  EXPECT_EQ(manager.GetTempPoints(), (std::vector<glm::vec3>{{0, 0, 0}, {3, -1, 2}, {-1, 1, 3}}));
  EXPECT_EQ(manager.GetTempPointCount(), 3);
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  manager.SetDrawTempPoints(true);
  EXPECT_TRUE(manager.GetDrawTempPoints());
  // No last result to show: the flag stays off, whatever the setting.
  ConfigManager::SetBoolVariable("showLastCountResult", true);
  manager.SetDrawLastTempPoints(true);
  EXPECT_FALSE(manager.GetDrawLastTempPoints());
}

}  // namespace
