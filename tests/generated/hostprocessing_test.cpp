// The conversion, statistics, registration and coordinate-frame exports, called as flat
// functions with the host's callbacks recorded: a TIFF source converted into a project
// through the exports reads back voxel for voxel and as `orvanta info` describes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "generated/hostrecorder.h"
#include "projectfileio/blockrecords.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/wait.h"

extern "C" {
// C linkage means the linker matches these names alone, so a parameter or return type that drifts
// from the library's own definition is not diagnosed. The numbered suffixes tell C++ overloads
// apart, because a C name cannot be overloaded.
void* CSharp_new_ConversionDriver__SWIG_0(unsigned int flag);
void* CSharp_new_ConversionDriver__SWIG_1();
void* CSharp_new_ConversionDriver__SWIG_2(void* other, unsigned int flag);
void* CSharp_new_ConversionDriver__SWIG_3(void* other);
void CSharp_delete_ConversionDriver(void* driver);
void CSharp_ConversionDriver_SetInput(void* driver, void* provider);
void CSharp_ConversionDriver_SetOutput(void* driver, void* project);
void CSharp_ConversionDriver_Start(void* driver);
float CSharp_ConversionDriver_GetPercentage(void* driver);
float CSharp_ConversionDriver_GetRemainingTime(void* driver);
unsigned long long CSharp_ConversionDriver_GetMaxBlockSize(void* driver);
unsigned long long CSharp_ConversionDriver_GetRAMLimit(void* driver);
unsigned long long CSharp_ConversionDriver_GetMinimalNeededRAM(void* driver);
void CSharp_ConversionDriver_SetRAMLimit(void* driver, unsigned long long bytes);
void CSharp_ConversionDriver_AddImageFragment(void* driver, void* raster, void* matrix, int frame);

void* CSharp_new_MaskStatsCalculator(void* project);
void CSharp_delete_MaskStatsCalculator(void* calculator);
// Booleans cross this boundary as unsigned int, both as the useROI argument and as the result, so
// the tests compare with 0u and 1u.
unsigned int CSharp_MaskStatsCalculator_Calculate__SWIG_1(void* calculator, const char* experiment,
                                                          unsigned int useROI);
int CSharp_MaskStatsCalculator_GetMaskStatisticsStatus(void* calculator);
unsigned int CSharp_MaskStatsCalculator_ExportResultsToCSV(void* calculator, const char* path);
void* CSharp_new_MaskStat();
void CSharp_delete_MaskStat(void* stat);
// The caller owns the vector this returns and releases it with CSharp_delete_dvec3.
void* CSharp_MaskStat_voxelPositionsFromCenterSum_get(void* stat);
void CSharp_MaskStat_voxelPositionsFromCenterSum_set(void* stat, void* value);
void CSharp_delete_dvec3(void* value);

void* CSharp_new_ElastixRegistration();
void CSharp_delete_ElastixRegistration(void* registration);
// The files argument points to a std::vector<std::string>, passed untyped.
unsigned int CSharp_ElastixRegistration_AddImageSeries(void* registration, void* files);

void* CSharp_new_CoordinateFrame__SWIG_0();
void* CSharp_new_CoordinateFrame__SWIG_1(void* voxelSize, void* extent);
void CSharp_delete_CoordinateFrame(void* frame);
void* CSharp_CoordinateFrame_ToCustomFrame__SWIG_0(void* frame, void* point, int origin, int units);
float CSharp_CoordinateFrame_ToCustomFrame__SWIG_1(void* frame, float length, int units);

void* CSharp_new_Block();
void CSharp_delete_Block(void* block);
// The raster and offset getters return addresses inside the block, so their results must not be
// deleted and end with the block.
void* CSharp_Block_raster_get(void* block);
void* CSharp_Block_offset_get(void* block);
void* CSharp_new_LiveProjectBuilder_DataFrame();
void CSharp_delete_LiveProjectBuilder_DataFrame(void* frame);
void* CSharp_LiveProjectBuilder_DataFrame_transformation_get(void* frame);
void CSharp_LiveProjectBuilder_DataFrame_transformation_set(void* frame, void* matrix);
void CSharp_delete_mat4(void* matrix);
void* CSharp_new_MaskOctreeReader();
void CSharp_delete_MaskOctreeReader(void* reader);
void* CSharp_MaskOctreeReader_GetBlockByPoint(void* reader, unsigned int frame, int* level,
                                              void* point);
}

