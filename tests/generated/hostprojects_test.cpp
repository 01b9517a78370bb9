// The project exports a managed host cannot reach through its proxies (no export hands out
// a back-end handle), called as flat functions with the host's callbacks recorded, and the
// faults that must not end the host: closed handles, throwing back ends, foreign deletes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "projectfileio/projectio.h"
#include "projectfileio/testproject.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
unsigned int CSharp_Raster_Valid(void* raster);
void CSharp_delete_Raster(void* raster);
void* CSharp_OpenProject(void* path);
void* CSharp_Project_CreateImaris();
void* CSharp_Project_CreateVirurivedo();
unsigned int CSharp_Project_AddBlock(void* project, void* raster, int frame, int block,
                                     void* reservation, unsigned int keep);
void CSharp_delete_Project(void* project);
void CSharp_Project_Close(void* project);
int CSharp_Project_GetStatus(void* project);
void* CSharp_Project_GetBlockSize(void* project);
void CSharp_Project_AddExperiment(void* project, const char* name);
void CSharp_Project_SetExperiment(void* project, const char* name);
const char* CSharp_Project_GetCurrentExperiment(void* project);
void* CSharp_ProjectImplInterface_SWIGUpcast(void* impl);
const char* CSharp_ProjectImplInterface_GetProjectName(void* impl);
int CSharp_ProjectImplInterface_GetStatus(void* impl);
void* CSharp_ProjectImplInterface_Lock(void* impl);
void* CSharp_ProjectImplInterface_GetBlock(void* impl, int frame, int block, unsigned int load);
void* CSharp_ProjectImplInterface_GetBlockSynchronous__SWIG_0(void* impl, int frame, int block,
                                                              void* reservation,
                                                              unsigned int cache);
void* CSharp_ProjectImplInterface_GetBlockSynchronous__SWIG_1(void* impl, int frame, int block,
                                                              void* reservation);
void CSharp_delete_ProjectImplInterface(void* impl);
void CSharp_delete_ProjectImplInterfacePtr(void* pointer);
const char* CSharp_ProjectMeta_GetProjectName(void* meta);
void CSharp_delete_ProjectMeta(void* meta);
}

namespace {

using ProjectIO::Project;
using ProjectIO::ProjectImplInterface;

class HostProjects : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<OvTest::HostRecorder>();
  }

  // A finished 16^3 8-bit project of one time point and nine blocks (pyramid height 1),
  // block b filled with the byte b + 1; answers the .ovg path.
  std::string MakeProject(const std::string& name) {
    Project p = ProjectIO::CreateProject(Home().string(), name);
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 1);
    for (int block = 0; block < 9; ++block) {
      Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(16));
      for (int z = 0; z < 16; ++z)
        for (int y = 0; y < 16; ++y) std::fill_n(r.GetScanLinePtr(y, z), 16, uint8_t(block + 1));
      p.AddBlock(r, 0, block, MemoryReservation(), false);
    }
    p.FinilizeConversion();
    const std::string path = p.GetPathToOvgFile().string();
    p.Close();
    return path;
  }

  std::unique_ptr<OvTest::HostRecorder> m_recorder;
};

// A back end is also its metadata object: the upcast is the same address and reaches the
// back end's own overrides.
TEST_F(HostProjects, UpcastHandleReachesTheBackEndsOverrides) {
  std::shared_ptr<ProjectImplInterface> impl =
      ProjectIO::OpenProjectImplementation(MakeProject("upcast"));
  void* handle = impl.get();
  void* meta = CSharp_ProjectImplInterface_SWIGUpcast(handle);
  EXPECT_EQ(meta, handle);
  EXPECT_STREQ(CSharp_ProjectMeta_GetProjectName(meta), "upcast");
  EXPECT_STREQ(CSharp_ProjectImplInterface_GetProjectName(handle), "upcast");
  EXPECT_EQ(CSharp_ProjectImplInterface_GetStatus(handle), ProjectIO::PS_VALID);
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

// Lock answers a new shared pointer, empty when the back end was never given its own.
TEST_F(HostProjects, LockAnswersAnEmptyPointerWithoutASelfReference) {
  auto bare = std::make_shared<OvTest::TestProject>(Home() / "db");
  auto* empty = static_cast<std::shared_ptr<ProjectImplInterface>*>(
      CSharp_ProjectImplInterface_Lock(bare.get()));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, nullptr);
  CSharp_delete_ProjectImplInterfacePtr(empty);

  bare->SetPointer(bare);
  auto* locked = static_cast<std::shared_ptr<ProjectImplInterface>*>(
      CSharp_ProjectImplInterface_Lock(bare.get()));
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->get(), bare.get());
  EXPECT_EQ(bare.use_count(), 2);
  CSharp_delete_ProjectImplInterfacePtr(locked);
  EXPECT_EQ(bare.use_count(), 1);
}

