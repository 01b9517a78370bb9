// The card exports, called as the managed host calls them with its callbacks recorded: the
// record's fields (positions by address, rotations as copies), its JSON members, and the card
// manager's store, files, restores and host callbacks, with null arguments refused before
// anything changes.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <json/value.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "foundation/voxels/raster.h"
#include "generated/hostrecorder.h"
#include "platform/csharpcallback.h"
#include "presentations/cardrecord.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_CardRecord();
void CSharp_delete_CardRecord(void* card);
int CSharp_CardRecord_m_currentFrame_get(void* card);
void CSharp_CardRecord_m_currentFrame_set(void* card, int frame);
unsigned int CSharp_CardRecord_m_hasPose_get(void* card);
void CSharp_CardRecord_m_hasPose_set(void* card, unsigned int hasPose);
// Position and scale getters answer the address of the field inside the record. That pointer is
// never freed and is good only as long as the record is.
void* CSharp_CardRecord_m_user_position_get(void* card);
void* CSharp_CardRecord_m_scene_scale_get(void* card);
void* CSharp_CardRecord_m_scale_2_get(void* card);
void CSharp_CardRecord_m_scene_position_set(void* card, void* position);
// Rotation getters answer a new quaternion on every call, which the caller frees with
// CSharp_delete_quat.
void* CSharp_CardRecord_m_user_rotation_get(void* card);
void* CSharp_CardRecord_m_scene_rotation_get(void* card);
void* CSharp_CardRecord_m_rotation_2_get(void* card);
void CSharp_CardRecord_m_user_rotation_set(void* card, void* rotation);
const char* CSharp_CardRecord_m_title_get(void* card);
void CSharp_CardRecord_m_title_set(void* card, const char* title);
const char* CSharp_CardRecord_m_imageDataThumbnail_get(void* card);
const char* CSharp_CardRecord_m_projectName_2_get(void* card);
void* CSharp_CardRecord_ToJson(void* card);
void CSharp_CardRecord_FromJson(void* card, void* value);
unsigned int CSharp_CardRecord_PoseFromJson(void* card, void* value);
void CSharp_CardRecord_ScenePoseFromJson(void* card, void* value);
void CSharp_delete_Value(void* value);
void CSharp_delete_quat(void* rotation);

// C linkage allows no overloading, so overloads are told apart by a number at the end of the name.
void* CSharp_new_CardManager__SWIG_1();
void CSharp_delete_CardManager(void* manager);
void* CSharp_CardManager_GetCard(void* manager, const char* project, const char* id);
unsigned int CSharp_CardManager_DeleteCard(void* manager, const char* project, const char* id);
unsigned int CSharp_CardManager_SaveCardToDB(void* manager, const char* project, const char* id,
                                             void* card);
void* CSharp_CardManager_GetProjectCards(void* manager, const char* project);
// This export and GetSupplementalCard take no manager: the card and the path are all they are
// given.
unsigned int CSharp_CardManager_SaveCardToFile(void* card, void* path);
void* CSharp_CardManager_GetSupplementalCard(void* path);
void* CSharp_CardManager_GetIsRestoringSharedCard(void* manager);
void CSharp_CardManager_SetIsRestoringSharedCard(void* manager, unsigned int restoring);
void CSharp_delete_SharedCardState(void* state);
const char* CSharp_CardManager_SaveCard(void* manager, void* card, void* image);
void CSharp_CardManager_RestoreState__SWIG_0(void* manager, void* card, unsigned int a,
                                             unsigned int b);
void CSharp_CardManager_RestoreState__SWIG_2(void* manager, void* card);
void CSharp_CardManager_RestoreState__SWIG_3(void* manager, void* card, const char* attached);
void CSharp_CardManager_SetRefreshPresentationTreeViewCallback(void* manager, void* callback);
void CSharp_CardManager_SetRefreshProjectTreeViewCallback(void* manager, void* callback);
void CSharp_CardManager_RefreshPresentationTreeView(void* manager);
void CSharp_CardManager_RefreshProjectTreeView(void* manager);
void CSharp_CardManager_CreateTest(void* manager);
void CSharp_delete_ProjectCards(void* cards);
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
}

namespace {

using OvTest::HostRecorder;

// Expects exactly one recorded exception. The first check is an ASSERT, so a wrong count returns
// before element 0 is read. It leaves only this helper, not the calling test, and it also skips
// the Clear, so later checks in that test would see the old entries.
void ExpectNullRaised(const std::string& message) {
  ASSERT_EQ(HostRecorder::Exceptions().size(), 1u) << message;
  EXPECT_EQ(HostRecorder::Exceptions()[0].kind, "null");
  EXPECT_EQ(HostRecorder::Exceptions()[0].message.value_or(""), message);
  // Emptying the list lets the next refusal be counted from zero, so several can be checked in one
  // test.
  HostRecorder::Clear();
}

class CountingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

class HostCards : public OvTest::TempHomeTest {
 protected:
  // The base SetUp has to be called by hand because this one overrides it. The recorder is held by
  // pointer so that it is created only after the base has finished.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
  }

