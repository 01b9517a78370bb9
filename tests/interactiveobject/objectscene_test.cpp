// The interactive-object registry: nearest-object choice with priorities and walk order,
// removal, the sweep of released objects, and owners whose deleters call the scene.
#include "interactiveobject/objectscene.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "interactiveobject/interactivecuboidobject.h"
#include "interactiveobject/interactivepointobject.h"

namespace {

std::shared_ptr<InteractivePointObject> PointAt(glm::vec3 position, int priority = 0,
                                                float radius = 0.1f) {
  auto point = std::make_shared<InteractivePointObject>();
  point->SetPosition(position);
  point->m_priority = priority;
  point->SetRadius(radius);
  return point;
}

TEST(ObjectScene, NearestObjectWithPriorities) {
  // A at 0.1 with priority 0, B at 0.3 with priority 1: a farther object of higher
  // priority replaces a nearer one walked before it, not one walked after it.
  struct Case {
    const char* name;
    bool aFirst;
    const char* expected;
  };
  for (const Case& c : {Case{"A walked first", true, "B"}, Case{"B walked first", false, "A"}}) {
    SCOPED_TRACE(c.name);
    ObjectScene scene;
    auto a = PointAt({0.1f, 0, 0}, 0, 0.5f);
    auto b = PointAt({0.3f, 0, 0}, 1, 0.5f);
    if (c.aFirst) {
      scene.AddRange({a, b}, "Default");
    } else {
      scene.AddRange({b, a}, "Default");
    }
    const auto found = scene.FindNearest(glm::vec3(0.0f), 0.0f);
    EXPECT_EQ(found.get(), std::string(c.expected) == "A" ? a.get() : b.get());
  }
}

TEST(ObjectScene, EqualPrioritiesGiveTheNearestWhateverTheOrder) {
  for (bool nearFirst : {true, false}) {
    ObjectScene scene;
    auto nearer = PointAt({0.1f, 0, 0}, 0, 0.5f);
    auto farther = PointAt({0.2f, 0, 0}, 0, 0.5f);
    scene.Add(nearFirst ? nearer : farther, "Default");
    scene.Add(nearFirst ? farther : nearer, "PDB");
    scene.Add(nearFirst ? farther : nearer, "MVD");
    EXPECT_EQ(scene.FindNearest(glm::vec3(0.0f), 0.0f), nearer);
  }
}

TEST(ObjectScene, DisabledAndOutOfReachObjectsAreNeverFound) {
  ObjectScene scene;
  EXPECT_EQ(scene.FindNearest(glm::vec3(0.0f), 1.0f), nullptr);
  auto disabled = PointAt(glm::vec3(0.0f), 5);
  disabled->m_enabled = false;
  auto far = PointAt({3.0f, 0, 0}, 5);
  scene.AddRange({disabled, far}, "Default");
  EXPECT_EQ(scene.FindNearest(glm::vec3(0.0f), 0.5f), nullptr);
  auto cuboid = std::make_shared<InteractiveCuboidObject>();
  cuboid->SetExtents(glm::vec3(1.0f));
  cuboid->m_enabled = false;  // a cuboid's reach ignores the flag; the scene does not
  scene.Add(cuboid, "Default");
  EXPECT_EQ(scene.FindNearest(glm::vec3(0.5f), 0.0f), nullptr);
  cuboid->m_enabled = true;
  EXPECT_EQ(scene.FindNearest(glm::vec3(0.5f), 0.0f), cuboid);
}

TEST(ObjectScene, RemoveAndRemoveAll) {
  ObjectScene scene;
  auto a = PointAt({0, 0, 0}), b = PointAt({1, 0, 0}), c = PointAt({2, 0, 0});
  scene.AddRange({a, b, c}, "Default");
  scene.Add(a, "Default");  // twice
  EXPECT_FALSE(scene.Remove(a, "PDB"));
  EXPECT_FALSE(scene.Remove(PointAt({}), "Default"));
  EXPECT_TRUE(scene.Remove(a, "Default"));
  // The last entry took the removed one's place.
  EXPECT_EQ(scene.GetGroup("Default"), (std::vector<std::shared_ptr<InteractiveObject>>{a, b, c}));
  EXPECT_TRUE(scene.Remove(a, "Default"));
  EXPECT_FALSE(scene.Remove(a, "Default"));
  EXPECT_EQ(scene.GetGroup("Default").size(), 2u);
  scene.RemoveAll("Default");
  scene.RemoveAll("nothing");
  EXPECT_TRUE(scene.GetGroup("Default").empty());
  EXPECT_EQ(a.use_count(), 1);
}

TEST(ObjectScene, TheSweepDropsWhatNobodyElseHolds) {
  ObjectScene scene;
  auto kept = PointAt({0, 0, 0});
  std::weak_ptr<InteractivePointObject> released;
  {
    auto gone = PointAt({1, 0, 0});
    released = gone;
    scene.AddRange({PointAt({2, 0, 0}), gone, kept, PointAt({3, 0, 0})}, "Default");
  }
  scene.Add(PointAt({4, 0, 0}), "PDB");
  EXPECT_FALSE(released.expired());
  scene.RemoveUnreferenced();
  EXPECT_TRUE(released.expired());
  EXPECT_EQ(scene.GetGroup("Default"), (std::vector<std::shared_ptr<InteractiveObject>>{kept}));
  EXPECT_TRUE(scene.GetGroup("PDB").empty());
  scene.RemoveUnreferenced();
  EXPECT_EQ(scene.GetGroup("Default").size(), 1u);
}

TEST(ObjectScene, DeletersMayCallTheScene) {
  // An owner whose object, when it finally goes, takes its companion out of the scene: the
  // deleter runs after the scene let go of its lock, or this would never return.
  ObjectScene scene;
  auto companion = PointAt({1, 0, 0});
  scene.Add(companion, "Default");
  std::shared_ptr<InteractiveObject> owned(
      new InteractivePointObject(), [&scene, companion](InteractiveObject* object) {
        scene.Remove(companion, "Default");
        scene.Add(std::make_shared<InteractivePointObject>(), "Late");
        delete static_cast<InteractivePointObject*>(object);
      });
  scene.Add(owned, "Default");
  std::shared_ptr<InteractiveObject> second = owned;
  owned.reset();
  EXPECT_TRUE(scene.Remove(second, "Default"));
  second.reset();  // the deleter ran here, after Remove returned
  EXPECT_TRUE(scene.GetGroup("Default").empty());

  // The same through the sweep and RemoveAll, from another thread as well.
  std::shared_ptr<InteractiveObject> swept(new InteractivePointObject(),
                                           [&scene](InteractiveObject* object) {
                                             scene.RemoveAll("Late");
                                             delete static_cast<InteractivePointObject*>(object);
                                           });
  scene.Add(swept, "Default");
  swept.reset();
  std::thread([&scene] { scene.RemoveUnreferenced(); }).join();
  EXPECT_TRUE(scene.GetGroup("Late").empty());
}

}  // namespace