// The synchronous read without `cache` keeps the block, as with cache true; with cache false
// a later non-loading GetBlock finds nothing.
TEST_F(HostProjects, SynchronousReadWithoutCacheArgumentKeepsTheBlock) {
  std::shared_ptr<ProjectImplInterface> impl =
      ProjectIO::OpenProjectImplementation(MakeProject("cache"));
  void* handle = impl.get();
  MemoryReservation budget = impl->GetReserver().MakeReservation(1 << 20);
  void* reservation = &budget;
  struct Case {
    int block;
    int arguments;  // 4: __SWIG_1; 5: __SWIG_0 with `cache`
    bool cache;
  };
  for (const Case& c : {Case{1, 5, false}, Case{2, 5, true}, Case{3, 4, true}}) {
    SCOPED_TRACE(c.block);
    void* read = c.arguments == 4 ? CSharp_ProjectImplInterface_GetBlockSynchronous__SWIG_1(
                                        handle, 0, c.block, reservation)
                                  : CSharp_ProjectImplInterface_GetBlockSynchronous__SWIG_0(
                                        handle, 0, c.block, reservation, c.cache);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*static_cast<Raster*>(read)->GetScanLinePtr(3, 4), c.block + 1);
    CSharp_delete_Raster(read);
    void* cached = CSharp_ProjectImplInterface_GetBlock(handle, 0, c.block, 0);
    EXPECT_EQ(CSharp_Raster_Valid(cached), c.cache ? 1u : 0u);
    CSharp_delete_Raster(cached);
  }
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

// Two handles opened on one path share the back end: an experiment added through one is
// selectable through the other at once.
TEST_F(HostProjects, HandlesOfOnePathSeeEachOthersExperiments) {
  void* path = CSharp_new_path(MakeProject("shared").c_str());
  void* first = CSharp_OpenProject(path);
  void* second = CSharp_OpenProject(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CSharp_Project_AddExperiment(first, "e2");
  CSharp_Project_SetExperiment(second, "e2");
  EXPECT_STREQ(CSharp_Project_GetCurrentExperiment(second), "e2");
  EXPECT_STREQ(CSharp_Project_GetCurrentExperiment(first), "e2");
  CSharp_delete_Project(first);
  EXPECT_EQ(CSharp_Project_GetStatus(second), ProjectIO::PS_VALID);
  CSharp_delete_Project(second);
  CSharp_delete_path(path);
}

// The foreign formats' factories answer handles over back ends of their own, which store no
// blocks.
TEST_F(HostProjects, ForeignBackEndsStoreNoBlocks) {
  Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4));
  MemoryReservation reservation;
  for (auto* factory : {&CSharp_Project_CreateImaris, &CSharp_Project_CreateVirurivedo}) {
    void* project = factory();
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(CSharp_Project_AddBlock(project, &block, 0, 0, &reservation, 0), 0u);
    CSharp_delete_Project(project);
  }
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

// A closed handle is refused with a log line and the failure value; deleting it works.
TEST_F(HostProjects, ClosedHandleIsRefusedAndStillDeletes) {
  void* path = CSharp_new_path(MakeProject("closed").c_str());
  void* project = CSharp_OpenProject(path);
  ASSERT_EQ(CSharp_Project_GetStatus(project), ProjectIO::PS_VALID);
  CSharp_Project_Close(project);
  OvTest::LogCapture log;
  EXPECT_EQ(CSharp_Project_GetStatus(project), 0);
  EXPECT_EQ(CSharp_Project_GetCurrentExperiment(project), nullptr);
  CSharp_Project_Close(project);  // closing twice is allowed
  EXPECT_TRUE(log.Contains("E: CSharp_Project_GetStatus: the project is closed")) << log.Text();
  EXPECT_TRUE(log.Contains("E: CSharp_Project_GetCurrentExperiment: the project is closed"));
  EXPECT_FALSE(log.Contains("CSharp_Project_Close"));
  EXPECT_TRUE(OvTest::HostRecorder::Strings().empty());
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
  CSharp_delete_Project(project);
  CSharp_delete_path(path);
}

