// The free functions of project files, voxel types, blocks, images and palettes as the
// managed host calls them: each forwards to its engine function with the arguments the
// host gave (or the declared defaults), and a null argument raises its message and calls
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "projectfileio/projectio.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
void* CSharp_new_ivec2(int x, int y);
void CSharp_delete_ivec2(void* v);
void* CSharp_new_ivec3(int x, int y, int z);
void CSharp_delete_ivec3(void* v);
void* CSharp_new_vec3(float x, float y, float z);
void CSharp_delete_vec3(void* v);
void CSharp_delete_vec3(void* v);
void CSharp_delete_Raster(void* raster);
void CSharp_delete_Project(void* project);
int CSharp_Project_GetStatus(void* project);

const char* CSharp_GetDataTypeAsString(int type);
int CSharp_DataTypeAndChannelToRasterType(int type, int channels);
void CSharp_RasterTypeToDataTypeAndChannel(int rasterType, int* type, int* channels);

void* CSharp_CreateTestProject();
void* CSharp_OpenProjectWithKey(void* path, const char* key);
unsigned int CSharp_IsAProjectFile__SWIG_0(void* path);
unsigned int CSharp_IsAProjectFile__SWIG_1(void* path, bool* isImaris);
unsigned int CSharp_WasProjectFileOpened(void* path);
unsigned int CSharp_IsProjectSigned(void* path);
unsigned int CSharp_Sign__SWIG_0(void* project, void* signature);
unsigned int CSharp_Sign__SWIG_1(void* project);
const char* CSharp_GenerateKey(void* project, void* folder);

void* CSharp_GetCustomBlock__SWIG_1(void* project, int frame, int level, void* start, void* size);
void* CSharp_GetBlockOffset(void* project, unsigned int frame, int level, int local);
unsigned char CSharp_GetMaxValue(void* raster, void* from, void* to);
void CSharp_FillTable__SWIG_0(int childCount, void* table, int path, int depth, void* position,
                              int blockCount, int gridSize);
void CSharp_FillTable__SWIG_1(unsigned int branching, void* table, int index, int level,
                              void* position, int tableSize);

void* CSharp_Resize(void* raster, void* size);
void* CSharp_Raster2PNG(void* raster);
void* CSharp_Raster2JPEG(void* raster, int quality);
void* CSharp_SLIC(void* image, void* foreground, void* voxelSize, float compactness, int segments);
unsigned int CSharp_Raster_Valid(void* raster);
void CSharp_WritePngFile__SWIG_0(void* raster, const char* path, int location, unsigned int async);
void CSharp_WriteTiffFile__SWIG_0(void* raster, int channels, const char* path,
                                  unsigned int async);
void CSharp_WriteTiffFile__SWIG_3(void* raster, int channels, void* list, const char* path);
void* CSharp_GetPalettes();
void* CSharp_GetOldPalettes();
void* CSharp_GetPaletteRaster();
}

namespace {

using OvTest::HostRecorder;

class HostProjectFunctions : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
  }
  // A finished 16^3 8-bit project of one block holding the byte 7 (a pyramid of height 1);
  // answers the .ovg path.
  std::string MakeProject(const std::string& name) {
    ProjectIO::Project p = ProjectIO::CreateProject(Home().string(), name);
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 1);
    Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(16));
    for (int z = 0; z < 16; ++z)
      for (int y = 0; y < 16; ++y) std::fill_n(r.GetScanLinePtr(y, z), 16, uint8_t(7));
    for (int block = 0; block < 9; ++block) p.AddBlock(r, 0, block, MemoryReservation(), false);
    p.FinilizeConversion();
    const std::string path = p.GetPathToOvgFile().string();
    p.Close();
    return path;
  }
  std::unique_ptr<HostRecorder> m_recorder;
};

TEST_F(HostProjectFunctions, VoxelTypeConversions) {
  struct Name {
    int type;
    const char* text;
  };
  for (const Name& c : {Name{0, "8-Bit"}, Name{3, "Half-Float"}, Name{4, "Float"}, Name{7, ""}})
    EXPECT_STREQ(CSharp_GetDataTypeAsString(c.type), c.text) << c.type;
  EXPECT_EQ(CSharp_DataTypeAndChannelToRasterType(4, 2), 13);
  EXPECT_EQ(CSharp_DataTypeAndChannelToRasterType(0, 5), -1);

  int type = 0, channels = 0;
  CSharp_RasterTypeToDataTypeAndChannel(13, &type, &channels);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(channels, 2);
  CSharp_RasterTypeToDataTypeAndChannel(1, nullptr, &channels);
  OvTest::ExpectRaisedNull("ProjectIO::DataType & type is null");
  CSharp_RasterTypeToDataTypeAndChannel(1, &type, nullptr);
  OvTest::ExpectRaisedNull("ProjectIO::Channels & type is null");
  EXPECT_EQ(type, 4);  // nothing written
}

