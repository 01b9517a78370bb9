// The annotation managers at the managed host's boundary: counting points, regions of
// interest and decorations, called as flat exports with the host's callbacks recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "projectfileio/coordinateframe.h"
#include "support/tempdir.h"

extern "C" {
// C linkage carries no parameter types, so these declarations have to be kept in step with the
// exports' definitions by hand: a wrong type would still link and then misread its arguments.
// Objects cross as void* and yes/no values as unsigned int, so the tests cast a handle back to the
// exact C++ type behind it before reading it.
void* CSharp_new_CountingPointManager();
void CSharp_delete_CountingPointManager(void* manager);
void* CSharp_new_CountingPointManager_ColorPoint();
void CSharp_delete_CountingPointManager_ColorPoint(void* point);
void CSharp_CountingPointManager_ColorPoint_color_set(void* point, int color);
int CSharp_CountingPointManager_ColorPoint_color_get(void* point);
void* CSharp_CountingPointManager_ColorPoint_position_get(void* point);
int CSharp_CountingPointManager_ColorPoint_uniqueID_get(void* point);
unsigned int CSharp_CountingPointManager_ColorPointCompare(void* lhs, void* rhs);
// C names cannot be overloaded, so each overload of a method gets a numbered suffix. Here 0 is the
// full form with the pair and 1 is the form that leaves it to the default; SetRoiBB below is
// numbered the same way, with and without its flag.
void CSharp_CountingPointManager_SetShowCount__SWIG_0(void* manager, unsigned int show,
                                                      void* dirty);
void CSharp_CountingPointManager_SetShowCount__SWIG_1(void* manager, unsigned int show);
unsigned int CSharp_CountingPointManager_GetShowCount(void* manager);
void CSharp_CountingPointManager_SetAreMenusDirty(void* manager, void* dirty);
void* CSharp_CountingPointManager_GetAreMenusDirty(void* manager);
void CSharp_CountingPointManager_MoveProofPoint(void* manager, void* from, void* to);
void CSharp_CountingPointManager_AddTempPoint(void* manager, void* position);
unsigned int CSharp_CountingPointManager_GetTempPointCount(void* manager);
void* CSharp_CountingPointManager_GetNearestProofPoint(void* manager, void* position);
unsigned int CSharp_CountingPointManager_DumpCSV(void* manager, void* path, void* frame);
void CSharp_CountingPointManager_InsertPoint(void* manager, void* position, int color);
void* CSharp_CountingPointManager_GetNearestPoint(void* manager, void* position);
void CSharp_CountingPointManager_ErasePoint(void* manager, void* point);
int CSharp_CountingPointManager_GetTotalCount(void* manager);
void* CSharp_CountingPointManager_GetCountMap(void* manager);
void* CSharp_CountingPointManager_GetCountPointList(void* manager);
void* CSharp_CountingPointManager_GetColorByID(void* manager, int series);
const char* CSharp_CountingPointManager_GetColorNameByID(int series);
// Each kind of object handed out has its own delete export, since a void* does not say which
// destructor to run. A result has to go back through the one for its type.
void CSharp_delete_IntToIntMap(void* map);
void CSharp_delete_ColorPointList(void* list);
void CSharp_delete_IntVec3Pair(void* pair);

void* CSharp_new_BoolPair__SWIG_1(unsigned int first, unsigned int second);
unsigned int CSharp_BoolPair_first_get(void* pair);
unsigned int CSharp_BoolPair_second_get(void* pair);
void CSharp_delete_BoolPair(void* pair);
void* CSharp_new_vec3(float x, float y, float z);
float CSharp_vec3_x_get(void* v);
void CSharp_delete_vec3(void* v);
void CSharp_delete_ivec3(void* v);
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
void CSharp_delete_Raster(void* raster);

int CSharp_ROIManager_RoiMeta_size();
void* CSharp_new_ROIManager_RoiMeta();
void CSharp_delete_ROIManager_RoiMeta(void* meta);
int CSharp_ROIManager_RoiMeta_id_get(void* meta);
void* CSharp_ROIManager_RoiMeta_bb_get(void* meta);
void CSharp_ROIManager_RoiMeta_bb_set(void* meta, void* box);
void* CSharp_new_ROIManager(void* core, unsigned int attached);
unsigned int CSharp_ROIManager_GetShowRoi(void* manager);
void CSharp_ROIManager_DrawDimensionBillboard(void* manager, void* labels, void* renderer,
                                              void* project);
void CSharp_delete_ROIManager(void* manager);
void* CSharp_ROIManager_ThresholdMask(void* mask, void* image, void* db);
void CSharp_ROIManager_SaveRoiMeta__SWIG_1(void* manager);
void CSharp_ROIManager_SetRoiBB__SWIG_1(void* manager, void* min, void* max);
void CSharp_ROIManager_SetRoiBB__SWIG_0(void* manager, void* min, void* max, unsigned int flag);
void* CSharp_ROIManager_GetMin(void* manager);
void* CSharp_ROIManager_GetRoiList(void* manager);
void* CSharp_ROIManager_GetNormalizedRoiForMarchingCubes(void* manager);
void CSharp_ROIManager_PushUndoIdPair(void* manager, void* pair);
void* CSharp_ROIManager_PopUndoIdPair(void* manager);
void* CSharp_ROIManager_GetCachedMaskResolutionSettings(void* manager);
void CSharp_ROIManager_CacheMaskResolutionSettings(void* manager, void* settings);
const char* CSharp_ROIManager_ConvertROIDataSizeToString(uint64_t bytes);
unsigned int CSharp_RoiMetaList_size(void* list);
void CSharp_delete_RoiMetaList(void* list);
void CSharp_delete_ROIManager_aabbf(void* box);
void CSharp_delete_uvec2(void* pair);
void CSharp_delete_IntBoolPair(void* pair);

void* CSharp_new_DecoratorToolManager();
void CSharp_delete_DecoratorToolManager(void* manager);
void* CSharp_new_DecoratorToolManager_Arrow();
void CSharp_delete_DecoratorToolManager_Arrow(void* arrow);
void* CSharp_DecoratorToolManager_Arrow_color_get(void* arrow);
void CSharp_DecoratorToolManager_Arrow_color_set(void* arrow, void* color);
void* CSharp_DecoratorToolManager_Arrow_threshold_along_get(void* arrow);
void* CSharp_DecoratorToolManager_GetArrowContainer(void* manager);
void CSharp_DecoratorToolManager_PushArrow(void* manager, void* a, void* b, float radius,
                                           void* color);
unsigned int CSharp_ArrowList_size(void* list);
void* CSharp_ArrowList_getitem(void* list, int index);
void CSharp_delete_ArrowList(void* list);
void CSharp_delete_ivec4(void* color);
void CSharp_delete_vec4(void* v);
}

