// Volume sources and filters as the managed host reaches them: the open and filter
// functions, the provider, reader and filter handles and their life cycles, checked against
// files written by outside tools (tifffile, tiffcp) and the HTTPS stub serving BossDB.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/readers/ireader.h"
#include "generated/hostrecorder.h"
#include "support/defaultsettings.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/rasterbytes.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_ivec3(int x, int y, int z);
void CSharp_delete_ivec3(void* v);
void CSharp_delete_vec3(void* v);
void* CSharp_new_StringList__SWIG_0();
void CSharp_StringList_Add(void* list, const char* text);
void CSharp_delete_StringList(void* list);
void CSharp_delete_Raster(void* raster);
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
void CSharp_delete_Project(void* project);

void* CSharp_OpenTIFF(const char* path);
void* CSharp_OpenTIFFs(void* files, unsigned int filesAreFrames);
void* CSharp_OpenCZI(const char* path);
void* CSharp_OpenEmptyReader__SWIG_0();
void* CSharp_OpenEmptyReader__SWIG_1(void* size, int channels, int dataType, int frames);
void* CSharp_OpenEmptyReader__SWIG_2(void* size, int channels, int dataType);
void* CSharp_GetBossDBDataProvider(const char* collection, const char* experiment,
                                   const char* channel, void* offset, void* size);
void* CSharp_Combine3(void* a, void* b, void* c);
void* CSharp_Invert(void* source);
void* CSharp_ApplyTransform(void* source, float scale, float offset);
void* CSharp_OpenVirurivedo(void* descriptionFile);

void* CSharp_new_DataProvider__SWIG_0();
void* CSharp_new_DataProvider__SWIG_1(void* other);
void* CSharp_new_DataProvider__SWIG_2(void* reader);
void CSharp_delete_DataProvider(void* provider);
unsigned int CSharp_DataProvider_Valid(void* provider);
void* CSharp_DataProvider_ReadBlock(void* provider, void* offset, void* size, int frame);
void* CSharp_DataProvider_GetSize(void* provider);
int CSharp_DataProvider_GetFrameCount(void* provider);
int CSharp_DataProvider_GetDataType(void* provider);
int CSharp_DataProvider_GetChannelsCount(void* provider);
unsigned int CSharp_DataProvider_GetDataSizeForBlock(void* provider, void* size);
void* CSharp_DataProvider_GetReader(void* provider);

void* CSharp_new_IReaderPtr();
void CSharp_delete_IReaderPtr(void* pointer);
void* CSharp_IReader_GetSize(void* reader);
void* CSharp_IReader_ReadBlock__SWIG_0(void* reader, void* offset, void* size, int frame);
void* CSharp_IReader_GetVoxelDimensions__SWIG_0(void* reader);
void* CSharp_IReader_GetVoxelDimensions__SWIG_1(void* reader, const char* unit);
void CSharp_delete_IReader(void* reader);
void* CSharp_new_TIFFReader();
void CSharp_TIFFReader_OpenFile(void* reader, const char* path);
void* CSharp_TIFFReader_GetSize(void* reader);
void* CSharp_TIFFReader_SWIGUpcast(void* reader);
void* CSharp_new_EmptyReader__SWIG_1(void* size, int channels, int dataType, int frames);
void* CSharp_new_ColorInverse(void* source);
void* CSharp_ColorInverse_ReadBlock(void* filter, void* offset, void* size, int frame);
void CSharp_delete_ColorInverse(void* filter);
void* CSharp_new_ChannelCombiner3(void* a, void* b, void* c);
void* CSharp_new_IReader_VolumeInfo();
void CSharp_IReader_VolumeInfo_name_set(void* info, const char* text);
const char* CSharp_IReader_VolumeInfo_name_get(void* info);
void CSharp_delete_IReader_VolumeInfo(void* info);
}

