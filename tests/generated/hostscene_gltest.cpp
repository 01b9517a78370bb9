// The exports of the project in the scene, its octree driver and its render schemes, called as
// the managed host calls them (flat functions, its callbacks recorded) on a real context with
// the shipped scheme file: virtual members reached through either class's export, the
// shorter overloads and the defaults they pass, null arguments refused before anything
// changes, and the results the host owns.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "crosshair.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "generated/hostrecorder.h"
#include "projects/voxelproject/voxelproject.h"
#include "foundation/voxels/renderschemes/schemefixture.h"
#include "support/logcapture.h"
#include "support/octreedriverpeer.h"
#include "projectfileio/projectio.h"

extern "C" {
// The number after __SWIG_ only tells overloads apart and says nothing about their length:
// SetBoundingBoxEnabled__SWIG_1 is the shorter form, while the render constructor numbered 1 takes
// four strings and the one numbered 0 takes none. Check the parameter list before choosing one.
void* CSharp_new_VoxelProject(void* core, unsigned int attached);
void CSharp_delete_VoxelProject(void* project);
// A volume project can be deleted through either class's export, but only once.
void CSharp_delete_BaseProject(void* project);
void* CSharp_VoxelProject_SWIGUpcast(void* project);
int CSharp_BaseProject_GetType(void* project);
int CSharp_VoxelProject_GetType(void* project);
void* CSharp_BaseProject_ToVoxelProject(void* project);
void* CSharp_BaseProject_ToSparseVoxelProject(void* project);
void* CSharp_VoxelProject_ToVoxelProject(void* project);
void CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_0(void* project, unsigned int on, void* colour);
void CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_1(void* project, unsigned int on);
void CSharp_BaseProject_SetSlab__SWIG_1(void* project, void* first, void* second);
void CSharp_VoxelProject_SetSlab__SWIG_0(void* project, void* first, void* second, unsigned int b);
void CSharp_VoxelProject_SetSlab__SWIG_1(void* project, void* first, void* second);
void CSharp_BaseProject_SetCutPlaneObject__SWIG_1(void* project, void* plane);
void CSharp_BaseProject_SetFrustum(void* project, void* position, void* matrix);
void CSharp_BaseProject_SetProjectDefaultRotation(void* project, void* rotation);
void CSharp_BaseProject_SetProjectDefaultScale__SWIG_1(void* project, void* scale);
void CSharp_BaseProject_SetProjectName(void* project, const char* name);
const char* CSharp_BaseProject_GetProjectName(void* project);
const char* CSharp_BaseProject_GetProjectUnit(void* project);
void* CSharp_BaseProject_GetProjection(void* project);
void* CSharp_BaseProject_GetROIManager(void* project);
// This and the next export take no project handle, since they translate between colour names and
// ids without one.
int CSharp_VoxelProject_GetColorTypeFromStr(const char* name);
const char* CSharp_VoxelProject_GetColorNameStr(int id);
void CSharp_VoxelProject_UpdateMaskMVD(void* project, unsigned short id, void* list);
void* CSharp_VoxelProject_GetCrosshair(void* project);
// The crosshair and renderer getters return a heap-allocated smart pointer object. These exports
// delete that object and thereby give up the reference it holds.
void CSharp_delete_CrosshairPtr(void* pointer);
void* CSharp_VoxelProject_GetDVR(void* project);
void CSharp_delete_DenseVoxelRendererWeakPtr(void* pointer);
void* CSharp_VoxelProject_GetOctree(void* project);
void* CSharp_VoxelProject_GetRenderSchemes(void* project);
void* CSharp_VoxelProject_GetPlaneList(void* project);
void CSharp_VoxelProject_TiledConvolution__SWIG_1(void* project);
void CSharp_VoxelProject_CreateTestProject(void* project);
unsigned int CSharp_VoxelProject_IsPlaying(void* project);
unsigned int CSharp_VoxelProject_GetPlayState(void* project);
void CSharp_VoxelProject_SetPlayState__SWIG_1(void* project, unsigned int playing);
void CSharp_VoxelProject_m_annotatedMaskIDColumnName_set(void* project, const char* name);
const char* CSharp_VoxelProject_m_annotatedMaskIDColumnName_get(void* project);
void CSharp_delete_mat4(void* matrix);
void CSharp_VoxelProject_Init(void* project);
void CSharp_VoxelProject_OpenProjectFile__SWIG_1(void* project, const char* path,
                                                 unsigned int attached);
void* CSharp_VoxelProject_GetProjectFile(void* project);
void* CSharp_VoxelProject_GetStackSize(void* project);
void* CSharp_VoxelProject_GetPathToProjectFile(void* project);
const char* CSharp_VoxelProject_GetProjectUnit(void* project);
void CSharp_delete_Project(void* project);
void CSharp_delete_path(void* path);
void CSharp_delete_vec3(void* vector);
void CSharp_delete_Vec4List(void* list);

void* CSharp_new_OctreeDriver();
void CSharp_delete_OctreeDriver(void* driver);
void CSharp_OctreeDriver_NextCutplane(void* driver);
void CSharp_OctreeDriver_PreviousCutplane(void* driver);
void CSharp_OctreeDriver_SelectCutplaneIndex(void* driver, int index);
int CSharp_OctreeDriver_GetCutplaneIndex(void* driver);
int CSharp_OctreeDriver_GetCutPlaneCount(void* driver);
void CSharp_OctreeDriver_RemoveCutplane(void* driver, int index);
void CSharp_OctreeDriver_SetCutPlaneObject__SWIG_1(void* driver, void* plane);
void* CSharp_OctreeDriver_GetCutPlaneList(void* driver);
void CSharp_OctreeDriver_SetAutoWindowSaturatedPercentage(void* driver, void* percentages);
void CSharp_OctreeDriver_SetRoi(void* driver, void* lower, void* upper);
void CSharp_OctreeDriver_UpdateMaxFixedLevelByRoi(void* driver, void* lower, void* upper);
void CSharp_OctreeDriver_ReduceCacheByIDs(void* driver, void* keep);
void CSharp_OctreeDriver_UpSampleMaskBlocks(void* driver, void* blocks);
void CSharp_OctreeDriver_Init(void* driver, void* project, void* transformation, void* schemes,
                              void* renderer, void* core, unsigned int attached);
unsigned int CSharp_OctreeDriver_GetValueAtPosition(void* driver, int frame, int channel,
                                                    void* position);
void* CSharp_OctreeDriver_GetHistogram(void* driver);
void CSharp_OctreeDriver_ResetHistogram(void* driver);
unsigned int CSharp_OctreeDriver_GetIsLevelFixed(void* driver);
void CSharp_OctreeDriver_SetResolutionMode(void* driver, int mode);
void CSharp_OctreeDriver_SetCreateHistogram__SWIG_1(void* driver, unsigned int create, int mode);
void CSharp_OctreeDriver_SetCreateHistogram__SWIG_2(void* driver, unsigned int create);

void* CSharp_new_RenderSchemes();
void CSharp_delete_RenderSchemes(void* schemes);
int CSharp_RenderSchemes_GetRenderCount(void* schemes);
void* CSharp_RenderSchemes_GetRender(void* schemes, int index);
void* CSharp_RenderSchemes_GetSliceRender(void* schemes);
void* CSharp_RenderSchemes_GetCurrentRender(void* schemes);
int CSharp_RenderSchemes_GetCurrentRenderID(void* schemes);
void CSharp_RenderSchemes_SetCurrentRenderID(void* schemes, int id);
void CSharp_RenderSchemes_IncreaseCurrentRender(void* schemes);
void CSharp_RenderSchemes_DecreaseCurrentRender(void* schemes);
void CSharp_RenderSchemes_ActivateRender__SWIG_1(void* schemes, int id);
unsigned int CSharp_RenderSchemes_HasPalette(void* schemes, void* name);
void CSharp_RenderSchemes_SetCurrentPalette__SWIG_0(void* schemes, const char* id);
const char* CSharp_RenderSchemes_GetCurrentPaletteID(void* schemes);
void* CSharp_RenderSchemes_Serialize(void* schemes);
void CSharp_RenderSchemes_Deserialize(void* schemes, void* document);
void CSharp_RenderSchemes_LoadShaderSettings__SWIG_1(void* schemes, void* project);
void CSharp_delete_Value(void* value);
const char* CSharp_RenderSchemes_Render_GetName(void* render);
int CSharp_RenderSchemes_Render_GetActiveVariant(void* render);
void CSharp_RenderSchemes_Render_SetActiveVariant(void* render, int index);
unsigned int CSharp_RenderSchemes_Render_IsOptionEnabled(void* render, const char* name);
void CSharp_RenderSchemes_Render_EnableOption(void* render, const char* name, unsigned int on,
                                              unsigned int rules);
void CSharp_RenderSchemes_Render_Reload(void* render, void* options);
void CSharp_RenderSchemes_Render_SetParametersStatusIfName(void* render, const char* name,
                                                           void* type);
void* CSharp_RenderSchemes_Render_ToMap(void* render);
void CSharp_delete_StringToStringMap(void* map);
void* CSharp_new_RenderSchemes_Render__SWIG_0();
void* CSharp_new_RenderSchemes_Render__SWIG_1(const char* name, const char* fshader,
                                              const char* vshader, const char* defines);
void CSharp_delete_RenderSchemes_Render(void* render);
void* CSharp_new_RenderSchemes_Render_Option();
void CSharp_delete_RenderSchemes_Render_Option(void* option);
void CSharp_RenderSchemes_Render_Option_name_set(void* option, const char* name);
const char* CSharp_RenderSchemes_Render_Option_name_get(void* option);
const char* CSharp_RenderSchemes_Render_Option_addDivider_get(void* option);
void* CSharp_new_RenderSchemes_Render_Rule();
void CSharp_delete_RenderSchemes_Render_Rule(void* rule);
void* CSharp_RenderSchemes_Render_Rule_activated_get(void* rule);
void CSharp_RenderSchemes_Render_Rule_activated_set(void* rule, void* list);
void* CSharp_new_RenderSchemes_Render_Variant();
void CSharp_delete_RenderSchemes_Render_Variant(void* variant);
}

