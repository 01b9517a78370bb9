// The desktop mouse controller over a full Core and an open volume project: wheel scaling,
// the arcball, the camera aim of the middle button, and the Shift on-screen cut plane with
// its handle and the shared plane list.
#include "qfframework/qfvr/desktopmousecontroller.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

using QF::BasicEvents::Press;
using QF::BasicEvents::Release;

class DesktopMouseTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    // The application's folders: the program and texture caches are the process's, and a
    // program built from a wrong path would be handed to every later test of this context.
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_project = new VoxelProject(m_core.get(), false);
    m_project->Init();
    m_core->SetProject(m_project);
    m_origin =
        glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() * glm::vec4(0, 0, 0, 1));
    QF::Camera* camera = m_core->GetCamera();
    camera->SetUpVector(glm::vec3(0, 0, 1));
    camera->SetPosition(m_origin + glm::vec3(0, -3, 0));
    camera->SetViewDirection(glm::vec3(0, 1, 0));
    camera->SetPerspective(60.0f, 1.0f);
    camera->Update();
    m_mouse = std::make_unique<DesktopMouseController>(camera);
    m_mouse->SetCore(m_core.get());
    m_core->GetGeometryRenderer()->Clear(false);
  }
  void Scroll(float delta) {
    QF::BasicEvents::OnScrollEvent event;
    event.delta = delta;
    m_mouse->EventReceiver_OnEvent(event);
  }
  void Key(int key, int action) {
    QF::BasicEvents::OnKeyEvent event;
    event.key = key;
    event.action = action;
    m_mouse->EventReceiver_OnEvent(event);
  }
  void Button(uint8_t button, int action) {
    QF::BasicEvents::OnMouseButtonEvent event;
    event.button = button;
    event.action = action;
    m_mouse->EventReceiver_OnEvent(event);
  }
  void Move(float x, float y) {
    QF::BasicEvents::OnMouseMoveEvent event;
    event.x = x;
    event.y = y;
    event.windowWidth = 800;
    event.windowHeight = 600;
    m_mouse->EventReceiver_OnEvent(event);
  }
  float Scale() { return m_project->GetTransformation()->GetScale(); }

  void TearDown() override {
    m_mouse.reset();
    m_core.reset();
    OvTest::GLContextTest::TearDown();
  }

  std::unique_ptr<Core> m_core;
  VoxelProject* m_project = nullptr;
  glm::vec3 m_origin{0.0f};  // the project's origin in the world
  std::unique_ptr<DesktopMouseController> m_mouse;
};

}  // namespace

