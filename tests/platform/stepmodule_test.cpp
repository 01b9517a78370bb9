/*
 * Loads the step module's function table through EngineModuleTable with nothing logged, then calls
 * its reader on a file of plain text.
 */
#include "platform/modules/step/stepmodule.h"

#include <gtest/gtest.h>

#include "platform/enginemodule.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

TEST(StepModule, TheTableLoadsFromTheBuildsLibraryFolderAndRefusesAFileThatIsNoStep) {
  // The test program holds the engine itself: the module comes from build/lib.
  OvTest::LogCapture log;
  const StepModuleTable* step =
      Platform::EngineModuleTable<StepModuleTable>(kStepModuleFile, kStepModuleEntry);
  ASSERT_NE(step, nullptr) << log.Text();
  ASSERT_NE(step->readTriangles, nullptr);
  EXPECT_TRUE(log.Lines().empty()) << log.Text();

  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "bad.step", "not a step file");
  // Starts with one point, so that an empty list afterwards proves readTriangles clears it.
  std::vector<glm::vec3> positions{glm::vec3(1.0f)};
  std::string error;
  EXPECT_EQ(step->readTriangles((dir / "bad.step").string().c_str(), &positions, &error),
            StepReadResult::kUnreadable);
  EXPECT_TRUE(positions.empty());
  // The result code alone reports an unreadable file; error stays empty.
  EXPECT_TRUE(error.empty()) << error;
}

}  // namespace
