// Container exports in the cases a managed host cannot set up through its proxies: an
// allocation that fails part-way, and elements the host can only receive (point lists).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "generated/hostrecorder.h"
#include "support/logcapture.h"
#include "support/newhook.h"

extern "C" {
void* CSharp_new_IntList__SWIG_0();
void* CSharp_new_IntList__SWIG_2(int capacity);
void CSharp_delete_IntList(void* list);
void CSharp_IntList_Add(void* list, int value);
void CSharp_IntList_AddRange(void* list, void* source);
void CSharp_IntList_reserve(void* list, unsigned int n);
unsigned int CSharp_IntList_capacity(void* list);
void* CSharp_new_CountVector__SWIG_0();
void CSharp_delete_CountVector(void* list);
void CSharp_CountVector_Add(void* list, void* points);
void* CSharp_CountVector_getitem(void* list, int index);
void* CSharp_CountVector_getitemcopy(void* list, int index);
void CSharp_delete_Vec3List(void* points);
void* CSharp_new_FloatStringDict__SWIG_0();
void CSharp_delete_FloatStringDict(void* dict);
void CSharp_FloatStringDict_setitem(void* dict, float key, const char* value);
void CSharp_FloatStringDict_Add(void* dict, float key, const char* value);
unsigned int CSharp_FloatStringDict_ContainsKey(void* dict, float key);
unsigned int CSharp_FloatStringDict_size(void* dict);
const char* CSharp_FloatStringDict_getitem(void* dict, float key);
}

// Allocation failure on demand: the next allocation of at least `g_failFrom` bytes throws.
namespace {
size_t g_failFrom = 0;

void FailFrom(size_t size) {
  if (g_failFrom != 0 && size >= g_failFrom) {
    g_failFrom = 0;
    throw std::bad_alloc();
  }
}
}  // namespace

namespace {

std::vector<int>& Ints(void* list) {
  return *static_cast<std::vector<int>*>(list);
}

// A list that must grow while appending reports the host's out-of-memory exception when the
// growth fails, and keeps its elements and capacity.
TEST(HostContainers, FailedGrowthRaisesOutOfMemoryAndKeepsTheList) {
  OvTest::HostRecorder recorder;
  void* list = CSharp_new_IntList__SWIG_2(3);
  void* source = CSharp_new_IntList__SWIG_0();
  for (int v : {1, 2, 3}) CSharp_IntList_Add(list, v);
  for (int v : {4, 5}) CSharp_IntList_Add(source, v);
  OvTest::LogCapture log;

  struct Case {
    const char* name;
    void (*call)(void* list, void* source);
  };
  for (const Case& c : {Case{"AddRange", [](void*l, void*s) { CSharp_IntList_AddRange(l, s); }},
                        Case{"reserve", [](void*l, void*) { CSharp_IntList_reserve(l, 64); }}}) {
    SCOPED_TRACE(c.name);
    OvTest::HostRecorder::Clear();
    g_failFrom = 4 * sizeof(int);
    {
      OvTest::ScopedNewHook failing(FailFrom);
      c.call(list, source);
    }
    g_failFrom = 0;
    ASSERT_EQ(OvTest::HostRecorder::Exceptions().size(), 1u);
    EXPECT_EQ(OvTest::HostRecorder::Exceptions()[0].kind, "exception:8");
    EXPECT_EQ(Ints(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(CSharp_IntList_capacity(list), 3u);
    EXPECT_TRUE(log.Contains(std::string("E: CSharp_IntList_") + c.name + ": out of memory"))
        << log.Text();
  }
  // Afterwards the list grows normally.
  CSharp_IntList_AddRange(list, source);
  EXPECT_EQ(Ints(list), (std::vector<int>{1, 2, 3, 4, 5}));
  CSharp_delete_IntList(source);
  CSharp_delete_IntList(list);
}

// The host only receives point lists from a count vector: by reference into it, or as a
// copy it frees.
TEST(HostContainers, CountVectorElementsAreReferencesOrFreedCopies) {
  OvTest::HostRecorder recorder;
  void* counts = CSharp_new_CountVector__SWIG_0();
  std::vector<glm::vec3> points = {{1, 2, 3}, {4, 5, 6}};
  CSharp_CountVector_Add(counts, &points);
  auto* inside = static_cast<std::vector<glm::vec3>*>(CSharp_CountVector_getitem(counts, 0));
  auto* copy = static_cast<std::vector<glm::vec3>*>(CSharp_CountVector_getitemcopy(counts, 0));
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*inside, points);
  EXPECT_EQ(*copy, points);
  inside->push_back({7, 8, 9});
  EXPECT_EQ(static_cast<std::vector<std::vector<glm::vec3>>*>(counts)->at(0).size(), 3u);
  EXPECT_EQ(copy->size(), 2u);
  CSharp_delete_Vec3List(copy);
  CSharp_delete_CountVector(counts);
  EXPECT_TRUE(OvTest::HostRecorder::Exceptions().empty());
}

// A NaN has no place among float keys: every keyed export refuses it and the map is left
// as it was (otherwise it would match, and overwrite, whichever key it met first).
TEST(HostContainers, FloatKeysRefuseNaN) {
  OvTest::HostRecorder recorder;
  void* dict = CSharp_new_FloatStringDict__SWIG_0();
  CSharp_FloatStringDict_Add(dict, 1.0f, "one");
  CSharp_FloatStringDict_setitem(dict, -0.0f, "zero");
  CSharp_FloatStringDict_setitem(dict, 0.0f, "zero again");
  EXPECT_EQ(CSharp_FloatStringDict_size(dict), 2u);
  OvTest::HostRecorder::Clear();

  const float nan = std::nanf("");
  CSharp_FloatStringDict_setitem(dict, nan, "nan");
  CSharp_FloatStringDict_Add(dict, nan, "nan");
  EXPECT_EQ(CSharp_FloatStringDict_ContainsKey(dict, nan), 0u);
  EXPECT_EQ(CSharp_FloatStringDict_getitem(dict, nan), nullptr);
  ASSERT_EQ(OvTest::HostRecorder::Exceptions().size(), 4u);
  for (const OvTest::HostException& e : OvTest::HostRecorder::Exceptions()) {
    EXPECT_EQ(e.kind, "argument");
    EXPECT_EQ(e.message, "NaN is not a valid key");
    EXPECT_EQ(e.paramName, "key");
  }
  EXPECT_EQ(CSharp_FloatStringDict_size(dict), 2u);
  EXPECT_STREQ(CSharp_FloatStringDict_getitem(dict, 1.0f), "one");
  EXPECT_STREQ(CSharp_FloatStringDict_getitem(dict, 0.0f), "zero again");
  CSharp_delete_FloatStringDict(dict);
}

}  // namespace