namespace {

using OvTest::HostRecorder;

// A host ivec3 handle for one call.
struct Vec {
  Vec(int x, int y, int z) : handle(CSharp_new_ivec3(x, y, z)) {}
  ~Vec() { CSharp_delete_ivec3(handle); }
  void* handle;
};

// What a host handle of a new vector holds; the handle is freed.
glm::ivec3 TakeIvec3(void* v) {
  const glm::ivec3 value = *static_cast<glm::ivec3*>(v);
  CSharp_delete_ivec3(v);
  return value;
}
glm::vec3 TakeVec3(void* v) {
  const glm::vec3 value = *static_cast<glm::vec3*>(v);
  CSharp_delete_vec3(v);
  return value;
}

// A host raster handle's raster, as a value; the handle is freed.
Raster TakeRaster(void* r) {
  if (r == nullptr) return Raster();
  Raster value = *static_cast<Raster*>(r);
  CSharp_delete_Raster(r);
  return value;
}

bool RaisedNull(const std::string& message) {
  for (const OvTest::HostException& e : HostRecorder::Exceptions())
    if (e.kind == "null" && e.message == message) return true;
  return false;
}

int ErrorLineCount(const OvTest::LogCapture& log) {
  int count = 0;
  for (const std::string& line : log.Lines()) count += line.rfind("E: ", 0) == 0;
  return count;
}

class HostVolumes : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
  }
  std::unique_ptr<HostRecorder> m_recorder;
};

TEST_F(HostVolumes, EmptyReadersCarryTheirDefaultsOrExactlyTheGivenValues) {
  struct Case {
    const char* name;
    void* provider;
    glm::ivec3 size;
    int channels, dataType, frames;
  };
  Vec eight(8, 8, 8);
  const Case cases[] = {
      {"defaults", CSharp_OpenEmptyReader__SWIG_0(), {0, 0, 0}, 1, 0, 1},
      {"four values", CSharp_OpenEmptyReader__SWIG_1(eight.handle, 3, 1, 5), {8, 8, 8}, 3, 1, 5},
      {"one frame", CSharp_OpenEmptyReader__SWIG_2(eight.handle, 2, 4), {8, 8, 8}, 2, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.provider, nullptr);
    EXPECT_EQ(CSharp_DataProvider_Valid(c.provider), 1u);
    EXPECT_EQ(TakeIvec3(CSharp_DataProvider_GetSize(c.provider)), c.size);
    EXPECT_EQ(CSharp_DataProvider_GetChannelsCount(c.provider), c.channels);
    EXPECT_EQ(CSharp_DataProvider_GetDataType(c.provider), c.dataType);
    EXPECT_EQ(CSharp_DataProvider_GetFrameCount(c.provider), c.frames);
    CSharp_delete_DataProvider(c.provider);
  }
  EXPECT_EQ(CSharp_OpenEmptyReader__SWIG_2(nullptr, 2, 4), nullptr);
  EXPECT_TRUE(RaisedNull("glm::ivec3 const & type is null"));
}