  std::unique_ptr<HostRecorder> m_recorder;
};

TEST_F(HostCards, ANewRecordAndItsFieldAccessors) {
  void* card = CSharp_new_CardRecord();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(CSharp_CardRecord_m_currentFrame_get(card), -1);
  EXPECT_EQ(CSharp_CardRecord_m_hasPose_get(card), 0u);
  EXPECT_STREQ(CSharp_CardRecord_m_title_get(card), "");
  EXPECT_STREQ(CSharp_CardRecord_m_imageDataThumbnail_get(card), "");
  EXPECT_STREQ(CSharp_CardRecord_m_projectName_2_get(card), "");
  // These addresses point into the record, so unlike the rotations in the next loop they must not
  // be deleted.
  for (void* (*get)(void*) : {&CSharp_CardRecord_m_scene_scale_get, &CSharp_CardRecord_m_scale_2_get})
    EXPECT_EQ(*static_cast<glm::vec3*>(get(card)), glm::vec3(1.0f));
  for (void* (*get)(void*) : {&CSharp_CardRecord_m_user_rotation_get,
                              &CSharp_CardRecord_m_scene_rotation_get,
                              &CSharp_CardRecord_m_rotation_2_get}) {
    auto* rotation = static_cast<glm::quat*>(get(card));
    // glm::quat takes w first, so this is the identity: a new record has no rotation.
    EXPECT_EQ(*rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    CSharp_delete_quat(rotation);
  }

  // A position is the field itself; a rotation is a copy.
  auto* position = static_cast<glm::vec3*>(CSharp_CardRecord_m_user_position_get(card));
  position->x = 4.0f;
  // The write through the answered address is visible in the record at once, with no setter
  // involved.
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_user_position.x, 4.0f);
  auto* rotation = static_cast<glm::quat*>(CSharp_CardRecord_m_user_rotation_get(card));
  rotation->x = 0.5f;
  // Still 0, because 0.5 went into the copy. It reaches the record only through the setter that
  // follows.
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_user_rotation.x, 0.0f);
  CSharp_CardRecord_m_user_rotation_set(card, rotation);
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_user_rotation, *rotation);
  // Freed only now because the comparison above still reads it; the record has its own copy by
  // then.
  CSharp_delete_quat(rotation);
  glm::vec3 scene(1.0f, 2.0f, 3.0f);
  CSharp_CardRecord_m_scene_position_set(card, &scene);
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_scene_position, scene);
  CSharp_CardRecord_m_currentFrame_set(card, 7);
  CSharp_CardRecord_m_hasPose_set(card, 2);
  EXPECT_EQ(CSharp_CardRecord_m_currentFrame_get(card), 7);
  // 2 was set and 1 comes back: the flag is kept as a bool, so any non-zero value reads as 1.
  EXPECT_EQ(CSharp_CardRecord_m_hasPose_get(card), 1u);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Refused values leave the record; a null record takes nothing.
  const glm::quat kept = static_cast<CardRecord*>(card)->m_user_rotation;
  CSharp_CardRecord_m_user_rotation_set(card, nullptr);
  ExpectNullRaised("Attempt to dereference null glm::quat");
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_user_rotation, kept);
  CSharp_CardRecord_m_scene_position_set(card, nullptr);
  ExpectNullRaised("Attempt to dereference null glm::vec3");
  EXPECT_EQ(static_cast<CardRecord*>(card)->m_scene_position, scene);
  // A title is set first so that a refused null can be told apart from one that emptied the field.
  CSharp_CardRecord_m_title_set(card, "Old");
  CSharp_CardRecord_m_title_set(card, nullptr);
  ExpectNullRaised("null string");
  EXPECT_STREQ(CSharp_CardRecord_m_title_get(card), "Old");
  CSharp_CardRecord_m_title_set(nullptr, "New");
  CSharp_CardRecord_m_currentFrame_set(nullptr, 3);
  glm::quat turned(0.0f, 1.0f, 0.0f, 0.0f);
  CSharp_CardRecord_m_user_rotation_set(nullptr, &turned);
  // Record and value are both null, and still nothing is raised. The record is therefore looked at
  // first, and a null value is reported only when there is a record to set.
  CSharp_CardRecord_m_user_rotation_set(nullptr, nullptr);
  CSharp_CardRecord_m_scene_position_set(nullptr, nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_delete_CardRecord(card);
  CSharp_delete_CardRecord(nullptr);
}