class ThrowingStatus : public OvTest::TestProject {
 public:
  using OvTest::TestProject::TestProject;
  ProjectIO::ProjectStatus GetStatus() override { throw std::runtime_error("status unreadable"); }
  glm::ivec3 GetBlockSize() override { throw std::runtime_error("block size unreadable"); }
};

// An exception from the engine ends at the export: logged, failure value, no host exception.
TEST_F(HostProjects, ThrowingBackEndIsLoggedNotRaised) {
  Project project(std::make_shared<ThrowingStatus>(Home() / "db"));
  OvTest::LogCapture log;
  EXPECT_EQ(CSharp_Project_GetStatus(&project), 0);
  EXPECT_TRUE(log.Contains("E: CSharp_Project_GetStatus: status unreadable")) << log.Text();
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

// The host owns neither a back end nor its metadata: their delete exports log and free
// nothing, and the project goes on working.
TEST_F(HostProjects, DeletingABackEndOrItsMetadataFreesNothing) {
  const std::string ovg = MakeProject("owned");
  void* path = CSharp_new_path(ovg.c_str());
  void* project = CSharp_OpenProject(path);
  std::shared_ptr<ProjectImplInterface> impl = ProjectIO::OpenProjectImplementation(ovg);
  const long owners = impl.use_count();
  ASSERT_GE(owners, 2);  // the host's handle shares it
  OvTest::LogCapture log;
  CSharp_delete_ProjectMeta(CSharp_ProjectImplInterface_SWIGUpcast(impl.get()));
  CSharp_delete_ProjectImplInterface(impl.get());
  CSharp_delete_ProjectMeta(nullptr);
  CSharp_delete_ProjectImplInterface(nullptr);
  EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
  EXPECT_TRUE(log.Contains("E: CSharp_delete_ProjectMeta: owned by its project"));
  EXPECT_TRUE(log.Contains("E: CSharp_delete_ProjectImplInterface: owned by its project"));
  EXPECT_EQ(impl.use_count(), owners);
  EXPECT_STREQ(CSharp_ProjectImplInterface_GetProjectName(impl.get()), "owned");
  EXPECT_EQ(CSharp_Project_GetStatus(project), ProjectIO::PS_VALID);
  CSharp_delete_Project(project);
  CSharp_delete_path(path);
}

// An export that answers an object raises as well: the host would otherwise make a proxy over
// the null answer and crash at its first use. A null project is refused before any call.
TEST_F(HostProjects, ThrowingBackEndOfAnObjectAnswerRaises) {
  Project project(std::make_shared<ThrowingStatus>(Home() / "db"));
  OvTest::LogCapture log;
  EXPECT_EQ(CSharp_Project_GetBlockSize(&project), nullptr);
  EXPECT_TRUE(log.Contains("E: CSharp_Project_GetBlockSize: block size unreadable")) << log.Text();
  ASSERT_EQ(OvTest::HostRecorder::Exceptions().size(), 1u);
  EXPECT_EQ(OvTest::HostRecorder::Exceptions()[0].kind, "exception:0");  // the application's
  EXPECT_EQ(OvTest::HostRecorder::Exceptions()[0].message, "block size unreadable");
  OvTest::HostRecorder::Clear();

  EXPECT_EQ(CSharp_Project_GetBlockSize(nullptr), nullptr);
  EXPECT_EQ(CSharp_Project_GetStatus(nullptr), 0);
  CSharp_Project_Close(nullptr);
  CSharp_delete_Project(nullptr);
  const auto& raised = OvTest::HostRecorder::Exceptions();
  ASSERT_EQ(raised.size(), 3u);
  for (const OvTest::HostException& e : raised) {
    EXPECT_EQ(e.kind, "null");
    EXPECT_EQ(e.message, "Attempt to dereference null ProjectIO::Project");
  }
}

}  // namespace