// Three 8-bit pages written by tifffile and joined by tiffcp: the size through the reader's
// own export and the interface's, and the voxels as tifffile reads them back.
TEST_F(HostVolumes, ATiffStackReadsAsTifffileReadsIt) {
  OvTest::TempDir dir;
  std::string out;
  ASSERT_EQ(
      OvTest::RunPythonIn(dir.Str(),
                          "import subprocess, sys, numpy as np, tifffile\n"
                          "d = sys.argv[1]\n"
                          "rng = np.random.default_rng(7)\n"
                          "pages = []\n"
                          "for i in range(3):\n"
                          "    p = '%s/p%d.tif' % (d, i)\n"
                          "    tifffile.imwrite(p, rng.integers(0, 256, (5, 7), np.uint8),\n"
                          "                     photometric='minisblack')\n"
                          "    pages.append(p)\n"
                          "subprocess.run(['tiffcp'] + pages + [d + '/stack.tif'], check=True)\n"
                          "with tifffile.TiffFile(d + '/stack.tif') as t:\n"
                          "    assert len(t.pages) == 3\n"
                          "    print(np.stack([p.asarray() for p in t.pages]).tobytes().hex())\n",
                          &out),
      0)
      << out;
  const std::string hex = out.substr(0, out.find('\n'));
  std::string expected;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    expected.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(expected.size(), 3u * 5 * 7);
  const std::string stack = (dir / "stack.tif").string();

  void* reader = CSharp_new_TIFFReader();
  CSharp_TIFFReader_OpenFile(reader, stack.c_str());
  EXPECT_EQ(TakeIvec3(CSharp_TIFFReader_GetSize(reader)), glm::ivec3(7, 5, 3));
  void* asReader = CSharp_TIFFReader_SWIGUpcast(reader);
  EXPECT_EQ(asReader, reader);
  EXPECT_EQ(TakeIvec3(CSharp_IReader_GetSize(asReader)), glm::ivec3(7, 5, 3));
  Vec second(0, 0, 1), plane(7, 5, 1);
  EXPECT_TRUE(OvTest::SameVoxels(
      TakeRaster(CSharp_IReader_ReadBlock__SWIG_0(asReader, second.handle, plane.handle, 0)),
      expected.substr(35, 35)));
  CSharp_delete_IReader(asReader);

  // The reader delivers whole pages; the provider over a stack and over the same pages as
  // three files (one slice each) read each page as tifffile does.
  void* files = CSharp_new_StringList__SWIG_0();
  for (int i = 0; i < 3; ++i)
    CSharp_StringList_Add(files, (dir / ("p" + std::to_string(i) + ".tif")).string().c_str());
  void* const providers[] = {CSharp_OpenTIFF(stack.c_str()), CSharp_OpenTIFFs(files, 0)};
  CSharp_delete_StringList(files);
  for (void* provider : providers) {
    ASSERT_NE(provider, nullptr);
    for (int z = 0; z < 3; ++z) {
      SCOPED_TRACE(z);
      Vec at(0, 0, z);
      EXPECT_TRUE(OvTest::SameVoxels(
          TakeRaster(CSharp_DataProvider_ReadBlock(provider, at.handle, plane.handle, 0)),
          expected.substr(size_t(z) * 35, 35)));
    }
    CSharp_delete_DataProvider(provider);
  }
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostVolumes, OpeningFailuresAndNullArguments) {
  OvTest::LogCapture log;
  // The TIFF reader throws on a missing file: logged and answered with null.
  EXPECT_EQ(CSharp_OpenTIFF((Home() / "missing.tif").string().c_str()), nullptr);
  EXPECT_TRUE(log.Contains("E: CSharp_OpenTIFF: cannot open '" + (Home() / "missing.tif").string() +
                           "': No such file or directory"))
      << log.Text();
  // The CZI reader only logs: a provider over the unopened reader.
  void* czi = CSharp_OpenCZI((Home() / "missing.czi").string().c_str());
  ASSERT_NE(czi, nullptr);
  EXPECT_EQ(CSharp_DataProvider_Valid(czi), 1u);
  EXPECT_EQ(TakeIvec3(CSharp_DataProvider_GetSize(czi)), glm::ivec3(0));
  CSharp_delete_DataProvider(czi);
  // A missing description still gives a project handle.
  void* description = CSharp_new_path((Home() / "missing.json").string().c_str());
  void* project = CSharp_OpenVirurivedo(description);
  EXPECT_NE(project, nullptr);
  CSharp_delete_Project(project);
  CSharp_delete_path(description);

  HostRecorder::Clear();
  EXPECT_EQ(CSharp_OpenTIFF(nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("null string"));
  EXPECT_EQ(CSharp_OpenTIFFs(nullptr, 1), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null std::vector< std::string >"));
  EXPECT_EQ(CSharp_OpenVirurivedo(nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null fs::path"));
  EXPECT_EQ(HostRecorder::Exceptions().size(), 3u);
}

TEST_F(HostVolumes, FiltersKeepTheirSourcesAndRefuseNullProviders) {
  Vec size(5, 2, 3), origin(0, 0, 0);
  void* a = CSharp_OpenEmptyReader__SWIG_2(size.handle, 1, 0);
  void* b = CSharp_new_DataProvider__SWIG_1(a);
  EXPECT_EQ(CSharp_DataProvider_GetDataSizeForBlock(a, size.handle), 48u);

  EXPECT_EQ(CSharp_Combine3(a, b, nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null DataProvider"));
  EXPECT_EQ(CSharp_DataProvider_Valid(a), 1u);

  void* inverted = CSharp_Invert(a);
  void* shifted = CSharp_ApplyTransform(b, 1.0f, 7.0f);
  CSharp_delete_DataProvider(a);
  CSharp_delete_DataProvider(b);
  const Raster inverse =
      TakeRaster(CSharp_DataProvider_ReadBlock(inverted, origin.handle, size.handle, 0));
  ASSERT_TRUE(inverse.Valid());
  EXPECT_EQ(inverse.GetScanLinePtr(1, 2)[4], 255);
  const Raster plus =
      TakeRaster(CSharp_DataProvider_ReadBlock(shifted, origin.handle, size.handle, 0));
  ASSERT_TRUE(plus.Valid());
  EXPECT_EQ(plus.GetScanLinePtr(0, 0)[0], 7);
  CSharp_delete_DataProvider(inverted);
  CSharp_delete_DataProvider(shifted);
  EXPECT_EQ(HostRecorder::Exceptions().size(), 1u);
}

// A provider without a source is an error of the caller at each read or question: one error
// line each, and a neutral answer.
TEST_F(HostVolumes, AProviderWithoutASourceAnswersEmptyAndLogsEachUse) {
  void* none = CSharp_new_DataProvider__SWIG_0();
  EXPECT_EQ(CSharp_DataProvider_Valid(none), 0u);
  OvTest::LogCapture log;
  Vec origin(0, 0, 0), size(4, 4, 4);
  void* raster = CSharp_DataProvider_ReadBlock(none, origin.handle, size.handle, 0);
  ASSERT_NE(raster, nullptr);
  EXPECT_FALSE(TakeRaster(raster).Valid());
  EXPECT_EQ(ErrorLineCount(log), 1) << log.Text();
  EXPECT_TRUE(log.Contains("E: DataProvider::ReadBlock: no volume source")) << log.Text();
  EXPECT_EQ(CSharp_DataProvider_GetDataSizeForBlock(none, size.handle), 0u);
  EXPECT_EQ(TakeIvec3(CSharp_DataProvider_GetSize(none)), glm::ivec3(0));
  EXPECT_EQ(ErrorLineCount(log), 3) << log.Text();

  void* pointer = CSharp_DataProvider_GetReader(none);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(*static_cast<IReaderPtr*>(pointer), nullptr);
  CSharp_delete_IReaderPtr(pointer);
  CSharp_delete_DataProvider(none);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostVolumes, SharedReaderPointersOutliveTheirHandles) {
  Vec size(4, 4, 4), origin(0, 0, 0);
  void* provider = CSharp_OpenEmptyReader__SWIG_2(size.handle, 1, 0);
  void* pointer = CSharp_DataProvider_GetReader(provider);
  std::weak_ptr<IReader> watch = *static_cast<IReaderPtr*>(pointer);
  void* second = CSharp_new_DataProvider__SWIG_2(pointer);
  void* inverse = CSharp_new_ColorInverse(pointer);
  CSharp_delete_IReaderPtr(pointer);
  CSharp_delete_DataProvider(provider);
  EXPECT_EQ(CSharp_DataProvider_Valid(second), 1u);
  EXPECT_EQ(TakeRaster(CSharp_ColorInverse_ReadBlock(inverse, origin.handle, size.handle, 0))
                .GetScanLinePtr(3, 3)[3],
            255);
  CSharp_delete_DataProvider(second);
  EXPECT_FALSE(watch.expired());
  CSharp_delete_ColorInverse(inverse);
  EXPECT_TRUE(watch.expired());

  // An empty pointer handle is a valid argument; a null handle is not.
  void* empty = CSharp_new_IReaderPtr();
  void* unsourced = CSharp_new_DataProvider__SWIG_2(empty);
  EXPECT_EQ(CSharp_DataProvider_Valid(unsourced), 0u);
  CSharp_delete_DataProvider(unsourced);
  EXPECT_EQ(CSharp_new_ChannelCombiner3(empty, empty, nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null IReaderPtr"));
  CSharp_delete_IReaderPtr(empty);
  EXPECT_EQ(CSharp_new_DataProvider__SWIG_1(nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("DataProvider const & type is null"));
  void* probe = CSharp_OpenEmptyReader__SWIG_0();
  EXPECT_EQ(CSharp_DataProvider_ReadBlock(probe, origin.handle, nullptr, 0), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null glm::ivec3"));
  CSharp_delete_DataProvider(probe);
}

TEST_F(HostVolumes, ReaderDefaultsAndVolumeRecords) {
  Vec size(2, 2, 2);
  void* reader = CSharp_new_EmptyReader__SWIG_1(size.handle, 1, 0, 1);
  EXPECT_EQ(TakeVec3(CSharp_IReader_GetVoxelDimensions__SWIG_0(reader)), glm::vec3(1.0f));
  EXPECT_EQ(TakeVec3(CSharp_IReader_GetVoxelDimensions__SWIG_1(reader, "um")), glm::vec3(0.0f));
  CSharp_delete_IReader(reader);

  void* info = CSharp_new_IReader_VolumeInfo();
  EXPECT_STREQ(CSharp_IReader_VolumeInfo_name_get(info), "");
  CSharp_IReader_VolumeInfo_name_set(info, "volume 2");
  EXPECT_STREQ(CSharp_IReader_VolumeInfo_name_get(info), "volume 2");
  CSharp_IReader_VolumeInfo_name_set(info, nullptr);
  EXPECT_TRUE(RaisedNull("null string"));
  EXPECT_STREQ(CSharp_IReader_VolumeInfo_name_get(info), "volume 2");
  CSharp_IReader_VolumeInfo_name_set(nullptr, "ignored");
  CSharp_delete_IReader_VolumeInfo(info);
  EXPECT_EQ(HostRecorder::Exceptions().size(), 1u);
}

// BossDB through the HTTPS stub: a frame of extent (1000, 800, 100).
TEST_F(HostVolumes, ABossDBRegionMustFitTheExperiment) {
  OvTest::DefaultSettings settings;
  ASSERT_TRUE(OvTest::GetTestCertificates().ok);
  ConfigManager::m_variables.SetStringVariable("webCaBundle", OvTest::GetTestCertificates().caFile);
  Json::Value answers;
  answers["routes"] = OvTest::JsonOf(R"({
    "/v1/collection/": [{"json": {"collections": ["col"]}}],
    "/v1/collection/col/experiment/exp/": [{"json": {"coord_frame": "frame", "channels": ["em"]}}],
    "/v1/collection/col/experiment/exp/channel/": [{"json": {"channels": ["em"]}}],
    "/v1/collection/col/experiment/exp/channel/em": [{"json": {"datatype": "uint8"}}],
    "/v1/coord/frame/": [{"json": {"x_start": 0, "x_stop": 1000, "y_start": 0, "y_stop": 800,
        "z_start": 10, "z_stop": 110, "voxel_unit": "nanometers"}}]
  })");
  OvTest::HttpsStub stub(answers);
  ASSERT_TRUE(stub.Ready()) << stub.Output();
  ConfigManager::m_variables.SetStringVariable("bossdbBaseUrl", stub.BaseUrl());

  struct Case {
    glm::ivec3 offset, size;
    bool valid;
  };
  for (const Case& c :
       {Case{{0, 0, 0}, {1000, 800, 100}, true}, Case{{500, 300, 40}, {500, 500, 60}, true},
        Case{{0, 0, 0}, {1001, 800, 100}, false}, Case{{500, 300, 40}, {500, 500, 61}, false}}) {
    SCOPED_TRACE(c.size.z);
    Vec offset(c.offset.x, c.offset.y, c.offset.z), size(c.size.x, c.size.y, c.size.z);
    void* provider = CSharp_GetBossDBDataProvider("col", "exp", "em", offset.handle, size.handle);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(CSharp_DataProvider_Valid(provider), c.valid ? 1u : 0u);
    if (c.valid) {
      EXPECT_EQ(TakeIvec3(CSharp_DataProvider_GetSize(provider)), c.size);
    }
    CSharp_delete_DataProvider(provider);
  }
  Vec v(0, 0, 0);
  EXPECT_EQ(CSharp_GetBossDBDataProvider("col", nullptr, "em", v.handle, v.handle), nullptr);
  EXPECT_TRUE(RaisedNull("null string"));
  EXPECT_EQ(CSharp_GetBossDBDataProvider("col", "exp", "em", v.handle, nullptr), nullptr);
  EXPECT_TRUE(RaisedNull("Attempt to dereference null glm::ivec3"));
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
}

}  // namespace
