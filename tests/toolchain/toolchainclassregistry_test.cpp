// The class registry: the 75 registration lines, exact lookups, the shared scene and
// menu-handler slots, and the exercise component's answers.
#include "toolchain/toolchainclassregistry.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

TEST(ToolchainClassRegistry, RegistersSeventyFiveClassesInTableOrder) {
  OvTest::LogCapture log;
  // The capture has to exist before this call, because the lines are logged while the classes are
  // being registered.
  ToolchainClassRegistry::RegisterClasses();
  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_EQ(lines.front(), "I: Registered toolchain class: DefaultToolScene");
  EXPECT_EQ(lines.back(), "I: Registered toolchain class: MeshMover");
  for (const std::string& line : lines)
    EXPECT_EQ(line.rfind("I: Registered toolchain class: ", 0), 0u) << line;
  EXPECT_EQ(ToolchainClassRegistry::GetClassNames().size(), 75u);
}

TEST(ToolchainClassRegistry, UnknownNamesGiveNullAndLeaveTheToolAlone) {
  ToolchainClassRegistry::EnsureRegistered();
  Tool tool(nullptr, "t");
  // Matching is exact: "defaulttoolscene" differs from the registered DefaultToolScene in case
  // alone and still finds nothing.
  for (const char* name : {"cutplane", "CutPlaneToolLogic", "defaulttoolscene", ""}) {
    EXPECT_EQ(ToolchainClassRegistry::Create(&tool, name), nullptr) << name;
    // A failed Create must not even lengthen the component vector with empty places.
    EXPECT_TRUE(tool.GetComponents().empty());
  }
  // The failed lookups must not have added entries of their own under the unknown names.
  EXPECT_EQ(ToolchainClassRegistry::GetClassNames().size(), 75u);
}

TEST(ToolchainClassRegistry, ScenesAndMenuHandlersShareTheirSlots) {
  Tool tool(nullptr, "t");
  ToolchainClassRegistry::Create(&tool, "CountingToolScene");
  // The second scene replaces the counting one, whose pointer is therefore not kept. The cast
  // below confirms which concrete class holds the slot.
  ToolComponent* roi = ToolchainClassRegistry::Create(&tool, "RoiToolScene");
  EXPECT_EQ(tool.GetScene(), roi);
  EXPECT_NE(dynamic_cast<RoiToolScene*>(tool.GetScene()), nullptr);
  ToolchainClassRegistry::Create(&tool, "CountingToolMenuHandler");
  ToolComponent* menu = ToolchainClassRegistry::Create(&tool, "RoiToolMenuHandler");
  EXPECT_EQ(tool.GetMenuHandler(), menu);
  // Logic classes each have their own slot.
  ToolComponent* counting = ToolchainClassRegistry::Create(&tool, "CountingToolLogic");
  // Unlike scenes, this second logic class must leave the first in place, so both lookups succeed
  // afterwards.
  ToolComponent* roiLogic = ToolchainClassRegistry::Create(&tool, "RoiToolLogic");
  EXPECT_EQ(tool.Find<CountingToolLogic>(), counting);
  EXPECT_EQ(tool.Find<RoiToolLogic>(), roiLogic);
}