namespace {

using OvTest::HostException;
using OvTest::HostRecorder;

// The reference leads to the recorder's own list, so clearing the recorder also empties what this
// returns.
std::vector<HostException>& Raised() { return HostRecorder::Exceptions(); }

// Exactly one argument-null exception with this message and no parameter name.
void ExpectNullRaised(const std::string& message) {
  // The fatal check guards the index below. When it fails it leaves only this helper: the calling
  // test goes on, and the list is not cleared.
  ASSERT_EQ(Raised().size(), 1u) << message;
  EXPECT_EQ(Raised()[0].kind, "null");
  // An absent message is compared as an empty string, so it fails the check and does not throw.
  EXPECT_EQ(Raised()[0].message.value_or(""), message);
  EXPECT_FALSE(Raised()[0].paramName.has_value());
  // Clearing lets the next refused call be counted from zero. Without it, a second check in the
  // same test would find two entries.
  HostRecorder::Clear();
}

// Fixture for calling the exports with the shipped scheme in use. The base fixture is set up
// first, then the scheme is chosen, and the recorder is created last, so it starts after that
// preparation is done.
class HostScene : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    OvTest::SchemeTest::SetUp();
    UseShippedScheme();
    m_recorder = std::make_unique<HostRecorder>();
  }

  // Held by pointer so that it can be created at the end of SetUp and not together with the
  // fixture. It is destroyed before the base fixture's members.
  std::unique_ptr<HostRecorder> m_recorder;
};