TEST_F(HostProjectFunctions, ProjectFileTestsAndSigning) {
  const std::string ovg = MakeProject("signed");
  void* path = CSharp_new_path(ovg.c_str());
  EXPECT_EQ(CSharp_IsAProjectFile__SWIG_0(path), 1u);
  bool imaris = true;
  EXPECT_EQ(CSharp_IsAProjectFile__SWIG_1(path, &imaris), 1u);
  EXPECT_FALSE(imaris);
  EXPECT_EQ(CSharp_IsProjectSigned(path), 0u);
  void* folder = CSharp_new_path(Home().string().c_str());
  const char* key = CSharp_GenerateKey(path, folder);
  ASSERT_NE(key, nullptr);
  EXPECT_NE(std::string(key).find(':'), std::string::npos) << key;  // hash ":" public key
  CSharp_delete_path(folder);
  EXPECT_EQ(CSharp_GenerateKey(path, nullptr), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null fs::path");
  // An authority's signature file that is not there: refused, the project stays unsigned.
  void* missing = CSharp_new_path((Home() / "no-signature.txt").string().c_str());
  EXPECT_EQ(CSharp_Sign__SWIG_0(path, missing), 0u);
  CSharp_delete_path(missing);
  EXPECT_EQ(CSharp_IsProjectSigned(path), 0u);
  EXPECT_EQ(CSharp_Sign__SWIG_1(path), 1u);  // self-signed: the empty signature path
  EXPECT_EQ(CSharp_IsProjectSigned(path), 1u);
  EXPECT_EQ(CSharp_WasProjectFileOpened(path), 0u);

  OvTest::WriteFile(Home() / "note.txt", "not a project");
  void* other = CSharp_new_path((Home() / "note.txt").string().c_str());
  EXPECT_EQ(CSharp_IsAProjectFile__SWIG_0(other), 0u);
  CSharp_delete_path(other);

  EXPECT_EQ(CSharp_IsAProjectFile__SWIG_0(nullptr), 0u);
  OvTest::ExpectRaisedNull("Attempt to dereference null fs::path");
  EXPECT_EQ(CSharp_OpenProjectWithKey(path, nullptr), nullptr);
  OvTest::ExpectRaisedNull("null string");
  CSharp_delete_path(path);

  void* test = CSharp_CreateTestProject();
  ASSERT_NE(test, nullptr);
  CSharp_delete_Project(test);
}

TEST_F(HostProjectFunctions, BlocksByPositionAndTables) {
  ProjectIO::Project project = ProjectIO::OpenProject(MakeProject("blocks"));
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  void* start = CSharp_new_vec3(0, 0, 0);
  void* size = CSharp_new_vec3(8, 4, 2);
  void* box = CSharp_GetCustomBlock__SWIG_1(&project, 0, 0, start, size);
  ASSERT_NE(box, nullptr);
  auto* raster = static_cast<Raster*>(box);
  EXPECT_EQ(raster->GetSize(), glm::ivec3(8, 4, 2));
  EXPECT_EQ(*raster->GetScanLinePtr(3, 1), 7);

  void* from = CSharp_new_ivec3(0, 0, 0);
  void* to = CSharp_new_ivec3(8, 4, 2);
  EXPECT_EQ(CSharp_GetMaxValue(box, from, to), 7);
  EXPECT_EQ(CSharp_GetMaxValue(nullptr, from, to), 0);
  OvTest::ExpectRaisedNull("Raster & type is null");
  EXPECT_EQ(CSharp_GetMaxValue(box, from, nullptr), 0);
  OvTest::ExpectRaisedNull("glm::ivec3 const & type is null");
  CSharp_delete_Raster(box);

  void* offset = CSharp_GetBlockOffset(&project, 0, 0, 0);
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(*static_cast<glm::vec3*>(offset), glm::vec3(0));
  CSharp_delete_vec3(offset);

  EXPECT_EQ(CSharp_GetCustomBlock__SWIG_1(nullptr, 0, 0, start, size), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null ProjectIO::Project");
  EXPECT_EQ(CSharp_GetCustomBlock__SWIG_1(&project, 0, 0, start, nullptr), nullptr);
  OvTest::ExpectRaisedNull("glm::vec3 const & type is null");

  // The second FillTable: node 0 and its eight children at level 1.
  std::map<int, glm::ivec4> table;
  void* origin = CSharp_new_ivec3(0, 0, 0);
  CSharp_FillTable__SWIG_1(8, &table, 0, 0, origin, 9);
  ASSERT_EQ(table.size(), 9u);
  EXPECT_EQ(table[0], glm::ivec4(0, 0, 0, 0));
  EXPECT_EQ(table[8], glm::ivec4(1, 1, 1, 1));
  // The first: the eight leaves below the root of a two-level tree, by block position.
  std::map<glm::ivec3, int, comparator> leaves;
  CSharp_FillTable__SWIG_0(8, &leaves, 0, 0, origin, 9, 2);
  ASSERT_EQ(leaves.size(), 8u);
  EXPECT_EQ(leaves.begin()->first, glm::ivec3(0));
  CSharp_FillTable__SWIG_0(8, nullptr, 0, 0, origin, 9, 2);
  OvTest::ExpectRaisedNull("std::map< glm::ivec3,int,comparator > & type is null");
  CSharp_FillTable__SWIG_1(8, nullptr, 0, 0, origin, 9);
  OvTest::ExpectRaisedNull("std::map< int,glm::ivec4,std::less< int > > & type is null");
  CSharp_FillTable__SWIG_1(8, &table, 0, 0, nullptr, 9);
  OvTest::ExpectRaisedNull("Attempt to dereference null glm::ivec3");
  for (void* v : {from, to, origin}) CSharp_delete_ivec3(v);
  CSharp_delete_vec3(start);
  CSharp_delete_vec3(size);
  project.Close();
}

TEST_F(HostProjectFunctions, ImagesEncodeResizeAndWrite) {
  Raster image = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(8, 4, 1));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) image.GetScanLinePtr(y, 0)[x] = uint8_t(x * 8);
  void* size = CSharp_new_ivec2(4, 2);
  void* small = CSharp_Resize(&image, size);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(static_cast<Raster*>(small)->GetSize(), glm::ivec3(4, 2, 1));
  CSharp_delete_Raster(small);
  EXPECT_EQ(CSharp_Resize(nullptr, size), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null Raster");
  EXPECT_EQ(CSharp_Resize(&image, nullptr), nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null glm::ivec2");
  CSharp_delete_ivec2(size);

  auto* png = static_cast<std::vector<uint8_t>*>(CSharp_Raster2PNG(&image));
  ASSERT_NE(png, nullptr);
  ASSERT_GT(png->size(), 8u);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  delete png;

  auto* jpeg = static_cast<std::vector<uint8_t>*>(CSharp_Raster2JPEG(&image, 90));
  ASSERT_NE(jpeg, nullptr);
  ASSERT_GT(jpeg->size(), 2u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  delete jpeg;

  // The segmentation is not built here: an empty raster; null rasters share one message.
  void* voxel = CSharp_new_vec3(1, 1, 1);
  void* labels = CSharp_SLIC(&image, &image, voxel, 10.0f, 4);
  ASSERT_NE(labels, nullptr);
  EXPECT_EQ(CSharp_Raster_Valid(labels), 0u);
  CSharp_delete_Raster(labels);
  EXPECT_EQ(CSharp_SLIC(&image, nullptr, voxel, 10.0f, 4), nullptr);
  OvTest::ExpectRaisedNull("Raster const & type is null");
  CSharp_delete_vec3(voxel);

  const std::string pngPath = (Home() / "image.png").string();
  CSharp_WritePngFile__SWIG_0(&image, pngPath.c_str(), 9, 0);
  EXPECT_EQ(OvTest::ReadFile(pngPath).substr(1, 3), "PNG");
  const std::string tiffPath = (Home() / "image.tif").string();
  CSharp_WriteTiffFile__SWIG_0(&image, 4, tiffPath.c_str(), 0);
  std::string info;
  EXPECT_EQ(OvTest::RunCommand("tiffinfo " + OvTest::ShellQuote(tiffPath) + " 2>&1", &info), 0);
  EXPECT_NE(info.find("Image Width: 8 Image Length: 4"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;

  CSharp_WriteTiffFile__SWIG_3(&image, 4, nullptr, nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null std::vector< int >");
  CSharp_WriteTiffFile__SWIG_0(&image, 4, nullptr, 0);
  OvTest::ExpectRaisedNull("null string");
}

TEST_F(HostProjectFunctions, PaletteTablesAreProcessWide) {
  void* palettes = CSharp_GetPalettes();
  ASSERT_NE(palettes, nullptr);
  EXPECT_EQ(CSharp_GetPalettes(), palettes);
  EXPECT_EQ(CSharp_GetOldPalettes(), CSharp_GetOldPalettes());
  EXPECT_EQ(CSharp_GetPaletteRaster(), CSharp_GetPaletteRaster());
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
