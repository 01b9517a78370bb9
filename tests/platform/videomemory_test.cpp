#include "platform/videomemory.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"

namespace {

TEST(VideoMemory, WithoutGLTheSettingOrTheFakeAnswers) {
  OvTest::DefaultSettings settings;
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(Platform::QueryFreeVideoMemoryKiB(out), 0);
  EXPECT_EQ(out[0], 1048576);
  EXPECT_EQ(out[1], 0);

  ConfigManager::SetIntVariable("freeVideoMemoryKiB", 2048);
  Platform::QueryFreeVideoMemoryKiB(out);
  EXPECT_EQ(out[0], 2048);

  Platform::SetFakeFreeVideoMemoryKiB(0);
  EXPECT_EQ(Platform::QueryFreeVideoMemoryKiB(out), 0);
  EXPECT_EQ(out[0], 0);
  Platform::SetFakeFreeVideoMemoryKiB(4000000);
  Platform::QueryFreeVideoMemoryKiB(out);
  EXPECT_EQ(out[0], 4000000);
  Platform::SetFakeFreeVideoMemoryKiB(-1);
  Platform::QueryFreeVideoMemoryKiB(out);
  EXPECT_EQ(out[0], 2048);
}

}  // namespace
