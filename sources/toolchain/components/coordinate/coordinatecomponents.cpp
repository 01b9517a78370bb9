#include "toolchain/components/coordinate/coordinatecomponents.h"

#include <cstdio>

#include "platform/gl/glloader.h"

#include "core.h"
#include "crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/controllerscreen.h"

namespace {

constexpr float kCoordTipPointSize = 0.0025f;

}  // namespace

CoordinateReaderScene::CoordinateReaderScene(Tool* tool) : ToolScene(tool) {}

CoordinateReaderScene::~CoordinateReaderScene() = default;

void CoordinateReaderScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

void CoordinateReaderScene::Start() {
  m_screenSize = {150, 75};
  m_coordSys = "World";
  m_unit = "m";
  if (!QF::GL::IsLoaded()) return;
  m_screen = std::make_unique<QF::FBO>();
  // RGB, 8 bits a channel, linear filtering, no depth, not sRGB.
  m_screen->Init(m_screenSize.x, m_screenSize.y, false, true, false, false);
  m_screenShader = QF::ShaderManager::GetInstance().GetProgram("TabletScreenShader.fs",
                                                               "TabletScreenShader.vs", "");
}

void CoordinateReaderScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  m_display = model ? model->FindByName("display") : nullptr;
}

bool CoordinateReaderScene::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == Button::Pad) {
    m_coordSys = m_coordSys == "World" ? "Object" : "World";
    return true;
  }
  if (button == Button::Trigger && controller) {
    VoxelProject* project = BaseProject::ToVoxelProject(m_tool->GetCore()->GetProject());
    if (project && project->GetCrosshair())
      project->GetCrosshair()->SetPosition(GetControllerTipProjectPosition(controller));
  }
  return false;
}

void CoordinateReaderScene::GetTipReading(const glm::vec3& tip) {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  if (m_coordSys == "World" || !transformation) {
    m_unit = "m";
    m_reading = tip;
    return;
  }
  m_unit = m_projectUnit;
  m_reading = transformation->WorldToModel(tip);
}

void CoordinateReaderScene::Update(float) {
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetCurrentProject();
  const ControllerPtr& controller = m_tool->GetController();
  if (!project || !controller) return;
  m_projectUnit = project->GetProjectUnit();
  const glm::vec3 tip = GetControllerTipPosition(controller);
  GetTipReading(tip);
  DrawScreen();
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (!(keyFrames && keyFrames->GetIsCapturing())) AddTipPoint(tip);
}

void CoordinateReaderScene::AddTipPoint(const glm::vec3& tip) {
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!renderer) return;
  renderer->AddVertex(tip, kCoordTipPointSize, 255, 0, 0, 255);
  if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndPoints();
  renderer->EndPoints();
}

void CoordinateReaderScene::DrawScreen() {
  char line[128];
  std::snprintf(line, sizeof line, "CoordSys: <c#a0a010ff>%s / %s</c>", m_coordSys.c_str(),
                m_unit.c_str());
  m_systemText = line;
  std::snprintf(line, sizeof line,
                "<c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c>",
                double(m_reading.x), double(m_reading.y), double(m_reading.z));
  m_readingText = line;
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glViewport(0, 0, m_screenSize.x, m_screenSize.y);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(72, 72);
  text.SetScreenSize(m_screenSize);
  const int style = text.GetFontStyleIndex("Small");
  const glm::ivec4 white(255);
  text.DrawString(m_systemText, white, style, glm::vec2(10, 20), 0, true);
  text.DrawString(m_readingText, white, style, glm::vec2(10, 40), 0, true);
  text.Render();
  m_screen->Unbind();
}

void CoordinateReaderScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  const ControllerPtr& controller = m_tool->GetController();
  if (controller && !(m_tool->GetCore()->GetKeyFrameManager() &&
                      m_tool->GetCore()->GetKeyFrameManager()->GetIsCapturing()))
    AddTipPoint(GetControllerTipPosition(controller));
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenShader, m_screen.get(), m_display);
}
