// The format table: every format reaches its reader through `orvanta convert` and the Python
// open functions alike, on files made by h5py, zarr and writers of ours, the projects' voxels
// compared with numpy's; what cannot be read is refused in the same one line on every path.
// (The IPC creation runs the same table in nnglistener_test.)
#include "foundation/voxels/readers/sourceformats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/sourcefixtures.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::SourceCase;

// What the Python open function gives: "refused: <text>", or the size, channel count and
// voxels of the whole volume (written to `voxels`). (A provider answers the interface's
// voxel size, 1 1 1, whatever its reader's: the calibration is checked through convert.)
const char* kSourceFormatsPython = R"PY(
import sys, ctypes
sys.path.insert(0, module)
import _ovpy, ovpy
try:
    p = getattr(_ovpy, name)(path)
except RuntimeError as e:
    print('refused:', e)
    sys.exit(0)
s = _ovpy.IReader_GetSize(p)
c = _ovpy.IReader_GetChannelsCount(p)
t = _ovpy.IReader_GetFrameCount(p)
print('size', s.x, s.y, s.z, 'channels', c, 'frames', t)
row = s.x * c * 2
with open(voxels, 'wb') as f:
    for frame in range(t):
        r = _ovpy.IReader_ReadBlock(p, ovpy.ivec3(0, 0, 0), ovpy.ivec3(s.x, s.y, s.z), frame)
        for z in range(s.z):
            for y in range(s.y):
                f.write(ctypes.string_at(int(_ovpy.Raster_GetScanLinePtr(r, y, z)), row))
)PY";

class SourceFormatsTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    std::string out;
    ASSERT_TRUE(OvTest::WriteSourceFixtures(Home().string(), &out)) << out;
    fs::create_directories(Home() / "out");
  }
};

TEST_F(SourceFormatsTest, ConvertAndThePythonOpenFunctionsGiveOneAnswerPerFormat) {
  const std::string module = std::string(OV_TEST_BINARY_DIR) + "/../python";
  const bool python = !fs::is_empty(module) && fs::exists(module + "/ovpy.py");
  int n = 0;
  for (const SourceCase& c : OvTest::SourceCases(Home().string())) {
    SCOPED_TRACE(c.name);
    const std::string ovg = (Home() / "out" / ("p" + std::to_string(++n) + ".ovg")).string();
    const HostRun run = RunHost("convert " + OvTest::ShellQuote(c.input) + " " + ovg);
    if (!c.refusal.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "orvanta convert: " + c.refusal + "\n");
      EXPECT_FALSE(fs::exists(fs::path(ovg).replace_extension()));
    } else {
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string project =
          (fs::path(ovg).replace_extension() / fs::path(ovg).filename()).string();
      ProjectIO::Project opened = ProjectIO::OpenProject(project);
      ASSERT_FALSE(opened.IsEmpty());
      EXPECT_EQ(opened.GetUnpaddedImageDimensions(), c.size);
      EXPECT_EQ(int(opened.GetChannelCount()), c.channels);
      EXPECT_EQ(opened.GetFrameCount(), c.frames);
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(opened.GetVoxelSize()[axis], c.voxelSize[axis], c.voxelSize[axis] * 1e-4f)
            << axis;
      EXPECT_EQ(opened.GetVoxelUnit(), c.unit);
      opened.Close();
      EXPECT_TRUE(OvTest::ProjectVoxels(project, c.size, c.frames) == OvTest::ReadFile(c.raw))
          << "voxels differ from numpy's";
    }
    // The same files through the engine's own opener (what the front end calls).
    DirectoryDescription description;
    description.InspectByReferenceFile(c.reference);
    try {
      const DataProvider provider = OpenInspectedSource(description);
      EXPECT_TRUE(c.refusal.empty()) << "opened what convert refused";
      EXPECT_EQ(provider.GetSize(), c.size);
    } catch (const SourceRefusal& refusal) {
      EXPECT_EQ(refusal.what(), c.refusal);
    }
    if (c.python.empty() || !python) continue;
    const std::string voxels = (Home() / "python.raw").string();
    fs::remove(voxels);
    std::string out;
    const std::string script = "module, name, path, voxels = '" + module + "', '" + c.python +
                               "', '" + c.reference + "', '" + voxels + "'\n" +
                               kSourceFormatsPython;
    ASSERT_EQ(OvTest::RunPython(script, &out), 0) << out;
    // The reader's assertion box, shown as a log on this platform, may stand before it.
    const size_t last = out.size() >= 2 ? out.rfind('\n', out.size() - 2) : std::string::npos;
    const std::string answer = last == std::string::npos ? out : out.substr(last + 1);
    if (!c.refusal.empty()) {
      EXPECT_EQ(answer, "refused: " + c.refusal + "\n") << out;
      continue;
    }
    char expected[160];
    std::snprintf(expected, sizeof expected, "size %d %d %d channels %d frames %d\n", c.size.x,
                  c.size.y, c.size.z, c.channels, c.frames);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(OvTest::ReadFile(voxels) == OvTest::ReadFile(c.raw)) << "Python's voxels differ";
  }
}