// ---- the project in the scene

TEST_F(HostScene, VirtualMembersAndDownCastsReachTheVolumeProject) {
  // The project is created without a core, and a null there is accepted without an exception.
  void* project = CSharp_new_VoxelProject(nullptr, 1);
  ASSERT_NE(project, nullptr);
  void* base = CSharp_VoxelProject_SWIGUpcast(project);
  // The upcast leaves the address as it is. The test relies on this when it compares handles of
  // the two classes directly.
  EXPECT_EQ(base, project);
  EXPECT_EQ(CSharp_BaseProject_GetType(base), 1);
  EXPECT_EQ(CSharp_VoxelProject_GetType(project), 1);
  EXPECT_EQ(CSharp_BaseProject_ToVoxelProject(base), project);
  EXPECT_EQ(CSharp_VoxelProject_ToVoxelProject(project), project);
  // A cast to the wrong kind answers null and raises nothing. The next two calls show the same for
  // a null handle, so the host has to test the result itself.
  EXPECT_EQ(CSharp_BaseProject_ToSparseVoxelProject(base), nullptr);
  EXPECT_EQ(CSharp_BaseProject_ToVoxelProject(nullptr), nullptr);
  EXPECT_EQ(CSharp_BaseProject_ToSparseVoxelProject(nullptr), nullptr);
  // The manager is the project's own object and not a copy, so the host must not delete it.
  EXPECT_EQ(CSharp_BaseProject_GetROIManager(base),
            static_cast<void*>(static_cast<VoxelProject*>(project)->GetROIManager()));
  EXPECT_TRUE(Raised().empty());
  // The base class's destructor export runs the volume project's own.
  CSharp_delete_BaseProject(base);
  // Deleting null through either class's export is accepted and raises nothing.
  CSharp_delete_BaseProject(nullptr);
  CSharp_delete_VoxelProject(nullptr);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(HostScene, ShorterOverloadsPassTheDefaults) {
  // These projects live on the stack and their addresses serve as handles. They must never go to a
  // delete export.
  VoxelProject shorter;
  VoxelProject longer;
  glm::ivec4 other(1, 2, 3, 4);
  // A different colour is set first. Without it, the short form could leave the colour untouched
  // and still seem to pass the default.
  CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_0(&shorter, 1, &other);
  EXPECT_EQ(shorter.GetBoundingBoxColor(), other);
  CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_1(&shorter, 1);
  // The default colour is passed explicitly to the second project, and the two projects are then
  // compared. If the default changes, this value has to change with it.
  glm::ivec4 standard(76, 157, 189, 100);
  CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_0(&longer, 1, &standard);
  EXPECT_EQ(shorter.GetBoundingBoxColor(), longer.GetBoundingBoxColor());
  EXPECT_EQ(shorter.GetIsBoundingBoxShown(), longer.GetIsBoundingBoxShown());
  EXPECT_TRUE(shorter.GetIsBoundingBoxShown());

  // A slab through the base's export is the volume project's slab.
  glm::vec4 first(1.0f, 0.0f, 0.0f, 0.25f);
  glm::vec4 second(-1.0f, 0.0f, 0.0f, 0.25f);
  // The short form through the base class has to give the same planes as the full form with 0 as
  // its last argument, which fixes that argument's default.
  CSharp_BaseProject_SetSlab__SWIG_1(&shorter, &first, &second);
  CSharp_VoxelProject_SetSlab__SWIG_0(&longer, &first, &second, 0);
  EXPECT_EQ(shorter.GetPlaneList(), longer.GetPlaneList());
  EXPECT_EQ(shorter.GetPlaneCount(), 2);

  // Playback: the one-argument form and both readers agree.
  CSharp_VoxelProject_SetPlayState__SWIG_1(&shorter, 1);
  // Comparing the two readers alone would also pass if both said stopped, so the next line pins
  // the value to 1.
  EXPECT_EQ(CSharp_VoxelProject_IsPlaying(&shorter), CSharp_VoxelProject_GetPlayState(&shorter));
  EXPECT_EQ(CSharp_VoxelProject_IsPlaying(&shorter), 1u);
  // Only the absence of a raised exception is checked for this call.
  CSharp_VoxelProject_CreateTestProject(&shorter);
  EXPECT_TRUE(Raised().empty());
}

TEST_F(HostScene, NullArgumentsAreRefusedBeforeTheProjectChanges) {
  VoxelProject project;
  glm::vec4 first(0.0f, 1.0f, 0.0f, 0.5f);
  glm::vec4 second(0.0f, -1.0f, 0.0f, 0.5f);
  // A valid slab is stored first, so the refused calls below have something they could damage.
  CSharp_VoxelProject_SetSlab__SWIG_0(&project, &first, &second, 0);
  const std::vector<glm::vec4> slab = project.GetPlaneList();

  // This plane differs from both stored ones, so if a refused call kept its valid half, the
  // comparison of the plane lists would show it.
  glm::vec4 moved(0.0f, 0.0f, 1.0f, 0.1f);
  CSharp_VoxelProject_SetSlab__SWIG_1(&project, &moved, nullptr);
  ExpectNullRaised("glm::vec4 const & type is null");
  CSharp_BaseProject_SetSlab__SWIG_1(&project, nullptr, &moved);
  ExpectNullRaised("glm::vec4 const & type is null");
  CSharp_BaseProject_SetCutPlaneObject__SWIG_1(&project, nullptr);
  ExpectNullRaised("glm::vec4 const & type is null");
  // One comparison after three refusals is enough, because none of them may have changed the list.
  EXPECT_EQ(project.GetPlaneList(), slab);

  const glm::ivec4 colour = project.GetBoundingBoxColor();
  CSharp_BaseProject_SetBoundingBoxEnabled__SWIG_0(&project, 1, nullptr);
  ExpectNullRaised("Attempt to dereference null glm::ivec4");
  // The flag was passed as 1 along with the null colour. That it is still false shows that the
  // colour is tested before the flag is stored.
  EXPECT_FALSE(project.GetIsBoundingBoxShown());
  EXPECT_EQ(project.GetBoundingBoxColor(), colour);

  // The position is tested before the matrix.
  glm::vec3 origin(0.0f);
  // Both arguments are null, yet exactly one exception is expected, and its type names the
  // position. The next call supplies the position and so reaches the matrix test.
  CSharp_BaseProject_SetFrustum(&project, nullptr, nullptr);
  ExpectNullRaised("glm::vec3 const & type is null");
  CSharp_BaseProject_SetFrustum(&project, &origin, nullptr);
  ExpectNullRaised("glm::mat4 const & type is null");
  EXPECT_FALSE(project.GetIsFrustumShown());
  CSharp_BaseProject_SetProjectDefaultRotation(&project, nullptr);
  ExpectNullRaised("glm::quat const & type is null");
  CSharp_BaseProject_SetProjectDefaultScale__SWIG_1(&project, nullptr);
  ExpectNullRaised("glm::vec3 const & type is null");

  CSharp_BaseProject_SetProjectName(&project, "kept");
  // The name is set to a known value before the null, so the refusal can be seen to leave it in
  // place.
  CSharp_BaseProject_SetProjectName(&project, nullptr);
  ExpectNullRaised("null string");
  EXPECT_STREQ(CSharp_BaseProject_GetProjectName(&project), "kept");

  // The call has to return something even when it is refused, and it returns 0. The exception is
  // what marks the result as invalid.
  EXPECT_EQ(CSharp_VoxelProject_GetColorTypeFromStr(nullptr), 0);
  ExpectNullRaised("null string");
  EXPECT_EQ(CSharp_VoxelProject_GetColorTypeFromStr("light blue"), VoxelProject::LightBlue);
  EXPECT_STREQ(CSharp_VoxelProject_GetColorNameStr(VoxelProject::Violet), "violet");
  // The list is a non-const reference, so the message has no const, unlike those for the plane
  // arguments above.
  CSharp_VoxelProject_UpdateMaskMVD(&project, 3, nullptr);
  ExpectNullRaised("std::vector< glm::vec4 > & type is null");
}

TEST_F(HostScene, ResultsTheHostOwnsAndTheColumnNameField) {
  VoxelProject project;
  auto* a = static_cast<glm::mat4*>(CSharp_BaseProject_GetProjection(&project));
  auto* b = static_cast<glm::mat4*>(CSharp_BaseProject_GetProjection(&project));
  ASSERT_NE(a, nullptr);
  // Two calls give two objects with equal contents. Each is a new copy that the host owns, so both
  // are deleted below.
  EXPECT_NE(a, b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, project.GetProjection());
  CSharp_delete_mat4(a);
  CSharp_delete_mat4(b);

  // A project without a crosshair answers a pointer object holding nothing.
  auto* crosshair = static_cast<std::shared_ptr<Crosshair>*>(CSharp_VoxelProject_GetCrosshair(&project));
  // There are two levels here. The handle itself is never null, and the shared pointer inside it
  // is the one that may be empty. A host that tests only the handle would take an absent crosshair
  // for a present one.
  ASSERT_NE(crosshair, nullptr);
  EXPECT_EQ(*crosshair, nullptr);
  CSharp_delete_CrosshairPtr(crosshair);
  auto* dvr = static_cast<std::weak_ptr<DenseVoxelRenderer>*>(CSharp_VoxelProject_GetDVR(&project));
  ASSERT_NE(dvr, nullptr);
  // Weak pointers have no equality operator, so both are locked and the resulting shared pointers
  // are compared.
  EXPECT_EQ(dvr->lock(), project.GetDVR().lock());
  CSharp_delete_DenseVoxelRendererWeakPtr(dvr);

  // The octree is returned as the project's own pointer, so it is not deleted here, unlike the
  // plane list that follows.
  EXPECT_EQ(CSharp_VoxelProject_GetOctree(&project), static_cast<void*>(project.GetOctree()));
  auto* planes = static_cast<std::vector<glm::vec4>*>(CSharp_VoxelProject_GetPlaneList(&project));
  ASSERT_NE(planes, nullptr);
  EXPECT_EQ(*planes, project.GetPlaneList());
  CSharp_delete_Vec4List(planes);

  CSharp_VoxelProject_m_annotatedMaskIDColumnName_set(&project, "maskId");
  EXPECT_STREQ(CSharp_VoxelProject_m_annotatedMaskIDColumnName_get(&project), "maskId");
  CSharp_VoxelProject_m_annotatedMaskIDColumnName_set(&project, nullptr);
  ExpectNullRaised("null string");
  // With a null project handle the setter does nothing and raises nothing, whereas a null string
  // on a valid handle is reported. The last check shows that neither call changed the stored name.
  CSharp_VoxelProject_m_annotatedMaskIDColumnName_set(nullptr, "other");
  EXPECT_TRUE(Raised().empty());
  EXPECT_EQ(project.GetAnnotatedMaskIDColumnName(), "maskId");
}

// An opened file: its unit through the base's export is the volume project's, and the file
// handle the host receives shares the project's file. A null path reaches the member, whose
// refusal is logged; the host hears nothing and the project keeps its file.
TEST_F(HostScene, AnOpenedFileAnswersThroughEitherHandle) {
  ProjectIO::Project file = ProjectIO::CreateProject(Home().string(), "unit");
  // The file is described as an 8-bit, single-channel volume of 16 voxels per side, and the empty
  // R8 rasters added below have the same size and depth.
  file.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(16), 1, 1);
  for (int block = 0; block < 9; ++block)
    file.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(16)), 0, block, MemoryReservation(),
                  false);
  file.FinilizeConversion();
  file.SetVoxelUnit("nm");
  // The path is taken while the file object is still open, and the object is closed before the
  // project opens the same file.
  const std::string path = file.GetPathToOvgFile().string();
  file.Close();

  void* project = CSharp_new_VoxelProject(nullptr, 0);
  // The project is initialised before a file is opened in it.
  CSharp_VoxelProject_Init(project);
  CSharp_VoxelProject_OpenProjectFile__SWIG_1(project, path.c_str(), 0);
  EXPECT_TRUE(Raised().empty());
  EXPECT_STREQ(CSharp_BaseProject_GetProjectUnit(project), "nm");
  EXPECT_STREQ(CSharp_VoxelProject_GetProjectUnit(project), "nm");
  auto* size = static_cast<glm::vec3*>(CSharp_VoxelProject_GetStackSize(project));
  // The size is only required to be positive, since this test is about ownership and about
  // reaching the file, not about scaling.
  EXPECT_GT(size->x, 0.0f);
  CSharp_delete_vec3(size);
  auto* where = static_cast<boost::filesystem::path*>(CSharp_VoxelProject_GetPathToProjectFile(project));
  EXPECT_EQ(where->filename().string(), "unit.ovg");
  CSharp_delete_path(where);
  auto* handle = static_cast<ProjectIO::Project*>(CSharp_VoxelProject_GetProjectFile(project));
  EXPECT_EQ(handle->GetVoxelUnit(), "nm");
  // Deleting the handle gives up only the host's share. The project still answers with the unit at
  // the end of the test, so its file stayed open.
  CSharp_delete_Project(handle);

  OvTest::LogCapture log;
  CSharp_VoxelProject_OpenProjectFile__SWIG_1(project, nullptr, 0);
  // The host is told nothing about a failed open, so the log line checked next is the only sign of
  // it. The line names the export that was called.
  EXPECT_TRUE(Raised().empty());
  EXPECT_TRUE(log.Contains("E: CSharp_VoxelProject_OpenProjectFile__SWIG_1: Project file could not be opened")) << log.Text();
  EXPECT_EQ(static_cast<VoxelProject*>(project)->GetProjectFile().GetVoxelUnit(), "nm");
  CSharp_delete_VoxelProject(project);
}