// The records here are locals, not objects from CSharp_new_CardRecord. The exports need only an
// address, and these must not be passed to the delete export.
TEST_F(HostCards, JsonMembersCopyTheHostsValue) {
  CardRecord card;
  card.m_title = "View";
  card.m_currentFrame = 3;
  auto* value = static_cast<Json::Value*>(CSharp_CardRecord_ToJson(&card));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ((*value)["title"].asString(), "View");
  // A full copy taken before the value is handed over, to compare with it afterwards.
  const Json::Value kept = *value;
  CardRecord read;
  CSharp_CardRecord_FromJson(&read, value);
  EXPECT_EQ(read.m_title, "View");
  EXPECT_EQ(read.m_currentFrame, 3);
  // Reading a record from the value leaves it as it was. It still belongs to the caller, who frees
  // it next.
  EXPECT_EQ(*value, kept);
  CSharp_delete_Value(value);

  Json::Value pose(Json::objectValue);
  // The non-const operator[] creates missing members, so this one line builds an object holding
  // position, with X at 1.5 inside it. 1.5 is exact as double and as float, so the later
  // comparison can be exact.
  pose["position"]["X"] = 1.5;
  EXPECT_EQ(CSharp_CardRecord_PoseFromJson(&read, &pose), 1u);
  EXPECT_EQ(read.m_user_position.x, 1.5f);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // A null value both answers 0 and raises, so the return value alone does not show why the pose
  // was not read.
  EXPECT_EQ(CSharp_CardRecord_PoseFromJson(&read, nullptr), 0u);
  ExpectNullRaised("Attempt to dereference null Json::Value");
  CSharp_CardRecord_FromJson(&read, nullptr);
  ExpectNullRaised("Attempt to dereference null Json::Value");
  CSharp_CardRecord_ScenePoseFromJson(&read, nullptr);
  ExpectNullRaised("Attempt to dereference null Json::Value");
  EXPECT_EQ(read.m_title, "View");
}