namespace {

using OvTest::HostRecorder;
using ColorPoint = CountingPointManager::ColorPoint;
using CountMap = std::map<int, int>;
using ResolutionSettings = std::pair<int, bool>;

// Googletest builds a new fixture for each test, so each gets its own home folder and recorder.
// Within one test the recorded exceptions stay until HostRecorder::Clear(), which is why each
// expected refusal is checked and then cleared: the check for an empty list at the end of most
// tests then catches a refusal nobody expected.
class HostAnnotations : public OvTest::TempHomeTest {
 protected:
  // The tests do not name this member. They read what it recorded through the static functions of
  // its class, so it is here for its lifetime alone.
  HostRecorder m_recorder;
};

// The order is strict and signed: equal colours (4, 4) are not less in either direction, as
// sorting requires, and -1 comes before 0.
TEST_F(HostAnnotations, ColorPointCompareOrdersByColourAndRefusesANullPoint) {
  struct Case {
    int lhs, rhs;
    bool less;
  };
  ColorPoint a, b;
  for (const Case& c :
       {Case{2, 5, true}, Case{5, 2, false}, Case{4, 4, false}, Case{-1, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.lhs) + "<" + std::to_string(c.rhs));
    a.color = c.lhs;
    b.color = c.rhs;
    // Positions and ids play no part.
    a.uniqueID = 9;
    // In the case {2, 5} the left point has the higher id and the higher position, yet it has to
    // come first. A comparison that looked at either would fail there.
    b.position = glm::vec3(-3.0f);
    EXPECT_EQ(CSharp_CountingPointManager_ColorPointCompare(&a, &b), c.less ? 1u : 0u);
  }
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // With 0 and 1 a real comparison would answer 1, so the 0 expected from both calls below can
  // only come from the refusal and not from the order of the colours.
  a.color = 0;
  b.color = 1;
  EXPECT_EQ(CSharp_CountingPointManager_ColorPointCompare(&a, nullptr), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(),
            "Attempt to dereference null CountingPointManager::ColorPoint");
  // Both refusals carry the same text. Without clearing, the second check could pass on the record
  // left by the first.
  HostRecorder::Clear();
  EXPECT_EQ(CSharp_CountingPointManager_ColorPointCompare(nullptr, &b), 0u);
  EXPECT_EQ(HostRecorder::RaisedNull(),
            "Attempt to dereference null CountingPointManager::ColorPoint");
}

TEST_F(HostAnnotations, ColorPointRecordStartsAtZero) {
  void* point = CSharp_new_CountingPointManager_ColorPoint();
  EXPECT_EQ(CSharp_CountingPointManager_ColorPoint_color_get(point), 0);
  EXPECT_EQ(CSharp_CountingPointManager_ColorPoint_uniqueID_get(point), 0);
  // The position is read through the address the getter returns and is not freed here; only the
  // point itself is deleted.
  EXPECT_EQ(*static_cast<glm::vec3*>(CSharp_CountingPointManager_ColorPoint_position_get(point)),
            glm::vec3(0.0f));
  CSharp_delete_CountingPointManager_ColorPoint(point);
}

// The pair handed to SetShowCount becomes the manager's menu flags. The short form is checked
// against flags known to be off, then the full form against flags known to be on, so neither
// result can be left over from before.
TEST_F(HostAnnotations, ShowCountDefaultFormPassesBothMenusDirty) {
  void* manager = CSharp_new_CountingPointManager();
  void* clean = CSharp_new_BoolPair__SWIG_1(0, 0);
  CSharp_CountingPointManager_SetAreMenusDirty(manager, clean);
  // Going to 0 and then to 1 makes at least one real change whatever value the manager started
  // with.
  CSharp_CountingPointManager_SetShowCount__SWIG_1(manager, 0);
  CSharp_CountingPointManager_SetShowCount__SWIG_1(manager, 1);
  void* dirty = CSharp_CountingPointManager_GetAreMenusDirty(manager);
  EXPECT_EQ(CSharp_BoolPair_first_get(dirty), 1u);
  EXPECT_EQ(CSharp_BoolPair_second_get(dirty), 1u);
  EXPECT_EQ(CSharp_CountingPointManager_GetShowCount(manager), 1u);
  // The getter's pair belongs to the caller. It is freed here because the same variable takes a
  // second pair further down.
  CSharp_delete_BoolPair(dirty);

  // The full form with a null pair reaches no member.
  CSharp_CountingPointManager_SetShowCount__SWIG_0(manager, 0, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null std::pair< bool,bool >");
  // Still 1 from the short form, although the refused call asked for 0: the null pair is caught
  // before the manager is touched.
  EXPECT_EQ(CSharp_CountingPointManager_GetShowCount(manager), 1u);
  HostRecorder::Clear();
  CSharp_CountingPointManager_SetShowCount__SWIG_0(manager, 0, clean);
  EXPECT_EQ(CSharp_CountingPointManager_GetShowCount(manager), 0u);
  // The pair given replaces the earlier (1, 1) and is not merged with it, so passing a clean pair
  // switches the flag off again.
  dirty = CSharp_CountingPointManager_GetAreMenusDirty(manager);
  EXPECT_EQ(CSharp_BoolPair_first_get(dirty), 0u);
  CSharp_delete_BoolPair(dirty);
  CSharp_delete_BoolPair(clean);
  CSharp_delete_CountingPointManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, ProofPointsRefuseNullPositions) {
  void* manager = CSharp_new_CountingPointManager();
  void* from = CSharp_new_vec3(1, 2, 3);
  CSharp_CountingPointManager_AddTempPoint(manager, from);
  ASSERT_EQ(CSharp_CountingPointManager_GetTempPointCount(manager), 1u);

  CSharp_CountingPointManager_MoveProofPoint(manager, from, nullptr);
  // The wording depends on how the C++ method takes its argument: a reference gives "type is
  // null", a value gives "Attempt to dereference null". Changing a parameter from one to the other
  // in the manager therefore changes the text expected here.
  EXPECT_EQ(HostRecorder::RaisedNull(), "glm::vec3 & type is null");
  HostRecorder::Clear();
  CSharp_CountingPointManager_AddTempPoint(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "glm::vec3 & type is null");
  // The count is still the 1 from the valid call, so the refused null position was not stored.
  EXPECT_EQ(CSharp_CountingPointManager_GetTempPointCount(manager), 1u);
  HostRecorder::Clear();

  // The nearest proof point is the temporary one, as a copy the host frees.
  void* nearest = CSharp_CountingPointManager_GetNearestProofPoint(manager, from);
  ASSERT_NE(nearest, nullptr);
  // Nothing checks this cast. The type has to be the very pair the export allocates, or the fields
  // below would be read from the wrong places.
  auto* pair = static_cast<std::pair<int32_t, glm::vec3>*>(nearest);
  EXPECT_EQ(pair->first, -2);
  // The search starts from the same position the point was added at, so the point found has to lie
  // exactly there.
  EXPECT_EQ(pair->second, glm::vec3(1, 2, 3));
  CSharp_delete_IntVec3Pair(nearest);
  CSharp_delete_vec3(from);
  CSharp_delete_CountingPointManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, FileExportsCheckThePathBeforeTheFrame) {
  void* manager = CSharp_new_CountingPointManager();
  // The file lies in the test's own temporary home, so it cannot exist before the successful call
  // and its presence or absence tells whether anything was written.
  const std::string file = (Home() / "points.csv").string();
  void* path = CSharp_new_path(file.c_str());
  // An export takes the address of any object of the right type, so a local on the stack serves as
  // well as one made through a new export, and needs no delete.
  ProjectIO::CoordinateFrame frame;
  struct Case {
    void* path;
    void* frame;
    const char* message;
  };
  // The first case shows the order: with both arguments null the message names the path. The other
  // two show that each argument is also checked when the other one is given.
  for (const Case& c : {Case{nullptr, nullptr, "boost::filesystem::path const & type is null"},
                        Case{nullptr, &frame, "boost::filesystem::path const & type is null"},
                        Case{path, nullptr, "ProjectIO::CoordinateFrame const & type is null"}}) {
    SCOPED_TRACE(c.message);
    HostRecorder::Clear();
    EXPECT_EQ(CSharp_CountingPointManager_DumpCSV(manager, c.path, c.frame), 0u);
    EXPECT_EQ(HostRecorder::RaisedNull(), c.message);
    // A refused call has to stop before the file is created, not leave an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // The last case of the loop leaves its refusal recorded; it has to go before the successful call
  // is judged by an empty list.
  HostRecorder::Clear();
  // Both given: the manager writes the file its path names.
  EXPECT_EQ(CSharp_CountingPointManager_DumpCSV(manager, path, &frame), 1u);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_delete_path(path);
  CSharp_delete_CountingPointManager(manager);
}

// The map, the list and the nearest point are taken while one point exists, then that point is
// erased. The manager has to show the change and the three objects must not.
TEST_F(HostAnnotations, CountingPointsAnswerCopiesTheHostFrees) {
  void* manager = CSharp_new_CountingPointManager();
  void* at = CSharp_new_vec3(4, 0, 0);
  CSharp_CountingPointManager_InsertPoint(manager, at, 2);
  CSharp_CountingPointManager_InsertPoint(manager, nullptr, 2);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::vec3");
  HostRecorder::Clear();
  // One point, not two: the insert with a null position added nothing.
  EXPECT_EQ(CSharp_CountingPointManager_GetTotalCount(manager), 1);

  void* counts = CSharp_CountingPointManager_GetCountMap(manager);
  void* list = CSharp_CountingPointManager_GetCountPointList(manager);
  void* nearest = CSharp_CountingPointManager_GetNearestPoint(manager, at);
  ASSERT_TRUE(counts && list && nearest);
  // The map goes from colour to number of points. Using at() makes a missing colour fail by
  // throwing, where operator[] would insert a 0.
  EXPECT_EQ(static_cast<CountMap*>(counts)->at(2), 1);
  ASSERT_EQ(static_cast<std::vector<ColorPoint>*>(list)->size(), 1u);
  EXPECT_EQ(CSharp_CountingPointManager_ColorPoint_color_get(nearest), 2);

  // A later change does not reach the copies; erasing goes by the record's id.
  CSharp_CountingPointManager_ErasePoint(manager, nearest);
  EXPECT_EQ(CSharp_CountingPointManager_GetTotalCount(manager), 0);
  // The manager's total is 0 by now, while the map still says 1 for colour 2 and the list still
  // holds its point: both are snapshots from before the erase.
  EXPECT_EQ(static_cast<CountMap*>(counts)->at(2), 1);
  EXPECT_EQ(static_cast<std::vector<ColorPoint>*>(list)->size(), 1u);
  CSharp_CountingPointManager_ErasePoint(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(),
            "Attempt to dereference null CountingPointManager::ColorPoint");
  HostRecorder::Clear();

  void* red = CSharp_CountingPointManager_GetColorByID(manager, 0);
  // The expected colour comes from the C++ function itself, so the test checks that the export
  // passes it on and need not be edited when the palette changes.
  EXPECT_EQ(*static_cast<glm::ivec3*>(red), CountingPointManager::GetColorByID(0));
  CSharp_delete_ivec3(red);
  EXPECT_STREQ(CSharp_CountingPointManager_GetColorNameByID(6), "Violet");
  EXPECT_STREQ(CSharp_CountingPointManager_GetColorNameByID(7), "Eraser");

  CSharp_delete_IntToIntMap(counts);
  CSharp_delete_ColorPointList(list);
  CSharp_delete_CountingPointManager_ColorPoint(nearest);
  CSharp_delete_vec3(at);
  CSharp_delete_CountingPointManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, RoiMetaIsTwentyEightBytesWithItsBoxInPlace) {
  // A 4-byte id and a box of two 12-byte vectors make 4 + 12 + 12 = 28, with no room for padding.
  // A field added to the record changes this number.
  EXPECT_EQ(CSharp_ROIManager_RoiMeta_size(), 28);
  void* meta = CSharp_new_ROIManager_RoiMeta();
  EXPECT_EQ(CSharp_ROIManager_RoiMeta_id_get(meta), 0);
  // The address is taken before the box is set. Reading the new values through it afterwards is
  // what shows that the getter hands out the record's own memory, which also means it must not be
  // freed or used once the record is deleted.
  auto* box = static_cast<ROIManager::aabbf*>(CSharp_ROIManager_RoiMeta_bb_get(meta));
  EXPECT_EQ(box->min, glm::vec3(0.0f));
  EXPECT_EQ(box->max, glm::vec3(0.0f));
  ROIManager::aabbf given{glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)};
  CSharp_ROIManager_RoiMeta_bb_set(meta, &given);
  // The getter's address is the record's own box.
  EXPECT_EQ(box->max, glm::vec3(4, 5, 6));
  // The box's corners can also be reached directly on the record, and setting the box as a whole
  // has to change them too.
  EXPECT_EQ(static_cast<ROIManager::RoiMeta*>(meta)->min, glm::vec3(1, 2, 3));
  // A null record with a valid value is skipped silently, unlike a null value, which raises. The
  // empty list checked at the end covers this call.
  CSharp_ROIManager_RoiMeta_bb_set(nullptr, &given);
  CSharp_delete_ROIManager_RoiMeta(meta);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, RegionManagerForwardsAndCopies) {
  // A manager serves a core's project: without a core there is nothing to serve.
  EXPECT_EQ(CSharp_new_ROIManager(nullptr, 0), nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Core * type is null");
  HostRecorder::Clear();
  // The core is declared before the manager is made and the manager is deleted before the test
  // returns, so the core outlives the manager that was given its address.
  Core core;
  void* manager = CSharp_new_ROIManager(&core, 0);
  ASSERT_NE(manager, nullptr);
  void* low = CSharp_new_vec3(0, 0, 0);
  void* high = CSharp_new_vec3(2, 3, 4);
  // The lower corner and the flag are valid, so the refusal can only be about the missing upper
  // corner.
  CSharp_ROIManager_SetRoiBB__SWIG_0(manager, low, nullptr, 1);
  EXPECT_EQ(HostRecorder::RaisedNull(), "glm::vec3 const & type is null");
  HostRecorder::Clear();
  CSharp_ROIManager_SetRoiBB__SWIG_1(manager, low, high);
  // The short form shows the box.
  EXPECT_EQ(CSharp_ROIManager_GetShowRoi(manager), 1u);
  // The label needs somewhere to draw and a project to measure.
  int somewhere = 0;
  // The address of an int stands in for the labels and the renderer only because the null project
  // stops the call before either is used. With a real project these two would have to be real
  // objects as well.
  CSharp_ROIManager_DrawDimensionBillboard(manager, &somewhere, &somewhere, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "VoxelProject * type is null");
  HostRecorder::Clear();
  void* min = CSharp_ROIManager_GetMin(manager);
  EXPECT_EQ(*static_cast<glm::vec3*>(min), glm::vec3(0.0f));
  CSharp_delete_vec3(min);

  // The pair goes in from the stack and comes back as an object with its own delete export, so the
  // one popped is separate from ids and has to be freed.
  glm::uvec2 ids(7, 9);
  CSharp_ROIManager_PushUndoIdPair(manager, &ids);
  CSharp_ROIManager_PushUndoIdPair(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "glm::uvec2 const & type is null");
  HostRecorder::Clear();
  void* popped = CSharp_ROIManager_PopUndoIdPair(manager);
  EXPECT_EQ(*static_cast<glm::uvec2*>(popped), ids);
  CSharp_delete_uvec2(popped);

  std::pair<int, bool> settings(3, true);
  CSharp_ROIManager_CacheMaskResolutionSettings(manager, &settings);
  void* cached = CSharp_ROIManager_GetCachedMaskResolutionSettings(manager);
  EXPECT_EQ(*static_cast<ResolutionSettings*>(cached), settings);
  CSharp_delete_IntBoolPair(cached);

  void* list = CSharp_ROIManager_GetRoiList(manager);
  // Setting the box earlier did not add a region: the current box and the list of regions are
  // separate.
  EXPECT_EQ(CSharp_RoiMetaList_size(list), 0u);
  CSharp_delete_RoiMetaList(list);
  void* whole = CSharp_ROIManager_GetNormalizedRoiForMarchingCubes(manager);
  ASSERT_NE(whole, nullptr);
  CSharp_delete_ROIManager_aabbf(whole);
  // Compared with the C++ function's own result, so the test checks the forwarding and leaves the
  // wording and units to that function.
  EXPECT_STREQ(CSharp_ROIManager_ConvertROIDataSizeToString(2048),
               ROIManager::ConvertROIDataSizeToString(2048).c_str());

  CSharp_delete_vec3(low);
  CSharp_delete_vec3(high);
  CSharp_delete_ROIManager(manager);
  // Deleting a null handle does nothing and raises nothing, as with delete in C++.
  CSharp_delete_ROIManager(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, ThresholdMaskRefusesNullRastersAndAccessor) {
  // The rasters and the accessor only need to be non-null here, since each case lacks at least one
  // argument and is refused before any mask is computed.
  Raster mask = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 2));
  Raster image = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2, 2, 2));
  ProjectIO::DBAccessor db;
  struct Case {
    void* mask;
    void* image;
    void* db;
    const char* message;
  };
  // The second case lacks everything and still names a raster, so the rasters are checked before
  // the accessor. The accessor is named only when both rasters are given.
  for (const Case& c :
       {Case{&mask, nullptr, &db, "Attempt to dereference null Raster"},
        Case{nullptr, nullptr, nullptr, "Attempt to dereference null Raster"},
        Case{&mask, &image, nullptr, "Attempt to dereference null ProjectIO::DBAccessor"}}) {
    SCOPED_TRACE(c.message);
    // Clearing at the start of each case leaves the last refusal recorded when the loop ends, so
    // this test has no check for an empty list at its end.
    HostRecorder::Clear();
    EXPECT_EQ(CSharp_ROIManager_ThresholdMask(c.mask, c.image, c.db), nullptr);
    EXPECT_EQ(HostRecorder::RaisedNull(), c.message);
  }
}