// ---- the octree driver

TEST_F(HostScene, CutPlaneSelectionWrapsAndRemovalOutsideTheSlotsChangesNothing) {
  void* driver = CSharp_new_OctreeDriver();
  ASSERT_NE(driver, nullptr);
  // Slot 9 is the last of ten, so one step forward has to wrap to 0.
  CSharp_OctreeDriver_SelectCutplaneIndex(driver, 9);
  CSharp_OctreeDriver_NextCutplane(driver);
  EXPECT_EQ(CSharp_OctreeDriver_GetCutplaneIndex(driver), 0);
  CSharp_OctreeDriver_PreviousCutplane(driver);
  // Stepping back from 0 stays at 0 and does not wrap to 9, so the two directions differ at the
  // ends.
  EXPECT_EQ(CSharp_OctreeDriver_GetCutplaneIndex(driver), 0);

  glm::vec4 plane(0.0f, 0.0f, 1.0f, 0.5f);
  CSharp_OctreeDriver_SelectCutplaneIndex(driver, 1);
  CSharp_OctreeDriver_SetCutPlaneObject__SWIG_1(driver, &plane);
  // Only slot 1 was filled, yet the count is 2, so the count reaches up to the highest slot in use
  // and includes the empty slot 0.
  EXPECT_EQ(CSharp_OctreeDriver_GetCutPlaneCount(driver), 2);
  auto* before = static_cast<std::vector<glm::vec4>*>(CSharp_OctreeDriver_GetCutPlaneList(driver));
  ASSERT_NE(before, nullptr);
  // The list has ten entries however many planes are set, so its size must not be taken for the
  // plane count. The fatal check also guards the index below.
  ASSERT_EQ(before->size(), 10u);
  EXPECT_EQ((*before)[1], plane);
  // These are the two values just outside the valid slots 0 to 9. After each one, both the list
  // and the count have to be unchanged.
  for (int index : {10, -1}) {
    CSharp_OctreeDriver_RemoveCutplane(driver, index);
    auto* after = static_cast<std::vector<glm::vec4>*>(CSharp_OctreeDriver_GetCutPlaneList(driver));
    EXPECT_EQ(*after, *before) << index;
    EXPECT_EQ(CSharp_OctreeDriver_GetCutPlaneCount(driver), 2) << index;
    CSharp_delete_Vec4List(after);
  }
  CSharp_delete_Vec4List(before);
  EXPECT_TRUE(Raised().empty());
  CSharp_delete_OctreeDriver(driver);
  CSharp_delete_OctreeDriver(nullptr);
}

