// The base project without Core: the bounding-box fade, the placement reset, the frustum's
// corners, the voice handler's exact words and the geometry job's buffers and destruction.
#include "projects/baseproject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/defaultsettings.h"
#include "taskmanager/taskmanager.h"

namespace {

// A placed project without a volume.
class PlacedProject : public BaseProject {
 public:
  // The null first argument stands for the absent Core. The transformation is supplied here
  // because the placement tests read and change it.
  explicit PlacedProject(bool attached = false) : BaseProject(nullptr, attached) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
  // Done in this destructor, while the overrides below still exist; once it ends, a virtual call
  // would no longer reach them.
  ~PlacedProject() override { LockGeometryForDestruction(); }
  Type GetType() override { return VoxelType; }
  void OnNonUIRender(int, bool, QF::Camera*) override {}
  using BaseProject::EventReceiver_OnEvent;
};

// Holds every worker of the shared pool until released, so that queued jobs wait.
class PoolHold {
 public:
  // Queues one blocking task per worker and returns when all of them have checked in, or after 30
  // seconds. From then on a new job stays in the queue.
  PoolHold() {
    TaskManager* pool = TaskManager::GetInstance();
    m_workers = int(pool->GetThreadIds().size());
    for (int i = 0; i < m_workers; ++i)
      pool->AddTask(new TaskManager::Task([this] {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_holding;
        m_changed.notify_all();
        // Waiting gives the mutex up, which lets the other workers check in. The time limit keeps
        // a failed test from blocking the pool for good.
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
      }));
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_holding == m_workers; });
  }
  // Usually a second call after an explicit Release(); it then only waits for the pool to go idle
  // again.
  ~PoolHold() { Release(); }
  void Release() {
    {
      // Set under the mutex, so a worker cannot miss the change between testing the flag and going
      // to sleep.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
    // The tasks use this object's mutex, so they must end before it is destroyed. Waiting for idle
    // also means that jobs queued during the hold have finished when Release() returns in time.
    TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(30));
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_workers = 0;
  // Guarded by m_mutex, and only ever counts up.
  int m_holding = 0;
  bool m_released = false;
};

}  // namespace

TEST(BaseProjectTest, BoundingBoxFadesOverFiveSeconds) {
  OvTest::DefaultSettings settings;
  ConfigManager::SetBoolVariable("showBoundingBox", true);
  PlacedProject project;
  project.FadeBoundingBox();
  std::vector<int> alphas;
  for (int i = 0; i < 5; ++i) {
    project.Update(1.0f);
    alphas.push_back(project.GetBoundingBoxColor().a);
  }
  // Each second takes a fifth of 255, which is 51: 255 - 51 = 204, then 153, and 0 after the
  // fifth.
  EXPECT_EQ(alphas, std::vector<int>({204, 153, 102, 51, 0}));
  EXPECT_TRUE(project.GetIsBoundingBoxShown());  // 0 still drawn
  project.Update(1.0f);  // below zero: drawn once at 0, then hidden
  EXPECT_EQ(project.GetBoundingBoxColor().a, 0);
  EXPECT_FALSE(project.GetIsBoundingBoxShown());
  EXPECT_FALSE(project.GetIsBoundingBoxFading());

  // Hiding during a fade changes nothing; showing ends the fade in the given colour.
  project.FadeBoundingBox();
  project.SetBoundingBoxEnabled(false, glm::ivec4(1, 2, 3, 4));
  EXPECT_TRUE(project.GetIsBoundingBoxShown());
  EXPECT_TRUE(project.GetIsBoundingBoxFading());
  EXPECT_NE(project.GetBoundingBoxColor(), glm::ivec4(1, 2, 3, 4));
  project.SetBoundingBoxEnabled(true, glm::ivec4(1, 2, 3, 4));
  EXPECT_FALSE(project.GetIsBoundingBoxFading());
  EXPECT_EQ(project.GetBoundingBoxColor(), glm::ivec4(1, 2, 3, 4));
}

