// The LabVIEW front end's exports over the library's global driver on the test's X server:
// started once, a project opened by its frames, the crosshair and the region of interest in
// voxel indices, projects built from a series, and the engine freed and started again.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core.h"
#include "crosshair.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "foundation/roimanager/roimanager.h"
#include "labviewfacade/labviewfacade.h"
#include "ovapplication.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/blockproject.h"
#include "support/enginerun.h"
#include "support/python.h"
#include "support/sourcefixtures.h"
#include "support/tempdir.h"

namespace {

TEST(LabViewExports, TheElevenFunctionsAreExportedUnmangled) {
  std::string names;
  ASSERT_EQ(OvTest::RunCommand("nm -D --defined-only " + OvTest::ShellQuote(OV_ENGINE_LIBRARY) +
                                   " | awk '{print $3}' | grep '^LabViewFacade_' | sort",
                               &names),
            0);
  EXPECT_EQ(names,
            "LabViewFacade_CreateProject\nLabViewFacade_GetCrosshairPositionX\n"
            "LabViewFacade_GetCrosshairPositionY\nLabViewFacade_GetCrosshairPositionZ\n"
            "LabViewFacade_Init\nLabViewFacade_IsGoingToClose\nLabViewFacade_OpenProject\n"
            "LabViewFacade_SetCrosshair\nLabViewFacade_SetROI\nLabViewFacade_Terminate\n"
            "LabViewFacade_ToBackground\nLabViewFacade_ToForeground\nLabViewFacade_Update\n");
}

class LabViewFacadeTest : public OvTest::EngineTest {
 protected:
  Core* TheCore() { return GetLabViewDriver().GetApp()->GetCore(); }
  VoxelProject* Current() {
    return TheCore() ? BaseProject::ToVoxelProject(TheCore()->GetProject()) : nullptr;
  }
  // Runs frames until a volume project is current (at most 10 s).
  bool FramesUntilOpen() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Current() && std::chrono::steady_clock::now() < until) LabViewFacade_Update();
    return Current() != nullptr;
  }
};

TEST_F(LabViewFacadeTest, TheCrosshairAndTheBoxAreInVoxelIndicesOfTheCurrentVolume) {
  // No engine yet: nothing happens and the getters read 0.
  LabViewFacade_SetCrosshair(5, 5, 5, true);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);

  LabViewFacade_Init();
  ASSERT_NE(TheCore(), nullptr);
  Core* first = TheCore();
  LabViewFacade_Init();  // once only
  EXPECT_EQ(TheCore(), first);

  OvTest::BlockProjectSpec spec;
  spec.blockSize = glm::ivec3(32, 24, 16);
  spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
  OvTest::MakeBlockProject(Home().string(), "v", spec, [](const glm::ivec3&, int, int) {
    return 100u;
  }).Close();
  LabViewFacade_OpenProject((Home() / "v" / "v.ovg").c_str());
  ASSERT_TRUE(FramesUntilOpen());

  LabViewFacade_SetCrosshair(0, 0, 0, true);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 0);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 0);
  EXPECT_TRUE(Current()->GetCrosshair()->GetVisible());

  // Hidden, but moved.
  LabViewFacade_SetCrosshair(7, 11, 13, false);
  EXPECT_FALSE(Current()->GetCrosshair()->GetVisible());
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 7);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionY(), 11);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionZ(), 13);
  // The centre of the volume is the project's origin.
  const glm::ivec3 voxels(Current()->GetStackSize() / spec.voxelSize + 0.5f);
  const glm::ivec3 half = voxels / 2;
  LabViewFacade_SetCrosshair(half.x, half.y, half.z, true);
  const glm::vec3 centre = Current()->GetCrosshair()->GetPosition();
  EXPECT_NEAR(glm::length(centre), 0.0f, 1e-4f);

  // The box: corners in the same frame, ordered.
  const glm::ivec3 a = voxels / 4, b = half + voxels / 4;
  LabViewFacade_SetROI(b.x, b.y, b.z, a.x, a.y, a.z);
  ROIManager& roi = *Current()->GetROIManager();
  LabViewFacade_SetCrosshair(a.x, a.y, a.z, false);
  const glm::vec3 low = Current()->GetCrosshair()->GetPosition();
  LabViewFacade_SetCrosshair(b.x, b.y, b.z, false);
  const glm::vec3 high = Current()->GetCrosshair()->GetPosition();
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_LT(low[axis], high[axis]) << axis;
    EXPECT_NEAR(roi.GetMin()[axis], low[axis], 1e-4f) << axis;
    EXPECT_NEAR(roi.GetMax()[axis], high[axis], 1e-4f) << axis;
    // The project's space counts voxels about the centre, on voxels of 0.5 x 0.5 x 2 too.
    EXPECT_NEAR(roi.GetMin()[axis], float(a[axis]) - float(voxels[axis]) * 0.5f, 1e-4f) << axis;
    EXPECT_NEAR(roi.GetROIDimensions()[axis], float(b[axis] - a[axis]), 1e-4f) << axis;
  }

  // Freed on this thread, and started again.
  LabViewFacade_Terminate();
  EXPECT_EQ(TheCore(), nullptr);
  EXPECT_EQ(LabViewFacade_GetCrosshairPositionX(), 0);
  LabViewFacade_Init();
  EXPECT_NE(TheCore(), nullptr);
  LabViewFacade_Terminate();
}