TEST_F(HostScene, DriverSettingsAndNullArguments) {
  OctreeDriver driver;
  struct Case {
    glm::vec2 given;
    glm::vec2 stored;
  };
  // The first percentage may not exceed the second. With 0.7 and 0.4 the first is lowered to 0.4,
  // and 0.2 with 0.3 is already in order and kept.
  for (const Case& c : {Case{{0.7f, 0.4f}, {0.4f, 0.4f}}, Case{{0.2f, 0.3f}, {0.2f, 0.3f}}}) {
    // The export takes a plain void*, to which the address of a const member does not convert, so
    // a local copy is passed.
    glm::vec2 given = c.given;
    CSharp_OctreeDriver_SetAutoWindowSaturatedPercentage(&driver, &given);
    EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), c.stored);
  }
  CSharp_OctreeDriver_SetAutoWindowSaturatedPercentage(&driver, nullptr);
  ExpectNullRaised("glm::vec2 const & type is null");
  // The value left by the last table entry has to survive the refusal, so reordering the table
  // changes what is expected here.
  EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), glm::vec2(0.2f, 0.3f));

  // The region: both corners by value, the first tested first; a refused call leaves it.
  glm::vec3 lower(0.0f);
  glm::vec3 upper(1.0f);
  CSharp_OctreeDriver_SetRoi(&driver, &lower, &upper);
  const Box inside{glm::vec3(0.25f), glm::vec3(0.75f)};
  const Box outside{glm::vec3(2.0f), glm::vec3(3.0f)};
  // These fatal checks establish the starting answers. Without them, the same checks after the
  // refusals would prove nothing.
  ASSERT_TRUE(driver.BoxMeetsRoi(inside));
  ASSERT_FALSE(driver.BoxMeetsRoi(outside));
  glm::vec3 distant(5.0f);
  // A corner at 5 would show up if only half the call were stored: as the upper corner it would
  // take in the box from 2 to 3, and as the lower corner it would shut out the box from 0.25 to
  // 0.75.
  CSharp_OctreeDriver_SetRoi(&driver, nullptr, &distant);
  ExpectNullRaised("Attempt to dereference null glm::vec3");
  CSharp_OctreeDriver_SetRoi(&driver, &distant, nullptr);
  ExpectNullRaised("Attempt to dereference null glm::vec3");
  EXPECT_TRUE(driver.BoxMeetsRoi(inside));
  EXPECT_FALSE(driver.BoxMeetsRoi(outside));

  CSharp_OctreeDriver_UpdateMaxFixedLevelByRoi(&driver, &upper, nullptr);
  ExpectNullRaised("glm::vec3 const & type is null");
  CSharp_OctreeDriver_ReduceCacheByIDs(&driver, nullptr);
  ExpectNullRaised("std::set< uint64_t > const & type is null");
  CSharp_OctreeDriver_UpSampleMaskBlocks(&driver, nullptr);
  ExpectNullRaised("std::vector< int > const & type is null");
  // All pointers are null, and the single exception names the project, so that argument is tested
  // first and the call ends there.
  CSharp_OctreeDriver_Init(&driver, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  ExpectNullRaised("Attempt to dereference null ProjectIO::Project");
  // 0 can also be an ordinary voxel value, so only the exception tells the host that no value was
  // read.
  EXPECT_EQ(CSharp_OctreeDriver_GetValueAtPosition(&driver, 0, 0, nullptr), 0u);
  ExpectNullRaised("Attempt to dereference null glm::vec3");

  CSharp_OctreeDriver_ResetHistogram(&driver);
  auto* histogram = static_cast<std::vector<glm::vec4>*>(CSharp_OctreeDriver_GetHistogram(&driver));
  ASSERT_NE(histogram, nullptr);
  // The histogram has 256 entries even though this driver has no project, and the returned list
  // belongs to the caller.
  EXPECT_EQ(histogram->size(), 256u);
  CSharp_delete_Vec4List(histogram);
  // A pending histogram request keeps its mode; the shortest form asks for mode 0.
  OctreeDriverTestPeer peer(driver);
  CSharp_OctreeDriver_SetCreateHistogram__SWIG_1(&driver, 1, 2);
  ASSERT_TRUE(peer.CreateHistogram());
  // The first request, with mode 2, is still pending, so this one does not replace its mode.
  CSharp_OctreeDriver_SetCreateHistogram__SWIG_2(&driver, 1);
  EXPECT_EQ(peer.HistogramMode(), 2);
  // Clearing the flag by hand ends the pending request without rendering. The same short call is
  // then taken as a new request and stores mode 0.
  peer.SetCreateHistogramFlag(false);
  CSharp_OctreeDriver_SetCreateHistogram__SWIG_2(&driver, 1);
  EXPECT_EQ(peer.HistogramMode(), 0);
  CSharp_OctreeDriver_SetResolutionMode(&driver, 2);
  // Choosing resolution mode 2 is enough to make the driver report a fixed level.
  EXPECT_EQ(CSharp_OctreeDriver_GetIsLevelFixed(&driver), 1u);
}