TEST_F(DesktopMouseTest, WheelStepsScaleOncePerFrame) {
  const struct {
    const char* what;
    std::vector<float> deltas;
    float factor;
  } cases[] = {
      {"two halves make a step", {0.5f, 0.5f}, 1.02f},
      {"opposite halves cancel", {-0.5f, 0.5f}, 1.0f},
      {"three steps in a frame are one", {1.0f, 1.0f, 1.0f}, 1.02f},
      {"a step down", {-1.0f}, 0.98f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_project->GetTransformation()->SetScale(1.0f);
    for (float d : c.deltas) Scroll(d);
    m_mouse->Update();
    EXPECT_FLOAT_EQ(Scale(), c.factor);
    m_mouse->Update();  // nothing left pending
    EXPECT_FLOAT_EQ(Scale(), c.factor);
  }

  // Disabled, or menus open without the middle button: the wheel is ignored.
  m_project->GetTransformation()->SetScale(1.0f);
  m_mouse->SetDisabled(true);
  Scroll(1.0f);
  m_mouse->SetDisabled(false);
  m_mouse->SetMenusOpen(true);
  Scroll(1.0f);
  m_mouse->Update();
  EXPECT_FLOAT_EQ(Scale(), 1.0f);
}

TEST_F(DesktopMouseTest, ShiftWheelAndSpaceMoveTheOnScreenPlane) {
  Key(QF::BasicEvents::Key_LeftShift, Press);
  for (int i = 0; i < 3; ++i) Scroll(1.0f);
  EXPECT_NEAR(m_mouse->GetCutPlaneFraction(), 0.66f, 1e-5f);
  for (int i = 0; i < 30; ++i) Scroll(1.0f);
  EXPECT_FLOAT_EQ(m_mouse->GetCutPlaneFraction(), 1.0f);
  for (int i = 0; i < 120; ++i) Scroll(-1.0f);
  EXPECT_FLOAT_EQ(m_mouse->GetCutPlaneFraction(), -1.0f);
  m_project->GetTransformation()->SetScale(1.0f);
  m_mouse->Update();
  EXPECT_FLOAT_EQ(Scale(), 1.0f);  // Shift scrolling never scales

  const glm::vec3 normal = m_mouse->GetCutPlaneNormal();
  const float fraction = m_mouse->GetCutPlaneFraction();
  Key(QF::BasicEvents::Key_Space, QF::BasicEvents::Repeat);  // repeats change nothing
  EXPECT_EQ(m_mouse->GetCutPlaneNormal(), normal);
  Key(QF::BasicEvents::Key_Space, Press);
  EXPECT_EQ(m_mouse->GetCutPlaneNormal(), -normal);
  EXPECT_EQ(m_mouse->GetCutPlaneFraction(), -fraction);
  Key(QF::BasicEvents::Key_Space, Press);
  EXPECT_EQ(m_mouse->GetCutPlaneNormal(), normal);
  EXPECT_EQ(m_mouse->GetCutPlaneFraction(), fraction);

  // Space without Shift, and disabling (which releases Shift), leave the plane alone.
  m_mouse->SetDisabled(true);
  m_mouse->SetDisabled(false);
  Key(QF::BasicEvents::Key_Space, Press);
  EXPECT_EQ(m_mouse->GetCutPlaneNormal(), normal);
}

TEST_F(DesktopMouseTest, FirstShiftFrameSizesDrawsAndSharesThePlane) {
  m_project->GetTransformation()->SetBoundingBox(Box{glm::vec3(-128.0f), glm::vec3(128.0f)});
  Key(QF::BasicEvents::Key_LeftShift, Press);
  m_mouse->Update();
  EXPECT_NEAR(m_mouse->GetCutPlaneHalfRange(), 221.824f, 1e-3f);
  EXPECT_TRUE(m_project->HasOnScreenCutPlaneConfig());

  const GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  const auto& v = renderer.GetVertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FLOAT_EQ(v[0].size, 0.001f);
  EXPECT_FLOAT_EQ(v[1].size, 0.05f);
  EXPECT_EQ(v[0].colour, glm::u8vec4(38, 77, 94, 255));
  EXPECT_EQ(v[1].colour, glm::u8vec4(38, 77, 94, 255));
  EXPECT_EQ(v[2].colour, glm::u8vec4(76, 157, 189, 255));
  EXPECT_EQ(renderer.GetCylinderIndices().size(), 2u);
  EXPECT_EQ(renderer.GetSphereIndices().size(), 1u);
  // The handle stands 0.15 off the plane point, against the normal (-1, 0, 0).
  const glm::vec3 w = glm::vec3(m_project->GetTransformation()->GetCorrectedTransform() *
                                glm::vec4(0.6f * 221.824f, 0, 0, 1));
  EXPECT_NEAR(glm::length(v[0].position - w), 0.0f, 1e-3f);
  EXPECT_NEAR(v[1].position.x - v[0].position.x, 0.15f, 1e-4f);

  // The plane reaches the octree and, outside a session, the local shared state.
  const std::vector<glm::vec4> planes = m_project->GetPlaneList();
  ASSERT_FALSE(planes.empty());
  const glm::vec4 expected(-1, 0, 0, 0.6f * 221.824f);
  EXPECT_NEAR(glm::length(planes[0] - expected), 0.0f, 1e-3f);
  const auto shared =
      m_core->GetWorldState()->GetField<std::array<float, 4>>(StateSync::RecordOffset::Cutplanes);
  EXPECT_NEAR(shared[3], expected.w, 1e-3f);

  // Later frames keep the size the plane was given.
  m_project->GetTransformation()->SetBoundingBox(Box{glm::vec3(-1.0f), glm::vec3(1.0f)});
  m_mouse->Update();
  EXPECT_NEAR(m_mouse->GetCutPlaneHalfRange(), 221.824f, 1e-3f);
}

TEST_F(DesktopMouseTest, MiddleDragTurnsTheProjectOrThePlane) {
  ITransformation* placement = m_project->GetTransformation();
  const glm::mat4 before = placement->GetWorldRotation();
  Button(2, Press);
  EXPECT_FLOAT_EQ(m_core->GetVRWorldTransform()->GetRotationAngle(), 0.0f);  // aimed already
  Move(400, 300);  // the first move is a reference only
  EXPECT_EQ(placement->GetWorldRotation(), before);
  Move(500, 300);
  const glm::mat4 turned = placement->GetWorldRotation();
  EXPECT_NE(turned, before);
  EXPECT_TRUE(m_project->GetIsTransformationDirty());
  // A sideways drag turns the project about the camera's up axis, the world's z.
  const glm::mat4 delta = turned * glm::inverse(before);
  const glm::vec3 z = glm::vec3(delta * glm::vec4(0, 0, 1, 0));
  const glm::vec3 x = glm::vec3(delta * glm::vec4(1, 0, 0, 0));
  EXPECT_NEAR(glm::length(z - glm::vec3(0, 0, 1)), 0.0f, 1e-4f);
  EXPECT_NEAR(x.z, 0.0f, 1e-4f);
  EXPECT_GT(std::fabs(x.y), 0.01f);
  Button(2, Release);
  Move(600, 300);
  EXPECT_EQ(placement->GetWorldRotation(), turned);

  // With Shift the drag turns the plane's normal instead.
  Key(QF::BasicEvents::Key_LeftShift, Press);
  Button(2, Press);
  Move(400, 300);
  Move(500, 300);
  EXPECT_EQ(placement->GetWorldRotation(), turned);
  EXPECT_GT(glm::length(m_mouse->GetCutPlaneNormal() - glm::vec3(-1, 0, 0)), 0.01f);
  EXPECT_NEAR(glm::length(m_mouse->GetCutPlaneNormal()), 1.0f, 1e-5f);
}

TEST_F(DesktopMouseTest, MiddlePressAimsTheCameraAndCarriesTheHeading) {
  QF::Camera* camera = m_core->GetCamera();
  camera->SetPosition(m_origin + glm::vec3(3, -3, 0));
  camera->SetViewDirection(glm::vec3(0, 1, 0));
  Button(2, Press);
  // The camera now looks at the project's origin: heading 135 degrees instead of 90.
  EXPECT_NEAR(m_core->GetVRWorldTransform()->GetRotationAngle(), glm::quarter_pi<float>(), 1e-5f);
  Button(2, Release);

  // Looking straight down z the heading is undefined: the world angle stays.
  m_core->GetVRWorldTransform()->SetRotationAngle(0.0f);
  camera->SetPosition(m_origin + glm::vec3(0, 0, 3));
  camera->SetViewDirection(glm::vec3(0, 0, -1));
  Button(2, Press);
  EXPECT_FLOAT_EQ(m_core->GetVRWorldTransform()->GetRotationAngle(), 0.0f);
  Button(2, Release);
}

TEST_F(DesktopMouseTest, WithoutAProjectNothingHappens) {
  m_core->SetProject(nullptr);
  Key(QF::BasicEvents::Key_LeftShift, Press);
  Button(2, Press);
  Move(1, 1);
  Move(300, 300);
  m_mouse->Update();
  EXPECT_TRUE(m_core->GetGeometryRenderer()->GetVertices().empty());
}