TEST(BaseProjectTest, ResetPositionInRoom) {
  struct Case {
    const char* name;
    bool attached;
    bool defaultScale;
    glm::vec3 position;
    float scale;
  };
  const std::vector<Case> cases = {
      {"main", false, false, {0.0f, 0.25f, 1.4f}, 0.5f},
      {"attached beside it", true, false, {1.42f, 0.25f, 1.4f}, 0.5f},
      {"default pose, no offset", true, true, {0.0f, 0.0f, 0.0f}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacedProject project(c.attached);
    project.GetTransformation()->SetBoundingBox(Box{glm::vec3(-1.0f), glm::vec3(1.0f)});
    // Three different components show which one sets the uniform scale: the expected 2 is x.
    if (c.defaultScale) project.SetProjectDefaultScale(glm::vec3(2, 3, 4));
    project.ResetPositionInRoom();
    const glm::vec3 p = project.GetTransformation()->GetWorldPosition();
    EXPECT_NEAR(p.x, c.position.x, 1e-5f);
    EXPECT_NEAR(p.y, c.position.y, 1e-5f);
    EXPECT_NEAR(p.z, c.position.z, 1e-5f);
    EXPECT_FLOAT_EQ(project.GetTransformation()->GetScale(), c.scale);
    EXPECT_TRUE(project.GetIsTransformationDirty());
  }
}

TEST(BaseProjectTest, FrustumCornersAndVoiceWords) {
  PlacedProject project;
  const glm::mat4& inverse = project.GetProjection();
  // Takes a corner of the clip cube back to view space; the division by w undoes the perspective.
  auto corner = [&](const glm::vec3& c) {
    const glm::vec4 q = inverse * glm::vec4(c, 1.0f);
    return glm::vec3(q) / q.w;
  };
  const glm::vec3 c0 = corner({-1, -1, -1}), c7 = corner({1, 1, 1});
  EXPECT_NEAR(c0.x, -0.153893f, 1e-5f);
  // Half the near plane's height: 0.15 * tan(30 degrees) = 0.0866, a vertical field of view of 60
  // degrees.
  EXPECT_NEAR(c0.y, -0.0866025f, 1e-5f);
  EXPECT_NEAR(c0.z, -0.15f, 1e-5f);
  // The far corners get a wider tolerance because w is only about 0.01 there, and dividing by it
  // magnifies rounding errors.
  EXPECT_NEAR(c7.x, 102.592f, 2e-3f);
  EXPECT_NEAR(c7.y, 57.733f, 2e-3f);
  EXPECT_NEAR(c7.z, -99.997f, 2e-3f);

  // Only id 5 with the exact word reaches the managers.
  SWCManager* swc = project.GetSWCManager();
  // The state is read first, so the checks hold whichever way the setting starts.
  const bool shown = swc->GetShowSWC();
  for (const auto& [id, word] : std::vector<std::pair<int, std::string>>{
           {5, "Annotation"}, {5, "rooms"}, {4, "annotation"}, {5, ""}})
    project.EventReceiver_OnEvent({id, {"x", word}});
  project.EventReceiver_OnEvent({5, {"annotation"}});  // no captured group
  EXPECT_EQ(swc->GetShowSWC(), shown);
  project.EventReceiver_OnEvent({5, {"annotation", "annotation"}});
  EXPECT_EQ(swc->GetShowSWC(), !shown);
}

TEST(BaseProjectTest, GeometryBuffersSwapOnlyWhenTheJobIsDone) {
  OvTest::DefaultSettings settings;
  auto project = std::make_unique<PlacedProject>();
  // Kept to recognise the buffer by address: two swaps must bring it back to the front.
  GeometryRenderer* front0 = project->GetGrFront();
  {
    // Taken before Update(), otherwise the job could finish at once and the next Update() would
    // swap.
    PoolHold hold;
    project->Update(0.01f);  // ready at construction: swap and queue a job
    GeometryRenderer* front1 = project->GetGrFront();
    EXPECT_NE(front1, front0);
    project->Update(0.01f);  // the job waits: no swap
    EXPECT_EQ(project->GetGrFront(), front1);
    hold.Release();
    // Release() has waited for the job, so this call finds it done, swaps back and queues the next
    // one.
    project->Update(0.01f);
    EXPECT_EQ(project->GetGrFront(), front0);
  }
  // Destroyed while its job waits on the held pool: the job finds the project closing.
  {
    // The previous hold's destructor waited for the pool, so the job left by the last Update() no
    // longer runs here.
    PoolHold hold;
    project->Update(0.01f);
    // The destructor has to return with the job still queued, since no worker is free to run it;
    // the job then starts after the project is gone.
    project.reset();
    hold.Release();
  }
  EXPECT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(30)));
}
