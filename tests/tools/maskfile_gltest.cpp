// Masks end to end on the host program's sample project: a ball painted on the card, saved
// into the mask file and exported reads back in tifffile as numpy's ball; the render command
// recovers a mask file cut by a crash from its backup before it draws.
#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/maskoctreerasterextractor.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/logcapture.h"
#include "support/octreedriverpeer.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/volumegl.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

// The sample: 256^3 voxels in blocks of 64^3, height 2 (ids 9 to 72 are the leaves).
constexpr int kVoxels = 256;

class MaskEndToEnd : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    OvTest::VolumeGLTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ConfigManager::SetBoolVariable("maskBlank", true);
    const HostRun sample = RunHost("sample " + ShellQuote((m_dir / "s.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_ovg = m_dir / "s" / "s.ovg";
    ASSERT_TRUE(fs::exists(m_ovg));
  }
  void TearDown() override {
    m_driver.reset();
    OvTest::VolumeGLTest::TearDown();
  }

  // A driver on the sample with masks in the octree, its region of interest the volume.
  void Open() {
    m_project = ProjectIO::OpenProject(m_ovg.string());
    m_renderer.SetUsesMaskOctree(true);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_placement, nullptr, &m_renderer, &m_core, false);
    OctreeDriverTestPeer peer(*m_driver);
    m_volume = peer.RootBox();
    m_driver->SetRoi(m_volume.min, m_volume.max);
    m_renderer.SetVoxelScale(m_volume.max - m_volume.min);
  }
  Box BoxOf(int id) const {
    if (id == 0) return m_volume;
    return m_driver->GetChildBox(BoxOf((id - 1) / 8), (id - 1) % 8);
  }
  // The object-space position of the centre of voxel `v`.
  glm::vec3 Position(const glm::vec3& v) const {
    return m_volume.min + (v + 0.5f) / float(kVoxels) * (m_volume.max - m_volume.min);
  }

  OvTest::TempDir m_dir;
  fs::path m_ovg;
  ProjectIO::Project m_project;
  DenseVoxelRenderer m_renderer;
  OvTest::FakeOctreeCore m_core;
  OvTest::FixedTransformation m_placement;
  std::unique_ptr<OctreeDriver> m_driver;
  Box m_volume;
};

TEST_F(MaskEndToEnd, APaintedBallIsSavedAndExportedAsPainted) {
  Open();
  m_driver->ToggleMaskPreviewMode(true);
  // A ball of radius 20.5 voxels (no voxel centre on its surface) around voxel (100, 130, 90).
  m_renderer.SetMaskID(5);
  m_renderer.PaintStroke(Position({100, 130, 90}),
                         20.5f / kVoxels * (m_volume.max.x - m_volume.min.x), false, 0);
  m_driver->ResetMaskRasterUpdated(false);
  for (int id = 9; id < 73; ++id)
    m_driver->PaintMaskBlock(id, BoxOf(id), m_volume, m_volume, false);
  m_driver->ResetMaskRasterUpdated(true);
  m_driver->SaveUpdatedMaskBlocks(true);
  {
    OvTest::LogCapture log;
    m_driver->ToggleMaskPreviewMode(false);
    EXPECT_FALSE(log.Contains("Failed")) << log.Text();
  }

  MaskOctreeRasterExtractor extractor(nullptr);
  extractor.ExportTiffFile(m_project, (m_dir / "out").string() + "/", {}, true);
  ASSERT_TRUE(extractor.WaitForExport(std::chrono::seconds(120)));
  TaskManager::GetInstance()->Update();
  EXPECT_FALSE(extractor.HasFailed());
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(m_dir.Path().string(), R"PY(
import sys, glob, numpy as np, tifffile
files = sorted(glob.glob(sys.argv[1] + '/out/Mask/s_C-0_Z-*.tiff'))
m = np.stack([tifffile.imread(f) for f in files])
assert m.shape == (256, 256, 256) and m.dtype == np.uint16, (m.shape, m.dtype)
z, y, x = np.mgrid[0:256, 0:256, 0:256]
ball = np.where((x - 100) ** 2 + (y - 130) ** 2 + (z - 90) ** 2 <= 20.5 ** 2, 5, 0)
assert np.array_equal(m, ball), (int((m != ball).sum()), int((ball == 5).sum()))
print('ok')
)PY",
                                &out),
            0)
      << out;
}

TEST_F(MaskEndToEnd, TheRenderCommandRecoversACutMaskFileAndDraws) {
  // A mask file with one record and its backup, then the start of a record that a crash cut.
  Open();
  m_driver->AppendMaskBlock(3);
  // The project is closed here first: its database serves one process at a time.
  m_driver.reset();
  m_project = ProjectIO::Project();
  ProjectIO::WaitForPendingClosings();
  const fs::path ovk = m_dir / "s" / "s.ovk";
  const uintmax_t whole = fs::file_size(ovk);
  {
    std::ofstream cut(ovk, std::ios::binary | std::ios::app);
    cut << std::string("fvgu") << std::string(1000, '\0');
  }
  const std::string picture = (m_dir / "out.png").string();
  const HostRun render = RunHost("--verbose render " + ShellQuote(m_ovg.string()) + " " +
                                 ShellQuote(picture) + " --size 160x120");
  EXPECT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(render.out, picture + "\n");
  EXPECT_NE(render.err.find("I: The .ovk file has been recovered with last backup."),
            std::string::npos)
      << render.err;
  EXPECT_TRUE(fs::exists(picture));
  EXPECT_EQ(fs::file_size(ovk), whole);
}

}  // namespace
