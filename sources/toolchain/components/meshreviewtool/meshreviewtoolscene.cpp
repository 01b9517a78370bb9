/*
 * Draws a small text screen on the controller model, showing the current action and marker colour.
 * Each update with an open project renders the two lines into an offscreen buffer, and drawing the
 * scene then puts that buffer on the model's "display" part. Loading the parameters creates the
 * buffer; loading the model finds the parts.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"

#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/controllerscreen.h"

MeshReviewToolScene::MeshReviewToolScene(Tool* tool) : ToolScene(tool) {}

MeshReviewToolScene::~MeshReviewToolScene() = default;

void MeshReviewToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Init();
}

void MeshReviewToolScene::Init() {
  m_screenSize = {150, 75};
  // Without loaded GL functions the buffer stays null, and rendering the screen then returns at
  // once.
  if (QF::GL::IsLoaded()) {
    m_screen = std::make_unique<QF::FBO>();
    m_screen->Init(m_screenSize.x, m_screenSize.y, false, true, true, false);
  }
  m_screenProgram = LoadControllerScreenProgram();
}

std::string MeshReviewToolScene::GetActionName(int index) {
  static const char* const kNames[] = {"Count", "Delete", "Move", "Change"};
  // An index outside 0 to 3 gives an empty name, so the action line still renders.
  return index >= 0 && index < 4 ? kNames[index] : "";
}

std::string MeshReviewToolScene::ScreenActionLine() const {
  return "Action: <c#a0a010ff>" + GetActionName(m_action) + "</c>";
}

std::string MeshReviewToolScene::ScreenColorLine() const {
  // The eraser is an index after the colours, so it is handled before the colour name lookup.
  if (m_reviewColor == 7) return "<c#aa2222ff>ERASER MODE</c>";
  return std::string("Color: <c#a0a010ff>") + CountingPointManager::GetColorNameByID(GetReviewColor()) +
         "</c>";
}

void MeshReviewToolScene::Update(float) {
  Core* core = m_tool->GetCore();
  // Without a project the buffer is not redrawn and keeps its last content.
  if (core && core->GetCurrentProject()) RenderScreen();
}

void MeshReviewToolScene::RenderScreen() {
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glViewport(0, 0, m_screenSize.x, m_screenSize.y);
  TextEngine& text = TextEngine::GetInstance();
  // The text engine is shared, so resolution and screen size are set again before each use.
  text.SetDPI(72, 72);
  text.SetScreenSize(m_screenSize);
  const int style = text.GetFontStyleIndex("Small");
  text.DrawString(ScreenActionLine(), glm::ivec4(255), style, glm::vec2(10, 20), 0, true);
  text.DrawString(ScreenColorLine(), glm::ivec4(255), style, glm::vec2(10, 60), 0, true);
  // Must come before the unbind, so that the text lands in this buffer.
  text.Render();
  m_screen->Unbind();
}

void MeshReviewToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  // The parts are plain pointers into this mesh and are refreshed with each load; a missing part
  // is null.
  QF::Mesh* root = GetModel().mesh.get();
  m_trackpadPart = root ? root->FindByName("trackpad") : nullptr;
  m_arrowPart = root ? root->FindByName("arrow") : nullptr;
  m_displayPart = root ? root->FindByName("display") : nullptr;
}

void MeshReviewToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                                const ControllerPtr& controller) {
  for (QF::Mesh* part : {m_trackpadPart, m_arrowPart}) {
    if (!part) continue;
    // This tool has no dial, so both parts are held at the identity, before the base class places
    // the model.
    part->SetLocalMatrix(glm::mat4(1.0f));
    part->SetDirty();
  }
  ToolScene::PlaceNodeAtController(model, scene, controller);
}

void MeshReviewToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  // The model is drawn first, then the screen on its display part.
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_displayPart);
}