// ---- render schemes

TEST_F(HostScene, RenderListStepsCyclicallyAndTheSliceRenderIsRenderThree) {
  void* schemes = CSharp_new_RenderSchemes();
  ASSERT_NE(schemes, nullptr);
  // The typed pointer refers to the same object as the handle and lets the test compare results
  // with the class's own members.
  auto* set = static_cast<RenderSchemes*>(schemes);
  const int count = CSharp_RenderSchemes_GetRenderCount(schemes);
  // The count is a fatal check because the index 3 used below, and the count - 1 expected after
  // stepping back, depend on it.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(CSharp_RenderSchemes_GetSliceRender(schemes), CSharp_RenderSchemes_GetRender(schemes, 3));
  EXPECT_STREQ(CSharp_RenderSchemes_Render_GetName(CSharp_RenderSchemes_GetSliceRender(schemes)),
               "Slice");

  // A new set starts at render 0, so one step back lands on 3, and the step forward that follows
  // returns to 0.
  CSharp_RenderSchemes_DecreaseCurrentRender(schemes);
  EXPECT_EQ(CSharp_RenderSchemes_GetCurrentRenderID(schemes), count - 1);
  CSharp_RenderSchemes_IncreaseCurrentRender(schemes);
  EXPECT_EQ(CSharp_RenderSchemes_GetCurrentRenderID(schemes), 0);

  // Recording the id activates nothing: render 2 keeps its variant while it is not current.
  RenderSchemes::Render* two = set->GetRender(2);
  // The variant is noted before the id changes, so the later comparison can tell recording an id
  // from activating a render.
  const int variant = two->GetActiveVariant();
  CSharp_RenderSchemes_SetCurrentRenderID(schemes, 2);
  EXPECT_EQ(CSharp_RenderSchemes_GetCurrentRenderID(schemes), 2);
  EXPECT_EQ(CSharp_RenderSchemes_GetCurrentRender(schemes), static_cast<void*>(two));
  EXPECT_EQ(two->GetActiveVariant(), variant);
  CSharp_RenderSchemes_ActivateRender__SWIG_1(schemes, 1);
  EXPECT_EQ(CSharp_RenderSchemes_GetCurrentRenderID(schemes), 1);
  EXPECT_TRUE(Raised().empty());
  CSharp_delete_RenderSchemes(schemes);
  CSharp_delete_RenderSchemes(nullptr);
}

