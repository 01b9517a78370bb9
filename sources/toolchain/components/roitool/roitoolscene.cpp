// The ROI tool's scene: the controller with its screen (the current mask) and the brush dial.
#include <cstdio>

#include "platform/gl/glloader.h"

#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/octreedriver.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/controllerscreen.h"
#include "toolchain/components/navigation/navigationcomponents.h"

namespace {

// The middle of the last of the sixteen detents: a new dial stands at one step.
constexpr float kDialStart = 31.0f * 3.14159265358979f / 16.0f;

}  // namespace

RoiToolScene::RoiToolScene(Tool* tool) : ToolScene(tool) {}

// The dial callback is dropped and the screen buffer freed here, before the base class takes down
// the rest of the scene.
RoiToolScene::~RoiToolScene() {
  m_brushDial.onDetent = nullptr;
  m_screenBuffer.reset();
}

// Start runs after the base has read its parameters, so each load puts the dial back to its first
// position and, with GL loaded, builds the screen buffer anew.
void RoiToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

// The dial is set up before the GL check, so it works without GL. In that case Start creates no
// buffer or shader, and RedrawScreen stops after building its lines.
void RoiToolScene::Start() {
  m_brushDial = TouchpadDial<1>();
  m_brushDial.detents[0] = kDialDetents;
  m_brushDial.coast[0] = false;
  m_brushDial.wrap = false;
  m_brushDial.velocity[0] = 0.0f;
  m_brushDial.value[0] = kDialStart;
  // Index and angle must agree: 31π/16 divided by the detent width of 2π/16 is 15.5, which lies in
  // detent 15. Update turns that index into brush size 16 - 15 = 1.
  m_brushDial.index[0] = kDialDetents - 1;
  // The callback captures the tool pointer and not the scene. It looks the swipe control up on
  // each detent, so a tool without one is simply not notified.
  Tool* tool = m_tool;
  m_brushDial.onDetent = [tool] {
    if (SwipeControlComponent* swipe = tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  m_screenWidth = 150;
  m_screenHeight = 75;
  if (!QF::GL::IsLoaded()) return;
  m_screenBuffer = std::make_unique<QF::FBO>();
  m_screenBuffer->Init(m_screenWidth, m_screenHeight, false, true, false, false);
  m_screenShader = LoadControllerScreenProgram();
}

// The display node belongs to the model just loaded, so it is looked up again after the base call.
// It is null when there is no model.
void RoiToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  m_displayNode = model ? model->FindByName("display") : nullptr;
}

// Marks this screen for redraw and, with `propagate`, the screen in the other hand too, provided
// that tool has a RoiToolLogic. The nested call passes false, otherwise the two scenes would call
// each other without end.
void RoiToolScene::MarkScreenDirty(bool show, bool propagate) {
  m_screenDirty = true;
  m_showMaskInfo = show;
  if (!propagate) return;
  const std::shared_ptr<Tool> other = RoiOtherHandTool(*m_tool);
  if (!other || !other->Find<RoiToolLogic>()) return;
  if (auto* scene = dynamic_cast<RoiToolScene*>(other->GetScene())) scene->MarkScreenDirty(show, false);
}

// Touching the pad engages the dial only while the region is locked. In other cases it returns
// false and leaves the dial as it was.
bool RoiToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project || button != Button::Pad || !project->GetROIManager()->GetLocked()) return false;
  m_brushDial.engaged = true;
  const glm::vec2 pad = controller ? controller->GetTouchpadPosition() : glm::vec2(0.0f);
  // Near the pad's centre the direction is undefined, and normalizing a zero vector would give
  // NaN. The last direction is kept there, and also when there is no controller.
  if (glm::length(pad) > 0.001f) m_brushDial.lastDirection = glm::normalize(pad);
  return true;
}

// Unlike the touch, the release does not ask for a lock or a project, so the dial also lets go
// when the region was unlocked under the finger.
bool RoiToolScene::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button != Button::Pad) return false;
  m_brushDial.engaged = false;
  return true;
}

