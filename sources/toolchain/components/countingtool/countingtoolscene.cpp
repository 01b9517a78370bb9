/*
 * Keeps a small text panel on the controller's display showing the chosen colour's name and count,
 * or an eraser notice. LoadParameters prepares the off-screen target, LoadControllerModel finds
 * the model's nodes, Update rewrites the text while a project is open, and Draw hands the result
 * to the display node.
 */
#include <cstdio>

#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"

CountingToolScene::CountingToolScene(Tool* tool) : ToolScene(tool) {}

CountingToolScene::~CountingToolScene() = default;

void CountingToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

void CountingToolScene::Start() {
  m_screenWidth = 150;
  m_screenHeight = 75;
  m_color = m_previousColor = 0;
  // Sizes and colours are set before this test, so they hold without GL too; the FBO and the
  // program need a loaded GL.
  if (!QF::GL::IsLoaded()) return;
  m_screen = std::make_unique<QF::FBO>();
  m_screen->Init(m_screenWidth, m_screenHeight, false, true, false, false);
  m_screenProgram = LoadControllerScreenProgram();
}

// Returns the replaced colour and keeps it in m_previousColor. From 2, SetColor(5) returns 2; a
// second SetColor(5) returns 5, and the 2 is lost.
int CountingToolScene::SetColor(int color) {
  const int old = m_color;
  m_previousColor = m_color;
  m_color = color;
  return old;
}

void CountingToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  // These are raw pointers into the model just loaded, so they are looked up again on each load
  // and become null when there is no model.
  m_trackpadNode = model ? model->FindByName("trackpad") : nullptr;
  m_arrowNode = model ? model->FindByName("arrow") : nullptr;
  m_displayNode = model ? model->FindByName("display") : nullptr;
}

void CountingToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                              const ControllerPtr& controller) {
  // Both nodes go back to identity before the base class places the model, so no local transform
  // from an earlier frame remains.
  for (QF::Mesh* node : {m_arrowNode, m_trackpadNode}) {
    if (!node) continue;
    node->SetLocalMatrix(glm::mat4(1.0f));
    node->SetDirty();
  }
  ToolScene::PlaceNodeAtController(model, scene, controller);
}

void CountingToolScene::Update(float) {
  if (m_tool->GetCore()->GetCurrentProject()) DrawScreen();
}

void CountingToolScene::DrawScreen() {
  m_lines.clear();
  const int color = GetColor();
  if (color == CountingToolLogic::kEraserColor) {
    m_lines.push_back({"<c#aa2222ff>ERASER MODE</c>", {10, 30}});
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "<c#a0a010ff>Color:</c> %s",
                  CountingPointManager::GetColorNameByID(color));
    m_lines.push_back({text, {10, 30}});
    // The count stays 0 without a manager or when the map has no entry for the colour.
    int count = 0;
    VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
    if (CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr) {
      const std::map<int32_t, int32_t> counts = manager->GetCountMap();
      const auto it = counts.find(color);
      if (it != counts.end()) count = it->second;
    }
    std::snprintf(text, sizeof text, "<c#a0a010ff>Count:</c> %d", count);
    m_lines.push_back({text, {10, 60}});
  }
  RenderControllerScreenLines(m_screen.get(), {m_screenWidth, m_screenHeight}, m_lines);
}

void CountingToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_displayNode);
}