TEST_F(HostScene, RenderMembersOptionsAndVariants) {
  RenderSchemes set;
  // This render belongs to the set and must not be deleted, unlike the one created further down.
  void* render = CSharp_RenderSchemes_GetRender(&set, 0);
  ASSERT_NE(render, nullptr);
  const int variants = static_cast<RenderSchemes::Render*>(render)->GetVariantCount();
  ASSERT_GT(variants, 1);
  OvTest::LogCapture log;
  const int active = CSharp_RenderSchemes_Render_GetActiveVariant(render);
  // Indices run from 0 to the count minus 1, so the count itself is the first invalid one: with 3
  // variants, 2 is the last that is accepted. The active variant stays as it was and the attempt
  // is logged.
  CSharp_RenderSchemes_Render_SetActiveVariant(render, variants);
  EXPECT_EQ(CSharp_RenderSchemes_Render_GetActiveVariant(render), active);
  EXPECT_TRUE(log.Contains("Attempt to set active variant to " + std::to_string(variants) +
                           " ignored; only " + std::to_string(variants) +
                           " variants exist for current shader."))
      << log.Text();

  CSharp_RenderSchemes_Render_EnableOption(render, "CUT_PLANE", 1, 1);
  EXPECT_EQ(CSharp_RenderSchemes_Render_IsOptionEnabled(render, "CUT_PLANE"), 1u);
  CSharp_RenderSchemes_Render_EnableOption(render, nullptr, 1, 1);
  ExpectNullRaised("null string");
  // For a null name the answer is 0, the same as for a disabled option, so the host needs the
  // exception to tell them apart.
  EXPECT_EQ(CSharp_RenderSchemes_Render_IsOptionEnabled(render, nullptr), 0u);
  ExpectNullRaised("null string");
  CSharp_RenderSchemes_Render_Reload(render, nullptr);
  ExpectNullRaised("std::vector< RenderSchemes::Render::Option > const & type is null");
  CSharp_RenderSchemes_Render_SetParametersStatusIfName(render, "uBrightness", nullptr);
  ExpectNullRaised("Attempt to dereference null QF::Shader::QF_TYPE");

  // The map is a copy made for the host, so it is compared with a fresh one from the render and
  // then freed.
  auto* values = static_cast<std::map<std::string, std::string>*>(CSharp_RenderSchemes_Render_ToMap(render));
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(*values, static_cast<RenderSchemes::Render*>(render)->ToMap());
  CSharp_delete_StringToStringMap(values);

  // Host-made records.
  void* made = CSharp_new_RenderSchemes_Render__SWIG_1("Mine", "f", "v", "");
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(CSharp_RenderSchemes_Render_GetName(made), "Mine");
  // The host created this render itself, outside any set, so it also has to delete it.
  CSharp_delete_RenderSchemes_Render(made);
  // One null among the four strings is enough for no render to be created.
  EXPECT_EQ(CSharp_new_RenderSchemes_Render__SWIG_1("Mine", nullptr, "v", ""), nullptr);
  ExpectNullRaised("null string");

  void* option = CSharp_new_RenderSchemes_Render_Option();
  EXPECT_STREQ(CSharp_RenderSchemes_Render_Option_addDivider_get(option), "");
  CSharp_RenderSchemes_Render_Option_name_set(option, "BLEND");
  CSharp_RenderSchemes_Render_Option_name_set(option, nullptr);
  ExpectNullRaised("null string");
  // A null record with a valid name is ignored without an exception, the reverse of the call
  // before. The name read below shows that neither call changed it.
  CSharp_RenderSchemes_Render_Option_name_set(nullptr, "other");
  EXPECT_TRUE(Raised().empty());
  EXPECT_STREQ(CSharp_RenderSchemes_Render_Option_name_get(option), "BLEND");
  CSharp_delete_RenderSchemes_Render_Option(option);

  void* rule = CSharp_new_RenderSchemes_Render_Rule();
  std::vector<std::string> names{"A", "B"};
  CSharp_RenderSchemes_Render_Rule_activated_set(rule, &names);
  // The setter copied the names, but the getter returns the rule's own list. Adding C through it
  // therefore makes three entries in the rule while the local list keeps two.
  auto* activated = static_cast<std::vector<std::string>*>(CSharp_RenderSchemes_Render_Rule_activated_get(rule));
  EXPECT_EQ(*activated, names);
  activated->push_back("C");
  EXPECT_EQ(static_cast<RenderSchemes::Render::Rule*>(rule)->activated.size(), 3u);
  CSharp_RenderSchemes_Render_Rule_activated_set(rule, nullptr);
  ExpectNullRaised("Attempt to dereference null std::vector< std::string >");
  // The refused null leaves the three entries in place, so the old list is not cleared before the
  // argument is tested.
  EXPECT_EQ(static_cast<RenderSchemes::Render::Rule*>(rule)->activated.size(), 3u);
  // The list obtained above is part of the rule and goes with it, so it has no delete call of its
  // own.
  CSharp_delete_RenderSchemes_Render_Rule(rule);
  CSharp_delete_RenderSchemes_Render_Variant(CSharp_new_RenderSchemes_Render_Variant());
  EXPECT_TRUE(Raised().empty());
}