TEST_F(LabViewFacadeTest, ProjectsAreBuiltFromEveryFormatOfTheTableAndListed) {
  const std::filesystem::path series = Home() / "series";
  const std::filesystem::path out = Home() / "out";
  std::filesystem::create_directories(series);
  std::filesystem::create_directories(out);
  OvTest::WriteFile(series / "cells.lif", std::string(64, '\0'));
  std::string printed;
  ASSERT_EQ(OvTest::RunPython("import numpy as np, tifffile\n"
                              "tifffile.imwrite('" + (series / "stack.tif").string() +
                                  "', np.arange(6 * 20 * 30, dtype=np.uint8).reshape(6, 20, 30))\n",
                              &printed),
            0)
      << printed;

  OvTest::WriteFile(series / "cells.txt", "scanner notes\n");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LabViewFacade_CreateProject("t", out.c_str(), (series / "cells.txt").c_str(), false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unsupported file type.");
  EXPECT_FALSE(std::filesystem::exists(out / "t"));
  // A format of the table whose file its reader refuses: the table's one line.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(LabViewFacade_CreateProject("l", out.c_str(), (series / "cells.lif").c_str(), false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating project failed: cannot open '" + (series / "cells.lif").string() +
                "': not a LIF file the reader can serve (its description names no channel or a "
                "zero size)\n");
  EXPECT_FALSE(std::filesystem::exists(out / "l"));

  // A series whose second slice is cut short: refused naming it, nothing made.
  std::filesystem::create_directories(series / "cut");
  ASSERT_EQ(OvTest::RunPython("import numpy as np\n"
                              "from PIL import Image\n"
                              "for z in range(3):\n"
                              "    path = '" + (series / "cut").string() + "/s_%03d.png' % z\n"
                              "    Image.fromarray((np.arange(40 * 30) % 4000 + z).astype(np.uint16)"
                              ".reshape(30, 40)).save(path)\n"
                              "    if z == 1:\n"
                              "        data = open(path, 'rb').read()\n"
                              "        open(path, 'wb').write(data[:len(data) // 2])\n",
                              &printed),
            0)
      << printed;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      LabViewFacade_CreateProject("c", out.c_str(), (series / "cut" / "s_000.png").c_str(), false));
  printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Creating project failed: '" + (series / "cut" / "s_001.png").string() +
                              "' is incomplete: ",
                          0),
            0u)
      << printed;
  EXPECT_FALSE(std::filesystem::exists(out / "c"));

  // Without a started engine the conversion is waited for without frames.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LabViewFacade_CreateProject("t", out.c_str(), (series / "stack.tif").c_str(), true));
  printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Finished creating project!\n"), std::string::npos) << printed;
  VolumeLibrary library;
  library.ReloadLibrary();
  ASSERT_TRUE(library.HasEntry("t"));
  EXPECT_EQ(library.GetEntry("t").path, (out / "t" / "t.ovg").string());
  ProjectIO::Project project = ProjectIO::OpenProject((out / "t" / "t.ovg").string());
  EXPECT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(project.GetDataType(), ProjectIO::UINT8);
  project.Close();

  // The format table's files (those `convert` and the IPC creation run): each the project
  // its file holds, with its calibration; refusals in the table's line.
  const std::string files = (Home() / "files").string();
  std::filesystem::create_directories(files);
  ASSERT_TRUE(OvTest::WriteSourceFixtures(files, &printed)) << printed;
  int n = 0;
  for (const OvTest::SourceCase& c : OvTest::SourceCases(files)) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(++n);
    testing::internal::CaptureStdout();
    const bool made =
        LabViewFacade_CreateProject(name.c_str(), out.c_str(), c.reference.c_str(), false);
    printed = testing::internal::GetCapturedStdout();
    if (!c.refusal.empty()) {
      EXPECT_FALSE(made);
      // The reader's assertion box, a log on this platform, may stand before the line.
      const std::string line = "Creating project failed: " + c.refusal + "\n";
      EXPECT_TRUE(printed.size() >= line.size() &&
                  printed.compare(printed.size() - line.size(), line.size(), line) == 0)
          << printed;
      continue;
    }
    ASSERT_TRUE(made) << printed;
    const std::string ovg = (out / name / (name + ".ovg")).string();
    ProjectIO::Project built = ProjectIO::OpenProject(ovg);
    ASSERT_FALSE(built.IsEmpty());
    EXPECT_EQ(built.GetUnpaddedImageDimensions(), c.size);
    EXPECT_EQ(built.GetFrameCount(), c.frames);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(built.GetVoxelSize()[axis], c.voxelSize[axis], c.voxelSize[axis] * 1e-4f);
    EXPECT_EQ(built.GetVoxelUnit(), c.unit);
    built.Close();
    EXPECT_TRUE(OvTest::ProjectVoxels(ovg, c.size, c.frames) == OvTest::ReadFile(c.raw));
  }
}

}  // namespace
