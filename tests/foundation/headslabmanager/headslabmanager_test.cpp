#include "foundation/headslabmanager/headslabmanager.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "projects/baseproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/defaultsettings.h"

namespace {

// A project that keeps the slabs it is given.
class SlabRecordingProject : public BaseProject {
 public:
  SlabRecordingProject() : BaseProject(nullptr, false) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
  ~SlabRecordingProject() override { LockGeometryForDestruction(); }
  Type GetType() override { return VoxelType; }
  void OnNonUIRender(int, bool, QF::Camera*) override {}
  void SetSlab(const glm::vec4& a, const glm::vec4& b, bool broadcast) override {
    slabs.push_back({a, b, broadcast});
  }
  struct Slab {
    glm::vec4 first;
    glm::vec4 second;
    bool broadcast;
  };
  std::vector<Slab> slabs;
};

struct HeadSlabRig {
  OvTest::DefaultSettings settings;
  SlabRecordingProject project;
  QF::VRWorldTransform world;
  HeadSlabRig() {
    // Looking along +y from (0, 0, 1.5): the view matrix's third column is -y.
    glm::mat4 view(1.0f);
    view[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    view[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
    world.SetViewMatrix(view);
    world.SetEyePosition({0.0f, 0.0f, 1.5f});
    ConfigManager::SetFloatVariable("slabWidthR", 0.5f);
    ConfigManager::SetFloatVariable("slabWidthL", 0.2f);
  }
  // Where the slab's two planes cross the view line, as distances in front of the eye.
  std::pair<float, float> Extent(const SlabRecordingProject::Slab& slab) const {
    // Unit scale and no rotation: object = world. Along y from the eye, plane n.x + d = 0.
    const float start = -slab.first.w / slab.first.y;
    const float end = -slab.second.w / slab.second.y;
    return {start, end};
  }
};

TEST(HeadSlabManager, HangsTheHandsWidthInFrontOfTheEye) {
  HeadSlabRig rig;
  HeadSlabManager manager(true, false);
  manager.SetRightHand(true);
  manager.Update(&rig.world, &rig.project);
  ASSERT_EQ(rig.project.slabs.size(), 1u);
  const auto& slab = rig.project.slabs[0];
  EXPECT_TRUE(slab.broadcast);
  EXPECT_NEAR(slab.first.y, 1.0f, 1e-6f);
  EXPECT_NEAR(slab.second.y, -1.0f, 1e-6f);
  const auto [start, end] = rig.Extent(slab);
  EXPECT_NEAR(start, 0.4f, 1e-5f);
  EXPECT_NEAR(end, 0.9f, 1e-5f);
  // A point 0.6 ahead lies inside both half-spaces, one 0.3 ahead does not.
  const glm::vec4 inside(0.0f, 0.6f, 1.5f, 1.0f), outside(0.0f, 0.3f, 1.5f, 1.0f);
  EXPECT_GE(glm::dot(slab.first, inside), 0.0f);
  EXPECT_GE(glm::dot(slab.second, inside), 0.0f);
  EXPECT_LT(glm::dot(slab.first, outside), 0.0f);

  // The hand switches the setting at the next update.
  manager.SetRightHand(false);
  manager.Update(&rig.world, &rig.project);
  ASSERT_EQ(rig.project.slabs.size(), 2u);
  EXPECT_NEAR(rig.Extent(rig.project.slabs[1]).second, 0.6f, 1e-5f);
}

TEST(HeadSlabManager, DisabledOrWithoutAProjectLeavesTheSlabAlone) {
  HeadSlabRig rig;
  HeadSlabManager manager(false, false);
  manager.Update(&rig.world, &rig.project);
  EXPECT_TRUE(rig.project.slabs.empty());
  manager.SetEnabled(true);
  manager.Update(&rig.world, nullptr);
  manager.Update(nullptr, &rig.project);
  EXPECT_TRUE(rig.project.slabs.empty());
  EXPECT_TRUE(manager.IsEnabled());
}

TEST(HeadSlabManager, ScalesTheWidthByTheProjectsWorldScale) {
  HeadSlabRig rig;
  rig.project.GetTransformation()->SetScale(2.0f);
  HeadSlabManager manager(true, false);
  manager.Update(&rig.world, &rig.project);
  ASSERT_EQ(rig.project.slabs.size(), 1u);
  // World 0.4 .. 0.4 + 0.5 * 2 in front of the eye, halved in object units (and the eye's
  // object position is halved too).
  const auto& slab = rig.project.slabs[0];
  EXPECT_NEAR(-slab.first.w, 0.2f, 1e-5f);
  EXPECT_NEAR(slab.second.w, 0.7f, 1e-5f);
}

}  // namespace