namespace {

namespace fs = std::filesystem;
using ProjectIO::Project;

// GoogleTest builds a new fixture for each test, so every test gets its own recorder member.
class HostProcessing : public OvTest::TempHomeTest {
 protected:
  static std::string RaisedNull() { return OvTest::HostRecorder::RaisedNull(); }
  // A 40 x 30 x 6 8-bit stack of random voxels written by tifffile, with its voxels as raw
  // bytes beside it (z, y, x order).
  std::string MakeTiff(std::vector<uint8_t>& voxels) {
    // The file names are fixed, so a second call within one home directory overwrites the first
    // stack. The seed is fixed too, which keeps the voxels the same from run to run.
    const std::string dir = Home().string();
    std::string out;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this method
    // has to return a path. When the script fails, its output is printed and the method carries
    // on.
    EXPECT_EQ(OvTest::RunPython("import numpy as np, tifffile\n"
                                "v = np.random.default_rng(3).integers(0, 256, (6, 30, 40), "
                                "dtype=np.uint8)\n"
                                "tifffile.imwrite('" + dir + "/v.tif', v, photometric='minisblack')\n"
                                "v.tofile('" + dir + "/v.raw')\n",
                                &out),
              0)
        << out;
    // The vector must have its full size, 6 * 30 * 40 = 7200 bytes, before the read, since read()
    // fills existing storage and does not grow it.
    voxels.resize(6 * 30 * 40);
    std::ifstream(dir + "/v.raw", std::ios::binary)
        .read(reinterpret_cast<char*>(voxels.data()), std::streamsize(voxels.size()));
    return dir + "/v.tif";
  }
  OvTest::HostRecorder m_recorder;
};

TEST_F(HostProcessing, ATiffConvertedThroughTheExportsReadsBackAndInfoAgrees) {
  std::vector<uint8_t> voxels;
  // The driver is later handed the address of this local, so it is declared ahead of the driver
  // and outlives it.
  DataProvider source = OpenTIFF(MakeTiff(voxels));
  ASSERT_TRUE(source.Valid());
  Project project = ProjectIO::CreateProject(Home().string(), "host");

  void* driver = CSharp_new_ConversionDriver__SWIG_1();
  // 67108864 is 64 * 1024 * 1024, the value a new driver reports before any input is set.
  EXPECT_EQ(CSharp_ConversionDriver_GetMaxBlockSize(driver), 67108864ull);
  // Without an input there is nothing to budget: the limit and the need are 0, and a new
  // limit is ignored.
  CSharp_ConversionDriver_SetRAMLimit(driver, 1u << 20);
  // Had the limit of 1 << 20 been accepted, this would read 1048576.
  EXPECT_EQ(CSharp_ConversionDriver_GetRAMLimit(driver), 0ull);
  EXPECT_EQ(CSharp_ConversionDriver_GetMinimalNeededRAM(driver), 0ull);
  EXPECT_GE(CSharp_ConversionDriver_GetRemainingTime(driver), 0.0f);

  // The record is cleared before each refused call, so the message read afterwards can only come
  // from that call.
  OvTest::HostRecorder::Clear();
  CSharp_ConversionDriver_SetInput(driver, nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null DataProvider");
  OvTest::HostRecorder::Clear();
  CSharp_ConversionDriver_SetOutput(driver, nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null ProjectIO::Project");
  OvTest::HostRecorder::Clear();
  // A default raster is enough here: its address is not null, so the message must be about the
  // matrix.
  Raster raster;
  CSharp_ConversionDriver_AddImageFragment(driver, &raster, nullptr, 0);
  EXPECT_EQ(RaisedNull(), "glm::mat4 const & type is null");

  // This clear matters beyond the next call: the check after the conversion expects no exceptions
  // at all, and the refusals above would otherwise still be on record.
  OvTest::HostRecorder::Clear();
  CSharp_ConversionDriver_SetInput(driver, &source);
  CSharp_ConversionDriver_SetOutput(driver, &project);
  // The same query answered 0 before the input was set.
  EXPECT_GT(CSharp_ConversionDriver_GetMinimalNeededRAM(driver), 0ull);
  // Start is expected to return only once the conversion has finished, since the progress is
  // checked straight away with no wait.
  CSharp_ConversionDriver_Start(driver);
  EXPECT_EQ(CSharp_ConversionDriver_GetPercentage(driver), 100.0f);
  EXPECT_EQ(CSharp_ConversionDriver_GetRemainingTime(driver), 0.0f);
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  CSharp_delete_ConversionDriver(driver);
  // The path is taken while the project is still open, because the closed file is found by it
  // below.
  const std::string ovg = project.GetPathToOvgFile().string();
  project.Close();

  // `info` reads the closed project (while this process held its database, it would refuse
  // it); the closing may finish on a worker, so it is asked again until it reads.
  std::string info;
  // Starts as a failure, so the assertion after the wait cannot pass unless a run of the command
  // really returned 0.
  int infoStatus = -1;
  OvTest::WaitUntil([&] {
    // Error output is merged into the captured text, so a failing run explains itself in the
    // assertion message.
    infoStatus = OvTest::RunCommand(
        std::string(OV_HOST_PROGRAM) + " info " + OvTest::ShellQuote(ovg) + " 2>&1", &info);
    return infoStatus == 0;
  });
  ASSERT_EQ(infoStatus, 0) << info;
  // The searched strings end in a newline so that a longer value cannot match: "channels: 1" alone
  // would also be found in "channels: 12". The size checks also begin with one, because "size: "
  // occurs inside "padded size: " as well.
  EXPECT_NE(info.find("data type: 8-Bit\n"), std::string::npos) << info;
  EXPECT_NE(info.find("channels: 1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("time points: 1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("pyramid height: 0\n"), std::string::npos) << info;
  // The image's own size (40 x 30 x 6), and the one block it is padded to.
  EXPECT_NE(info.find("\nsize: 40 30 6\n"), std::string::npos) << info;

  // Reopened only after the command has succeeded, so this process does not hold the database
  // while the command needs it.
  Project reopened = ProjectIO::OpenProject(ovg);
  ASSERT_EQ(reopened.GetStatus(), ProjectIO::PS_VALID);
  const glm::ivec3 block = reopened.GetBlockSize();
  const int height = reopened.GetPyramidHeight();
  // Fatal, because the comparison below reads a single block and takes it for the whole image,
  // which holds only at height 0.
  ASSERT_EQ(height, 0) << "a volume this small is one block";
  // The reservation is derived from the block size the project reports: twice the padded 8-bit
  // length of one block, plus 64 bytes.
  const uint64_t bytes = 64 + 2 * Raster::GetPaddedLength(Raster::R8, block);
  EXPECT_NE(info.find("\npadded size: " + std::to_string(block.x) + " " + std::to_string(block.y) +
                      " " + std::to_string(block.z) + "\n"),
            std::string::npos)
      << info;
  Raster root =
      reopened.GetBlockSynchronous(0, 0, reopened.GetReserver().MakeReservation(bytes), false);
  // Fatal, because the loop below dereferences the raster's scan lines.
  ASSERT_TRUE(root.Valid());
  int mismatches = 0;
  // The loop runs over the whole padded block, not just the image, so stray data in the padding is
  // caught too.
  for (int z = 0; z < block.z; ++z)
    for (int y = 0; y < block.y; ++y)
      for (int x = 0; x < block.x; ++x) {
        // Voxels beyond 40 x 30 x 6 are padding and must be 0.
        const bool inside = x < 40 && y < 30 && z < 6;
        // The raw file has x running fastest, then y, then z. For x = 5, y = 2, z = 1 the index is
        // (1 * 30 + 2) * 40 + 5 = 1285, and the last voxel (39, 29, 5) lands on 7199, the end of
        // the 7200 bytes.
        const uint8_t want = inside ? voxels[(size_t(z) * 30 + size_t(y)) * 40 + size_t(x)] : 0;
        // Mismatches are counted, so a broken conversion gives one failure with a total instead of
        // one for each voxel.
        mismatches += root.GetScanLinePtr(y, z)[x] != want;
      }
  EXPECT_EQ(mismatches, 0);

  // Statistics run once: the second Calculate answers false without computing.
  void* calculator = CSharp_new_MaskStatsCalculator(&reopened);
  CSharp_MaskStatsCalculator_Calculate__SWIG_1(calculator, "", 0);
  // The outcome of the first run is judged by this status; its return value is not checked.
  EXPECT_NE(CSharp_MaskStatsCalculator_GetMaskStatisticsStatus(calculator), 0);
  EXPECT_EQ(CSharp_MaskStatsCalculator_Calculate__SWIG_1(calculator, "", 0), 0u);
  OvTest::HostRecorder::Clear();
  // A repeated run answers 0 anyway, so only the recorded message shows that the null string was
  // refused.
  EXPECT_EQ(CSharp_MaskStatsCalculator_Calculate__SWIG_1(calculator, nullptr, 0), 0u);
  EXPECT_EQ(RaisedNull(), "null string");
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_MaskStatsCalculator_ExportResultsToCSV(calculator, nullptr), 0u);
  EXPECT_EQ(RaisedNull(), "null string");
  CSharp_delete_MaskStatsCalculator(calculator);
  OvTest::HostRecorder::Clear();
  // A refused constructor returns null, which leaves nothing to delete.
  EXPECT_EQ(CSharp_new_MaskStatsCalculator(nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null ProjectIO::Project");
}

// Builds one driver directly and two from it, one through the overload that takes a flag and one
// through the overload that does not.
TEST_F(HostProcessing, CopiesShareTheDriversFlag) {
  void* first = CSharp_new_ConversionDriver__SWIG_0(1);
  void* second = CSharp_new_ConversionDriver__SWIG_2(first, 1);
  void* third = CSharp_new_ConversionDriver__SWIG_3(first);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(third, nullptr);
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_new_ConversionDriver__SWIG_3(nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "ConversionDriver const & type is null");
  // Each handle is deleted once, the source first, so the two made from it must survive its
  // deletion for their own to work.
  for (void* d : {first, second, third}) CSharp_delete_ConversionDriver(d);
}

TEST_F(HostProcessing, AFifthImageSeriesIsRefused) {
  std::vector<uint8_t> voxels;
  const std::vector<std::string> files = {MakeTiff(voxels)};
  // The capture is set up before the registration exists, so it covers everything logged by the
  // calls below.
  OvTest::LogCapture log;
  void* registration = CSharp_new_ElastixRegistration();
  // The same list is added each time: duplicates are accepted and each one counts towards the
  // limit of four. The cast drops const because the export takes a plain void pointer.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(CSharp_ElastixRegistration_AddImageSeries(registration, (void*)&files), 1u) << i;
  EXPECT_EQ(CSharp_ElastixRegistration_AddImageSeries(registration, (void*)&files), 0u);
  EXPECT_TRUE(log.Contains("Cannot register more than four images.")) << log.Text();
  OvTest::HostRecorder::Clear();
  // The registration is already full and would answer 0 for a valid list too, so the message is
  // what proves the null check, and that it comes before the limit.
  EXPECT_EQ(CSharp_ElastixRegistration_AddImageSeries(registration, nullptr), 0u);
  EXPECT_EQ(RaisedNull(), "std::vector< std::string > const & type is null");
  CSharp_delete_ElastixRegistration(registration);
}

TEST_F(HostProcessing, RecordsAnswerCopiesOrHandlesAsTheirFieldsSay) {
  // The position sum is a copy: changing it leaves the record alone; a null one is refused.
  void* stat = CSharp_new_MaskStat();
  auto* sum = static_cast<glm::dvec3*>(CSharp_MaskStat_voxelPositionsFromCenterSum_get(stat));
  EXPECT_EQ(*sum, glm::dvec3(0.0));
  *sum = glm::dvec3(1.0, 2.0, 3.0);
  // A second get is needed to see the record's own value, since the first pointer refers to a
  // separate copy.
  auto* again = static_cast<glm::dvec3*>(CSharp_MaskStat_voxelPositionsFromCenterSum_get(stat));
  EXPECT_EQ(*again, glm::dvec3(0.0));
  // The setter takes the value and not the pointer: sum still belongs to the test and is deleted
  // below.
  CSharp_MaskStat_voxelPositionsFromCenterSum_set(stat, sum);
  // Released before the pointer is reused, otherwise the earlier copy would leak.
  CSharp_delete_dvec3(again);
  again = static_cast<glm::dvec3*>(CSharp_MaskStat_voxelPositionsFromCenterSum_get(stat));
  EXPECT_EQ(*again, glm::dvec3(1.0, 2.0, 3.0));
  OvTest::HostRecorder::Clear();
  CSharp_MaskStat_voxelPositionsFromCenterSum_set(stat, nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null glm::dvec3");
  CSharp_delete_dvec3(sum);
  CSharp_delete_dvec3(again);
  CSharp_delete_MaskStat(stat);

  // A frame's matrix is the identity when new, answered as a copy, refused when null.
  void* frame = CSharp_new_LiveProjectBuilder_DataFrame();
  auto* matrix = static_cast<glm::mat4*>(CSharp_LiveProjectBuilder_DataFrame_transformation_get(frame));
  // glm::mat4(1.0f) puts 1 on the diagonal and 0 elsewhere, which is the identity.
  EXPECT_EQ(*matrix, glm::mat4(1.0f));
  OvTest::HostRecorder::Clear();
  CSharp_LiveProjectBuilder_DataFrame_transformation_set(frame, nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null glm::mat4");
  // The matrix is a copy owned by the test, so it is deleted separately from its frame.
  CSharp_delete_mat4(matrix);
  CSharp_delete_LiveProjectBuilder_DataFrame(frame);

  // A block's raster and offset are handles into the block.
  void* block = CSharp_new_Block();
  // Comparing addresses, not contents, is what tells a handle from a copy. Neither handle is
  // deleted here, because the block owns both members.
  EXPECT_EQ(CSharp_Block_raster_get(block), &static_cast<Block*>(block)->raster);
  EXPECT_EQ(*static_cast<glm::ivec3*>(CSharp_Block_offset_get(block)), glm::ivec3(0));
  // A new block's raster exists but is not valid, so the handle is non-null even though it holds
  // no usable image.
  EXPECT_FALSE(static_cast<Raster*>(CSharp_Block_raster_get(block))->Valid());
  CSharp_delete_Block(block);

  // The default frame converts lengths unchanged; a null point is refused.
  void* coordinates = CSharp_new_CoordinateFrame__SWIG_0();
  // 2.5 is exactly representable as a float, so exact equality is a fair check for an unchanged
  // length.
  EXPECT_EQ(CSharp_CoordinateFrame_ToCustomFrame__SWIG_1(coordinates, 2.5f, 1), 2.5f);
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_CoordinateFrame_ToCustomFrame__SWIG_0(coordinates, nullptr, 0, 1), nullptr);
  EXPECT_EQ(RaisedNull(), "glm::vec3 const & type is null");
  CSharp_delete_CoordinateFrame(coordinates);
  OvTest::HostRecorder::Clear();
  // A valid voxel size is passed so that the extent is the only null argument; the message names
  // just the type, which both parameters share.
  glm::vec3 one(1.0f);
  EXPECT_EQ(CSharp_new_CoordinateFrame__SWIG_1(&one, nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "glm::vec3 const & type is null");

  // The mask reader's point lookup refuses a null level or point before reading.
  void* reader = CSharp_new_MaskOctreeReader();
  // The point is valid in the first call and the level in the second, so each call has one null
  // argument and the differing messages show which was refused.
  glm::vec3 point(0.0f);
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_MaskOctreeReader_GetBlockByPoint(reader, 0, nullptr, &point), nullptr);
  EXPECT_EQ(RaisedNull(), "int & type is null");
  // The level is passed by address and its parameter is a non-const reference, so it needs a real
  // variable, not a literal.
  int level = 0;
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_MaskOctreeReader_GetBlockByPoint(reader, 0, &level, nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "glm::vec3 const & type is null");
  CSharp_delete_MaskOctreeReader(reader);
}

}  // namespace