TEST_F(HostAnnotations, ArrowColoursCrossAsValues) {
  void* arrow = CSharp_new_DecoratorToolManager_Arrow();
  glm::ivec4 red(255, 0, 0, 255);
  CSharp_DecoratorToolManager_Arrow_color_set(arrow, &red);
  // This refused call comes after the valid one, so finding red in both copies below also shows
  // that a null colour leaves the old one in place.
  CSharp_DecoratorToolManager_Arrow_color_set(arrow, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::ivec4");
  HostRecorder::Clear();
  // A null record with a value does nothing.
  CSharp_DecoratorToolManager_Arrow_color_set(nullptr, &red);

  void* first = CSharp_DecoratorToolManager_Arrow_color_get(arrow);
  void* second = CSharp_DecoratorToolManager_Arrow_color_get(arrow);
  ASSERT_TRUE(first && second);
  // Two reads give two addresses: the getter makes a new copy on each call, and the caller has to
  // free each of them.
  EXPECT_NE(first, second);
  EXPECT_EQ(*static_cast<glm::ivec4*>(first), red);
  EXPECT_EQ(*static_cast<glm::ivec4*>(second), red);
  CSharp_delete_ivec4(first);
  CSharp_delete_ivec4(second);
  // The selection range is the record's own.
  EXPECT_EQ(CSharp_DecoratorToolManager_Arrow_threshold_along_get(arrow),
            &static_cast<DecoratorToolManager::Arrow*>(arrow)->threshold_along);
  // The address of the selection range points into the arrow, so it goes with this delete and has
  // none of its own.
  CSharp_delete_DecoratorToolManager_Arrow(arrow);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostAnnotations, DecorationListsAreCopies) {
  void* manager = CSharp_new_DecoratorToolManager();
  // This list is taken before anything is pushed and kept until the end, so that it can be looked
  // at again after the manager has changed.
  void* none = CSharp_DecoratorToolManager_GetArrowContainer(manager);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(CSharp_ArrowList_size(none), 0u);

  glm::vec4 tip(0, 0, 0, 1), tail(0, 0, 3, 1);
  glm::ivec4 colour(1, 2, 3, 4);
  CSharp_DecoratorToolManager_PushArrow(manager, &tip, nullptr, 0.5f, &colour);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::vec4");
  HostRecorder::Clear();
  CSharp_DecoratorToolManager_PushArrow(manager, &tip, &tail, 0.5f, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::ivec4");
  HostRecorder::Clear();
  CSharp_DecoratorToolManager_PushArrow(manager, &tip, &tail, 0.5f, &colour);
  // The manager holds an arrow by now, but the list taken earlier stays empty: it is a copy, not a
  // view.
  EXPECT_EQ(CSharp_ArrowList_size(none), 0u);
  void* arrows = CSharp_DecoratorToolManager_GetArrowContainer(manager);
  // Exactly one arrow, so neither of the two refused pushes left a partly filled one behind.
  ASSERT_EQ(CSharp_ArrowList_size(arrows), 1u);
  // The element is not freed on its own; it is only used while the list it came from is alive. The
  // colour read from it is a separate copy and has its own delete.
  void* arrow = CSharp_ArrowList_getitem(arrows, 0);
  void* colourCopy = CSharp_DecoratorToolManager_Arrow_color_get(arrow);
  EXPECT_EQ(*static_cast<glm::ivec4*>(colourCopy), colour);
  // The length is worked out from the two ends: from (0, 0, 0) to (0, 0, 3) it is 3, and the
  // radius of 0.5 adds nothing to it.
  EXPECT_FLOAT_EQ(static_cast<DecoratorToolManager::Arrow*>(arrow)->length, 3.0f);
  CSharp_delete_ivec4(colourCopy);
  CSharp_delete_ArrowList(arrows);
  CSharp_delete_ArrowList(none);
  CSharp_delete_DecoratorToolManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