// Redraws the screen when needed, then feeds the dial. The redraw comes first because the exits
// below, such as a missing controller, must not hold it back.
void RoiToolScene::Update(float seconds) {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) {
    m_screenDirty = true;
    // The mask lines stay off after the project has gone, until MarkScreenDirty is called with
    // `show` true.
    m_showMaskInfo = false;
    RedrawScreen();
    return;
  }
  ROIManager& roi = *project->GetROIManager();
  if (m_screenDirty || !roi.GetLocked()) RedrawScreen();
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  const size_t pad = size_t(Button::Pad);
  // The size check guards controllers that report fewer buttons than the pad's index. States of 2
  // and above count as pressed.
  const bool padPressed = pad < buttons.size() && buttons[pad] >= 2;
  // While the pad is pressed or a mask edit mode is on, the dial is not updated at all, so the
  // brush size cannot change in the middle of either.
  if (padPressed || roi.GetMaskEditMode() != 0) return;
  UpdateTouchpadDial(m_brushDial, controller, seconds);
  // Index and size run in opposite directions: index 15 gives size 1, index 12 gives 4 and index 0
  // gives 16, so the size never drops to zero.
  if (m_brushDial.turned)
    if (RoiToolLogic* logic = m_tool->Find<RoiToolLogic>())
      logic->SetBrushSize(kDialDetents - m_brushDial.index[0]);
}

// Works in two stages: the text lines are built from the project's state, then drawn into the
// screen buffer if there is one. Without a locked region or with the mask info hidden, the list
// stays empty and the screen is just cleared.
void RoiToolScene::RedrawScreen() {
  ++m_redraws;
  m_lines.clear();
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  if (roi && roi->GetLocked() && m_showMaskInfo) {
    const int mask = roi->GetMaskID();
    // Mask 0 has palette entry 0 to itself, and the others cycle through 1 to 16: mask 16 gives
    // 16, mask 17 gives 1 again.
    const int palette = mask == 0 ? 0 : ((mask - 1) % 16) + 1;
    char text[96];
    // U+25A0, a filled square in the mask's colour.
    m_lines.push_back({"<c#" + GetPaletteColorHex(palette) + ">\u25a0</c>  Mask #<b>" +
                           std::to_string(mask) + "</b>",
                       {15, 35}, "Regular", 0, false});
    // The driver counts the mask's voxels; the screen gives their volume in the unit cubed.
    const glm::dvec3 voxel(project->GetProjectFile().GetVoxelSize());
    // The count is widened to double before multiplying. For example, 1000 voxels of 0.5 x 0.5 x 2
    // print as 500.0.
    std::snprintf(text, sizeof text, "<c#888888ff>%1.1f</c>",
                  double(project->GetOctree()->GetMaskedVolumeByID(uint16_t(mask))) * voxel.x *
                      voxel.y * voxel.z);
    m_lines.push_back({text, {15, 55}, "Small", 8, true});
    // The exponent of the cubed unit, set five pixels away from the unit's own line position.
    m_lines.push_back({"<c#888888ff>3</c>", {135, 50}, "Small", 16, true});
    std::string unit = project->GetProjectUnit();
    if (unit.empty() || unit == "??") unit = "units";
    m_lines.push_back({"<c#888888ff>" + unit + "</c>", {130, 55}, "Small", 16, false});
  }
  // Cleared before the GL check, so that without GL a locked region does not cause a redraw on
  // each frame.
  m_screenDirty = false;
  if (!m_screenBuffer || !QF::GL::IsLoaded()) return;
  m_screenBuffer->Bind();
  glViewport(0, 0, m_screenWidth, m_screenHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is a shared instance, so its resolution and screen size are set again before
  // each drawing here.
  engine.SetDPI(72, 72);
  engine.SetScreenSize({m_screenWidth, m_screenHeight});
  const glm::ivec4 white(255);
  for (const ScreenLine& line : m_lines)
    engine.DrawString(line.text, white, engine.GetFontStyleIndex(line.style), line.position,
                      line.flags, line.fromCodePage);
  // Must come before Unbind, so that the text lands in the screen buffer.
  engine.Render();
  m_screenBuffer->Unbind();
}

void RoiToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenShader, m_screenBuffer.get(), m_displayNode);
}
