// Point traces, onion-tracking series and molecules at the managed host's boundary, called as
// flat exports with the host's callbacks recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <glm/glm.hpp>

#include "core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "generated/hostrecorder.h"
#include "interactiveobject/interactivepointobject.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_PointTraceManager();
void CSharp_delete_PointTraceManager(void* manager);
void CSharp_PointTraceManager_InsertPoint(void* manager, int trace, void* frame, void* position);
void CSharp_PointTraceManager_ErasePoint(void* manager, int trace, void* frame);
void* CSharp_PointTraceManager_GetPositionAtFrame(void* manager, int trace, void* frame);
void* CSharp_PointTraceManager_GetNearestPoint(void* manager, void* position);
void* CSharp_PointTraceManager_GetTraces(void* manager);
int CSharp_PointTraceManager_GetIDNameByColor(const char* name);
const char* CSharp_PointTraceManager_GetColorNameByID(int series);
void* CSharp_new_PointTraceManager_Trace();
void CSharp_delete_PointTraceManager_Trace(void* trace);
const char* CSharp_PointTraceManager_Trace_name_get(void* trace);
void CSharp_PointTraceManager_Trace_name_set(void* trace, const char* name);
void* CSharp_PointTraceManager_Trace_pointMap_get(void* trace);
void CSharp_PointTraceManager_Trace_pointMap_set(void* trace, void* map);
void CSharp_delete_BoolVec3Pair(void* pair);
void CSharp_delete_PointTraceManager_TracePoint(void* point);

void* CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_0();
void* CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_1(int frame, void* position,
                                                               void* color, void* handle);
void CSharp_delete_OnionTrackingManager_OnionPointSeries(void* series);
void* CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_get(void* series);
void CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_set(void* series, void* handle);
void* CSharp_OnionTrackingManager_OnionPointSeries_m_color_get(void* series);
unsigned int CSharp_OnionTrackingManager_OnionPointSeries_m_isGrabHandleDirty_get(void* series);
void* CSharp_OnionTrackingManager_OnionPointSeries_m_framePositions_get(void* series);
void CSharp_delete_InteractiveObjectPtr(void* handle);
void* CSharp_new_OnionTrackingManager();
void CSharp_delete_OnionTrackingManager(void* manager);
void CSharp_OnionTrackingManager_DeleteSeries(void* manager, void* handle);
void CSharp_OnionTrackingManager_ChangeSeriesColor(void* manager, void* color, void* handle);
void* CSharp_OnionTrackingManager_GetObjectScene(void* manager);
void CSharp_delete_ObjectScenePtr(void* scene);

void* CSharp_new_MultiTrackingPoints__SWIG_0();
void CSharp_delete_MultiTrackingPoints(void* map);
void CSharp_MultiTrackingPoints_Add(void* map, int key, void* series);
void CSharp_MultiTrackingPoints_setitem(void* map, int key, void* series);
void* CSharp_MultiTrackingPoints_getitem(void* map, int key);
void* CSharp_MultiTrackingPoints_create_iterator_begin(void* map);
int CSharp_MultiTrackingPoints_get_next_key(void* map, void* iterator);
void CSharp_MultiTrackingPoints_destroy_iterator(void* map, void* iterator);

void* CSharp_new_PDBManager(void* core);
void CSharp_delete_PDBManager(void* manager);
unsigned int CSharp_PDBManager_HasPDBs(void* manager);
void* CSharp_PDBManager_GetAtomColor(void* manager, void* atom);
void CSharp_PDBManager_SetTransform(void* manager, void* transform);

void* CSharp_new_vec3(float x, float y, float z);
void CSharp_delete_vec3(void* v);
void* CSharp_new_ivec3(int x, int y, int z);
void CSharp_delete_ivec3(void* v);
}