TEST_F(HostScene, PalettesAndSettingsCrossAsCopies) {
  RenderSchemes set;
  // This export takes a pointer to a std::string and not to characters, so a null is reported with
  // the string type and not as a null string.
  EXPECT_EQ(CSharp_RenderSchemes_HasPalette(&set, nullptr), 0u);
  ExpectNullRaised("std::string & type is null");
  std::string transfer = RenderSchemes::k_transferFunctionPaletteID;
  // The expected value comes from the set itself, so the test checks the conversion to 0 or 1 and
  // does not depend on which palettes are loaded.
  EXPECT_EQ(CSharp_RenderSchemes_HasPalette(&set, &transfer), set.HasPalette(transfer) ? 1u : 0u);
  CSharp_RenderSchemes_SetCurrentPalette__SWIG_0(&set, transfer.c_str());
  EXPECT_STREQ(CSharp_RenderSchemes_GetCurrentPaletteID(&set), transfer.c_str());
  CSharp_RenderSchemes_SetCurrentPalette__SWIG_0(&set, nullptr);
  ExpectNullRaised("null string");

  // A document from one set restores another; the host keeps its document.
  CSharp_RenderSchemes_ActivateRender__SWIG_1(&set, 2);
  auto* document = static_cast<Json::Value*>(CSharp_RenderSchemes_Serialize(&set));
  ASSERT_NE(document, nullptr);
  // The document is copied before it is used, because comparing it with itself afterwards could
  // not show a change.
  const Json::Value kept = *document;
  RenderSchemes other;
  // The second set must not already be on render 2, or the check after restoring would pass even
  // if nothing had been restored.
  ASSERT_NE(other.GetCurrentRenderID(), 2);
  CSharp_RenderSchemes_Deserialize(&other, document);
  EXPECT_EQ(other.GetCurrentRenderID(), 2);
  EXPECT_EQ(*document, kept);
  // Restoring does not take over the document, so the host frees it here, and the second set does
  // not need it any more.
  CSharp_delete_Value(document);
  CSharp_RenderSchemes_Deserialize(&other, nullptr);
  ExpectNullRaised("Attempt to dereference null Json::Value");
  // The project is taken by reference here, so the message reports a null reference, while the
  // document above was taken by value and reports a dereference.
  CSharp_RenderSchemes_LoadShaderSettings__SWIG_1(&other, nullptr);
  ExpectNullRaised("ProjectIO::Project & type is null");
}

}  // namespace
