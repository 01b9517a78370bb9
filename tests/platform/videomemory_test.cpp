#include "platform/videomemory.h"

#include <gtest/gtest.h>

#include <climits>

#include "configsettings/configmanager.h"
#include "platform/memorystatus.h"
#include "support/defaultsettings.h"

namespace {

TEST(VideoMemory, WithoutGLTheSettingOrTheFakeAnswers) {
  OvTest::DefaultSettings settings;
  ConfigManager::SetIntVariable("freeVideoMemoryKiB", 2048);
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(Platform::QueryFreeVideoMemoryKiB(out), 0);
  EXPECT_EQ(out[0], 2048);
  EXPECT_EQ(out[1], 0);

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

// As shipped the card is the machine's: what the process could take, less the reserve. It
// was 1 GiB whatever the machine, and a 1 GiB volume drew a level coarser on a machine of
// 24 GiB.
TEST(VideoMemory, TheShippedSettingGivesTheMachinesMemoryLessTheReserve) {
  OvTest::DefaultSettings settings;
  ASSERT_EQ(ConfigManager::GetIntVariable("freeVideoMemoryKiB"), 0);
  const Platform::SystemMemoryStatus memory = Platform::GetSystemMemoryStatus();
  ASSERT_TRUE(memory.valid);
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(Platform::QueryFreeVideoMemoryKiB(out), 0);
  const double expected =
      (double(memory.availablePhysical) - double(Platform::kMachineCardReserveBytes)) / 1024.0;
  // Taken once per process, perhaps by an earlier test: other programs may have moved the
  // machine's figure since.
  EXPECT_NEAR(double(out[0]), std::max(expected, 0.0), double(memory.totalPhysical) / 1024 / 4);
}

TEST(VideoMemory, TheMachinesCardKeepsTheReserveAndFitsTheQuery) {
  constexpr uint64_t kGiB = 1ull << 30;
  struct Case {
    uint64_t available, held;
    int kib;
  };
  const Case cases[] = {
      {0, 0, 0},
      {kGiB / 2, 0, 0},
      {kGiB, 0, 0},
      {3 * kGiB, 0, 2 * 1024 * 1024},
      // Textures already held count as room: they are the card's.
      {2 * kGiB, kGiB, 2 * 1024 * 1024},
      {kGiB / 2, kGiB, 512 * 1024},
      // Past what the query's int carries.
      {uint64_t(8192) * kGiB, 0, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.available) + " + " + std::to_string(c.held));
    EXPECT_EQ(Platform::MachineCardKiB(c.available, c.held), c.kib);
  }
}

}  // namespace
