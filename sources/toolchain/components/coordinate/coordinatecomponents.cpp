/*
 * Reads the controller tip's position once a frame and shows it as text on the controller's
 * screen, on the HUD in desktop use and as a red point at the tip. Update fetches the project's
 * unit, converts the tip, then draws the screen and the readout from the stored reading; Draw puts
 * the finished picture on the model's display node. The button handler just switches the system or
 * moves the crosshair, so a switch shows up with the next Update.
 */
#include "toolchain/components/coordinate/coordinatecomponents.h"

#include <cstdio>

#include "platform/gl/glloader.h"

#include "configsettings/configmanager.h"
#include "core.h"
#include "crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/controllerscreen.h"

namespace {

constexpr float kCoordTipPointSize = 0.0025f;
// The desktop readout: how long one showing lasts (it is shown again every frame while the
// tool is held, and taken down when the tool is put away; a frame of a loaded machine may take
// most of a second) and where it floats, below the middle of the view and above the overlay's
// buttons.
constexpr int kDeskReadoutMs = 2000;
const glm::vec3 kDeskReadoutOffset(0.0f, -0.27f, 0.0f);

}  // namespace

CoordinateReaderScene::CoordinateReaderScene(Tool* tool) : ToolScene(tool) {}

CoordinateReaderScene::~CoordinateReaderScene() = default;

void CoordinateReaderScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

// The texts' state is set before the GL check, so the readings work without a context; m_screen
// then stays null and DrawScreen stops after building its texts.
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
  // A bare pointer into the model, so it is looked up again whenever a model is loaded and is null
  // without one.
  m_display = model ? model->FindByName("display") : nullptr;
}

bool CoordinateReaderScene::OnButtonUnpress(ControllerPtr controller, ControllerPtr,
                                            Button button) {
  if (button == Button::Pad) {
    m_coordSys = m_coordSys == "World" ? "Object" : "World";
    return true;
  }
  // Unlike the pad, the trigger falls through to false even when the crosshair was moved, so the
  // release is not reported as handled.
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
  // Without a project transformation, "Object" also gives the room position in metres.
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
  // Without a project or a controller the last reading and texts stay as they were.
  if (!project || !controller) return;
  // Has to come before GetTipReading, which copies this unit when the project's system is shown.
  m_projectUnit = project->GetProjectUnit();
  const glm::vec3 tip = GetControllerTipPosition(controller);
  GetTipReading(tip);
  DrawScreen();
  ShowDeskReadout();
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  // The marker is left out while key frames are being captured; Draw makes the same test.
  if (!(keyFrames && keyFrames->GetIsCapturing())) AddTipPoint(tip);
}

void CoordinateReaderScene::ShowDeskReadout() {
  Core* core = m_tool->GetCore();
  HUD* hud = core->GetHUD();
  VRSelector* selector = core->GetVRSelector();
  // The wand's screen is a few pixels of the window: at the monitor the reading is said on the
  // HUD, in the HUD's large type.
  if (!hud || !selector || !selector->ShouldUseVirtualDisplay() ||
      !ConfigManager::GetBoolVariable("desktopHeadset"))
    return;
  char line[160];
  // World coordinates (1.234, 0.5, -2) give "World (m):  x 1.23   y 0.50   z -2.00". A line beyond
  // 159 characters is cut, not overrun.
  std::snprintf(line, sizeof line, "%s (%s):  x %.2f   y %.2f   z %.2f", m_coordSys.c_str(),
                m_unit.c_str(), double(m_reading.x), double(m_reading.y), double(m_reading.z));
  m_deskText = line;
  // Shown again each frame; the label textures are cached, so an unchanged text costs a lookup.
  hud->ShowMessageAt(m_deskText, kDeskReadoutMs, HUD::Message{}.scale, kDeskReadoutOffset);
}

void CoordinateReaderScene::FinishWorkInProgress() {
  HUD* hud = m_tool->GetCore()->GetHUD();
  // Only the readout: a message shown since stays.
  if (hud && !m_deskText.empty() && hud->IsMessageActive() &&
      hud->GetLastMessage().text == m_deskText)
    hud->ShowMessageAt(m_deskText, 0, HUD::Message{}.scale, kDeskReadoutOffset);
  m_deskText.clear();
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
  // The markup takes 54 of the 127 usable characters, which leaves 73 for the three numbers;
  // longer output is cut.
  std::snprintf(line, sizeof line,
                "<c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c><n><c#a0a010ff>%.2f</c>",
                double(m_reading.x), double(m_reading.y), double(m_reading.z));
  m_readingText = line;
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glViewport(0, 0, m_screenSize.x, m_screenSize.y);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  // The text engine is a shared instance, so resolution and screen size are set again for this
  // small picture on each drawing.
  text.SetDPI(72, 72);
  text.SetScreenSize(m_screenSize);
  const int style = text.GetFontStyleIndex("Small");
  const glm::ivec4 white(255);
  text.DrawString(m_systemText, white, style, glm::vec2(10, 20), 0, true);
  text.DrawString(m_readingText, white, style, glm::vec2(10, 40), 0, true);
  // Has to run while the frame buffer is still bound, so that the text lands in the screen's
  // picture.
  text.Render();
  m_screen->Unbind();
}

void CoordinateReaderScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  const ControllerPtr& controller = m_tool->GetController();
  if (controller && !(m_tool->GetCore()->GetKeyFrameManager() &&
                      m_tool->GetCore()->GetKeyFrameManager()->GetIsCapturing()))
    AddTipPoint(GetControllerTipPosition(controller));
  // The model is drawn first, then the screen's picture on its display node.
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenShader, m_screen.get(), m_display);
}