namespace {

using OvTest::HostRecorder;
using Series = OnionTrackingManager::OnionPointSeries;
using FramePlace = std::pair<bool, glm::vec3>;
using FramePositions = std::map<int, glm::vec3>;

class HostTraces : public OvTest::TempHomeTest {
 protected:
  HostRecorder m_recorder;
};

TEST_F(HostTraces, FramesCrossAsTheAddressOfTheirNumber) {
  void* manager = CSharp_new_PointTraceManager();
  auto& traces = *static_cast<std::vector<PointTraceManager::Trace>*>(
      CSharp_PointTraceManager_GetTraces(manager));
  ASSERT_EQ(traces.size(), 7u);
  void* position = CSharp_new_vec3(1, 2, 3);
  uint32_t frame = 4;
  CSharp_PointTraceManager_InsertPoint(manager, 2, &frame, position);
  CSharp_PointTraceManager_InsertPoint(manager, 2, &frame, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::vec3");
  HostRecorder::Clear();
  ASSERT_EQ(traces[2].pointMap.size(), 1u);

  CSharp_PointTraceManager_ErasePoint(manager, 2, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(),
            "Attempt to dereference null PointTraceManager::Trace::PointMap::key_type");
  HostRecorder::Clear();
  EXPECT_EQ(traces[2].pointMap.size(), 1u);

  void* at = CSharp_PointTraceManager_GetPositionAtFrame(manager, 2, &frame);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(static_cast<FramePlace*>(at)->second, glm::vec3(1, 2, 3));
  CSharp_delete_BoolVec3Pair(at);
  void* nearest = CSharp_PointTraceManager_GetNearestPoint(manager, position);
  EXPECT_EQ(static_cast<PointTraceManager::TracePoint*>(nearest)->frame, 4u);
  EXPECT_EQ(static_cast<PointTraceManager::TracePoint*>(nearest)->traceIndex, 2);
  CSharp_delete_PointTraceManager_TracePoint(nearest);

  CSharp_PointTraceManager_ErasePoint(manager, 2, &frame);
  EXPECT_TRUE(traces[2].pointMap.empty());
  CSharp_delete_vec3(position);
  CSharp_delete_PointTraceManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostTraces, ColourNamesAndTraceRecords) {
  EXPECT_EQ(CSharp_PointTraceManager_GetIDNameByColor("Cyan"), 4);
  EXPECT_STREQ(CSharp_PointTraceManager_GetColorNameByID(4), "Cyan");
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  EXPECT_EQ(CSharp_PointTraceManager_GetIDNameByColor(nullptr), 0);
  EXPECT_EQ(HostRecorder::RaisedNull(), "null string");
  HostRecorder::Clear();

  void* trace = CSharp_new_PointTraceManager_Trace();
  EXPECT_STREQ(CSharp_PointTraceManager_Trace_name_get(trace), "");
  CSharp_PointTraceManager_Trace_name_set(trace, "Red");
  CSharp_PointTraceManager_Trace_name_set(trace, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "null string");
  HostRecorder::Clear();
  EXPECT_STREQ(CSharp_PointTraceManager_Trace_name_get(trace), "Red");
  PointTraceManager::Trace::PointMap given{{3, glm::vec3(1)}, {1, glm::vec3(2)}};
  CSharp_PointTraceManager_Trace_pointMap_set(trace, &given);
  void* own = CSharp_PointTraceManager_Trace_pointMap_get(trace);
  CSharp_PointTraceManager_Trace_pointMap_set(trace, own);
  EXPECT_EQ(*static_cast<PointTraceManager::Trace::PointMap*>(own), given);
  CSharp_delete_PointTraceManager_Trace(trace);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostTraces, SeriesHandlesAreSharedReferences) {
  auto point = std::make_shared<InteractivePointObject>();
  InteractivePointPtr handle = point;
  glm::vec3 position(1, 2, 3);
  glm::ivec3 colour(10, 20, 30);
  // The arguments are checked in order: position, colour, handle.
  struct Case {
    void* position;
    void* colour;
    void* handle;
    const char* message;
  };
  for (const Case& c :
       {Case{nullptr, nullptr, nullptr, "Attempt to dereference null glm::vec3"},
        Case{&position, nullptr, nullptr, "Attempt to dereference null glm::ivec3"},
        Case{&position, &colour, nullptr, "Attempt to dereference null InteractivePointPtr"}}) {
    SCOPED_TRACE(c.message);
    HostRecorder::Clear();
    EXPECT_EQ(
        CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_1(5, c.position, c.colour, c.handle),
        nullptr);
    EXPECT_EQ(HostRecorder::RaisedNull(), c.message);
  }
  HostRecorder::Clear();

  void* empty = CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_0();
  EXPECT_EQ(CSharp_OnionTrackingManager_OnionPointSeries_m_isGrabHandleDirty_get(empty), 1u);
  void* series =
      CSharp_new_OnionTrackingManager_OnionPointSeries__SWIG_1(5, &position, &colour, &handle);
  EXPECT_EQ(CSharp_OnionTrackingManager_OnionPointSeries_m_isGrabHandleDirty_get(series), 0u);
  EXPECT_EQ(static_cast<FramePositions*>(
                CSharp_OnionTrackingManager_OnionPointSeries_m_framePositions_get(series))
                ->size(),
            1u);
  EXPECT_EQ(
      *static_cast<glm::ivec3*>(CSharp_OnionTrackingManager_OnionPointSeries_m_color_get(series)),
      colour);

  const long before = point.use_count();
  void* first = CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_get(series);
  void* second = CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_get(series);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(static_cast<InteractiveObjectPtr*>(first)->get(), point.get());
  EXPECT_EQ(static_cast<InteractiveObjectPtr*>(second)->get(), point.get());
  EXPECT_EQ(point.use_count(), before + 2);

  // Setting shares the given object and lets the previous one go.
  CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_set(empty, first);
  EXPECT_EQ(point.use_count(), before + 3);
  CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_set(empty, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null InteractiveObjectPtr");
  HostRecorder::Clear();
  CSharp_OnionTrackingManager_OnionPointSeries_m_grabHandle_set(nullptr, first);
  CSharp_delete_OnionTrackingManager_OnionPointSeries(empty);
  CSharp_delete_InteractiveObjectPtr(first);
  CSharp_delete_InteractiveObjectPtr(second);
  EXPECT_EQ(point.use_count(), before);
  CSharp_delete_OnionTrackingManager_OnionPointSeries(series);
  EXPECT_EQ(point.use_count(), before - 1);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostTraces, SeriesMapKeepsThePresentSeriesOnAdd) {
  void* map = CSharp_new_MultiTrackingPoints__SWIG_0();
  Series three(0, glm::vec3(3), glm::ivec3(3), nullptr);
  Series one(0, glm::vec3(1), glm::ivec3(1), nullptr);
  Series other(0, glm::vec3(9), glm::ivec3(9), nullptr);
  CSharp_MultiTrackingPoints_Add(map, 3, &three);
  CSharp_MultiTrackingPoints_Add(map, 1, &one);
  CSharp_MultiTrackingPoints_setitem(map, 2, &other);
  CSharp_MultiTrackingPoints_Add(map, 3, &other);
  EXPECT_EQ(HostRecorder::OnlyRaised("range"), "key already exists");
  HostRecorder::Clear();
  EXPECT_EQ(static_cast<Series*>(CSharp_MultiTrackingPoints_getitem(map, 3))->m_color,
            glm::ivec3(3));
  EXPECT_EQ(CSharp_MultiTrackingPoints_getitem(map, 7), nullptr);
  EXPECT_EQ(HostRecorder::OnlyRaised("range"), "key not found");
  HostRecorder::Clear();

  void* iterator = CSharp_MultiTrackingPoints_create_iterator_begin(map);
  std::vector<int> keys;
  for (int i = 0; i < 3; ++i)
    keys.push_back(CSharp_MultiTrackingPoints_get_next_key(map, iterator));
  CSharp_MultiTrackingPoints_destroy_iterator(map, iterator);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3}));
  CSharp_delete_MultiTrackingPoints(map);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostTraces, OnionManagerCopiesSharedArgumentsForTheCall) {
  void* manager = CSharp_new_OnionTrackingManager();
  InteractiveObjectPtr handle = std::make_shared<InteractivePointObject>();
  glm::ivec3 colour(1, 2, 3);
  CSharp_OnionTrackingManager_ChangeSeriesColor(manager, nullptr, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::ivec3");
  HostRecorder::Clear();
  CSharp_OnionTrackingManager_ChangeSeriesColor(manager, &colour, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null InteractiveObjectPtr");
  HostRecorder::Clear();
  CSharp_OnionTrackingManager_DeleteSeries(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null InteractiveObjectPtr");
  HostRecorder::Clear();
  // The host's own pointer is the same after the call.
  CSharp_OnionTrackingManager_DeleteSeries(manager, &handle);
  EXPECT_EQ(handle.use_count(), 1);

  void* scene = CSharp_OnionTrackingManager_GetObjectScene(manager);
  ASSERT_NE(scene, nullptr);
  auto* shared = static_cast<std::shared_ptr<ObjectScene>*>(scene);
  EXPECT_EQ(shared->get(), static_cast<OnionTrackingManager*>(manager)->GetObjectScene().get());
  CSharp_delete_ObjectScenePtr(scene);
  CSharp_delete_OnionTrackingManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostTraces, MoleculeManagerChecksItsValues) {
  EXPECT_EQ(CSharp_new_PDBManager(nullptr), nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Core * type is null");
  HostRecorder::Clear();
  Core core;
  void* manager = CSharp_new_PDBManager(&core);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(CSharp_PDBManager_HasPDBs(manager), 0u);
  EXPECT_EQ(CSharp_PDBManager_GetAtomColor(manager, nullptr), nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Atom const & type is null");
  HostRecorder::Clear();
  CSharp_PDBManager_SetTransform(manager, nullptr);
  EXPECT_EQ(HostRecorder::RaisedNull(), "Attempt to dereference null glm::mat4 const");
  HostRecorder::Clear();
  glm::mat4 scale = glm::mat4(2.0f);
  CSharp_PDBManager_SetTransform(manager, &scale);
  EXPECT_EQ(static_cast<PDBManager*>(manager)->GetTransform(), scale);

  Atom oxygen;
  oxygen.m_element[0] = 'O';
  void* colour = CSharp_PDBManager_GetAtomColor(manager, &oxygen);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(*static_cast<glm::ivec3*>(colour),
            static_cast<PDBManager*>(manager)->GetAtomColor(oxygen));
  CSharp_delete_ivec3(colour);
  CSharp_delete_PDBManager(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