// A folder of two DICOM series that share a Series Number: the engine's opener (the front
// end's and the IPC creation's) gives the series and orientation of the file named, whichever
// of the two it is and wherever its file stands in the folder's instance order.
TEST_F(SourceFormatsTest, ADicomFolderOpensTheSeriesOfTheFileNamed) {
  const struct {
    const char* reference;
    const char* raw;
    float gap;
  } cases[] = {
      {"dicomtwo/a_IM03.dcm", "dicomtwo_b.raw", 2.0f},
      {"dicomtwo/b_IM01.dcm", "dicomtwo_a.raw", 4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    DirectoryDescription description;
    description.InspectByReferenceFile((Home() / c.reference).string());
    ASSERT_EQ(description.GetFileType(), DirectoryDescription::DICOM);
    ASSERT_EQ(description.GetFileList().size(), 10u);
    const DataProvider provider = OpenInspectedSource(description);
    ASSERT_EQ(provider.GetSize(), glm::ivec3(23, 14, 5));
    const glm::vec3 voxel = provider.GetReader()->GetVoxelDimensions();
    EXPECT_NEAR(voxel.x, 0.25f, 1e-6f);
    EXPECT_NEAR(voxel.y, 0.5f, 1e-6f);
    EXPECT_NEAR(voxel.z, c.gap, 1e-4f);
    std::string voxels;
    for (int z = 0; z < 5; ++z) {
      const std::vector<uint8_t> plane =
          OvTest::PackedBytes(OvTest::ReadPlane(*provider.GetReader(), z));
      voxels.append(plane.begin(), plane.end());
    }
    EXPECT_TRUE(voxels == OvTest::ReadFile((Home() / c.raw).string()))
        << "voxels differ from pydicom's";
  }
}

}  // namespace

namespace {

// The README's table of formats is the person's copy of this one: every row's extensions
// stand in it, and every format by name.
TEST(SourceFormatsReadme, TheReadmeListsEveryFormatOfTheTable) {
  const std::string readme = OvTest::ReadFile(std::string(OV_TEST_SOURCE_DIR) + "/../README.md");
  const size_t start = readme.find("| format | files | read as |");
  ASSERT_NE(start, std::string::npos);
  const std::string table = readme.substr(start, readme.find("\n\n", start) - start);
  for (const SourceFormat& format : SourceFormats()) {
    std::string name = format.name;
    // "Olympus VSI" is listed as "Olympus VSI/OIR".
    name = name.substr(0, name.find(' ') == std::string::npos ? name.size() : name.find(' '));
    EXPECT_NE(table.find(name), std::string::npos) << format.name;
    for (const std::string& extension : format.extensions)
      if (!extension.empty()) {
        EXPECT_NE(table.find("`" + extension + "`"), std::string::npos) << extension;
      }
  }
}

}  // namespace