TEST_F(HostCards, StoreAndFilesThroughTheExports) {
  void* manager = CSharp_new_CardManager__SWIG_1();
  ASSERT_NE(manager, nullptr);
  CardRecord card;
  card.m_title = "First";
  ASSERT_EQ(CSharp_CardManager_SaveCardToDB(manager, "proj", "id1", &card), 1u);
  // The answer is a separate record that the caller frees; the stored card can still be listed and
  // deleted after that.
  auto* stored = static_cast<CardRecord*>(CSharp_CardManager_GetCard(manager, "proj", "id1"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->m_title, "First");
  CSharp_delete_CardRecord(stored);
  auto* cards = static_cast<std::map<std::string, CardRecord>*>(
      CSharp_CardManager_GetProjectCards(manager, "proj"));
  ASSERT_NE(cards, nullptr);
  // An ASSERT, because the next line reads the first entry, which an empty map does not have.
  ASSERT_EQ(cards->size(), 1u);
  EXPECT_EQ(cards->begin()->first, "id1");
  CSharp_delete_ProjectCards(cards);
  // Deleting the card leaves the project empty, and the check at the end of the test relies on
  // that.
  EXPECT_EQ(CSharp_CardManager_DeleteCard(manager, "proj", "id1"), 1u);

  // The temporary string behind c_str() ends with this statement, so the pointer may be used only
  // during the call. The path made from it serves for both saving and loading, and is freed at the
  // end.
  void* path = CSharp_new_path((Home() / "one.card").string().c_str());
  ASSERT_EQ(CSharp_CardManager_SaveCardToFile(&card, path), 1u);
  auto* fromFile = static_cast<CardRecord*>(CSharp_CardManager_GetSupplementalCard(path));
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(fromFile->m_title, "First");
  CSharp_delete_CardRecord(fromFile);

  // The pending shared card is a copy of the flag and a fresh card.
  CSharp_CardManager_SetIsRestoringSharedCard(manager, 1);
  auto* state = static_cast<std::pair<bool, CardRecord>*>(
      CSharp_CardManager_GetIsRestoringSharedCard(manager));
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->first);
  // -1 is the frame number of a new record, so setting the flag did not bring in the contents of
  // the card saved above.
  EXPECT_EQ(state->second.m_currentFrame, -1);
  CSharp_delete_SharedCardState(state);
  CSharp_CardManager_CreateTest(manager);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Null arguments, in argument order; nothing is stored, read or restored.
  struct Case {
    const char* message;
    // The exports have different signatures, so each call is wrapped in a lambda that can also
    // check its own return value. The lambdas capture by reference and must run while the manager,
    // card and path still exist.
    std::function<void()> call;
  };
  // Where two arguments are null, the message shows which is checked first. SaveCardToDB with
  // neither project nor card reports the string, and reports the card only once a project is
  // given. SaveCard likewise reports the card before the image.
  const Case cases[] = {
      {"null string", [&] { EXPECT_EQ(CSharp_CardManager_GetCard(manager, nullptr, "id1"), nullptr); }},
      {"null string", [&] { EXPECT_EQ(CSharp_CardManager_DeleteCard(manager, "proj", nullptr), 0u); }},
      {"null string", [&] { EXPECT_EQ(CSharp_CardManager_GetProjectCards(manager, nullptr), nullptr); }},
      {"null string", [&] { EXPECT_EQ(CSharp_CardManager_SaveCardToDB(manager, nullptr, "id2", nullptr), 0u); }},
      {"CardRecord const & type is null",
       [&] { EXPECT_EQ(CSharp_CardManager_SaveCardToDB(manager, "proj", "id2", nullptr), 0u); }},
      {"CardRecord const & type is null",
       [&] { EXPECT_EQ(CSharp_CardManager_SaveCardToFile(nullptr, nullptr), 0u); }},
      {"boost::filesystem::path const & type is null",
       [&] { EXPECT_EQ(CSharp_CardManager_SaveCardToFile(&card, nullptr), 0u); }},
      {"boost::filesystem::path const & type is null",
       [&] { EXPECT_EQ(CSharp_CardManager_GetSupplementalCard(nullptr), nullptr); }},
      {"Attempt to dereference null CardRecord",
       [&] { CSharp_CardManager_RestoreState__SWIG_0(manager, nullptr, 0, 0); }},
      {"Attempt to dereference null CardRecord",
       [&] { CSharp_CardManager_RestoreState__SWIG_2(manager, nullptr); }},
      {"Attempt to dereference null CardRecord",
       [&] { CSharp_CardManager_RestoreState__SWIG_3(manager, nullptr, "other"); }},
      {"null string", [&] { CSharp_CardManager_RestoreState__SWIG_3(manager, &card, nullptr); }},
      {"Attempt to dereference null CardRecord",
       [&] { EXPECT_EQ(CSharp_CardManager_SaveCard(manager, nullptr, nullptr), nullptr); }},
      {"Attempt to dereference null Raster",
       [&] { EXPECT_EQ(CSharp_CardManager_SaveCard(manager, &card, nullptr), nullptr); }},
  };
  for (const Case& c : cases) {
    c.call();
    // Run after every call because it expects one exception and then clears the list; without
    // that, the second case would find two.
    ExpectNullRaised(c.message);
  }
  auto* left = static_cast<std::map<std::string, CardRecord>*>(
      CSharp_CardManager_GetProjectCards(manager, "proj"));
  // A project without cards gives an empty map, not null, and the map must still be freed. Being
  // empty, it also shows that the refused saves under id2 stored nothing.
  EXPECT_TRUE(left->empty());
  CSharp_delete_ProjectCards(left);
  CSharp_delete_path(path);
  CSharp_delete_CardManager(manager);
  CSharp_delete_CardManager(nullptr);
}

TEST_F(HostCards, TreeViewCallbacksRunOnlyWhileSet) {
  void* manager = CSharp_new_CardManager__SWIG_1();
  CountingCallback presentations;
  CountingCallback projects;
  // No callback is set yet, so this refresh does nothing, and it is not made up for later: the
  // count below is 1, not 2.
  CSharp_CardManager_RefreshPresentationTreeView(manager);
  CSharp_CardManager_SetRefreshPresentationTreeViewCallback(manager, &presentations);
  CSharp_CardManager_SetRefreshProjectTreeViewCallback(manager, &projects);
  CSharp_CardManager_RefreshPresentationTreeView(manager);
  CSharp_CardManager_RefreshProjectTreeView(manager);
  CSharp_CardManager_RefreshProjectTreeView(manager);
  EXPECT_EQ(presentations.calls, 1);
  EXPECT_EQ(projects.calls, 2);
  // Null is a valid argument here and takes the callback away, so unlike the refused nulls of the
  // other tests it raises nothing.
  CSharp_CardManager_SetRefreshPresentationTreeViewCallback(manager, nullptr);
  CSharp_CardManager_RefreshPresentationTreeView(manager);
  EXPECT_EQ(presentations.calls, 1);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // The project callback is still set at this point. It is a local of this test, so it outlives
  // the manager that refers to it.
  CSharp_delete_CardManager(manager);
}

}  // namespace
