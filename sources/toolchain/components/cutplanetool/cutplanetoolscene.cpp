/*
 * Turns touchpad touches into dial steps for the cut-plane tool and draws the volume's raw data on
 * a square patch of the cut. Touch and untouch only engage or release the dial; Update then
 * advances it and keeps the last two steps, so a caller finds a change by comparing them.
 * RenderRawDataPatch works apart from the dial: it queues the square's corners, renders the
 * octree's slice, copies the picture into a buffer of its own and hands that texture to the
 * project's slice renderer.
 */
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"

#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "platform/gl/glloader.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"

namespace {
constexpr int kCutPatchPixels = 512;
}

CutPlaneToolScene::CutPlaneToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.coast[0] = true;
  m_dial.wrap = true;
}

CutPlaneToolScene::~CutPlaneToolScene() = default;

void CutPlaneToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Initialize();
}

void CutPlaneToolScene::Initialize() {
  m_dial.detents[0] = 25;
  m_dial.coast[0] = false;
  m_dial.velocity[0] = 0.0f;
  // Both steps start equal, so loading the tool does not look like a turn of the dial.
  m_previousStep = m_currentStep = m_dial.index[0];
}

bool CutPlaneToolScene::SlabClipping(const ControllerPtr& controller) const {
  const bool right = controller ? controller->GetIsRightHand() : m_tool->GetIsPrimary();
  return ConfigManager::GetBoolVariable(right ? "useSlabClippingR" : "useSlabClippingL");
}

bool CutPlaneToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr other,
                                      Button button) {
  ToolScene::OnButtonTouch(controller, other, button);
  if (!SlabClipping(controller)) return false;
  if (button == QF::VR::IController::Pad) {
    m_dial.engaged = true;
    m_dial.lastDirection = TouchpadDirection(controller);
  }
  // While slab clipping is on the touchpad belongs to the dial.
  return true;
}

bool CutPlaneToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr other,
                                        Button button) {
  ToolScene::OnButtonUntouch(controller, other, button);
  // Not tied to the slab setting: if slab clipping is switched off during a touch, the release
  // still disengages the dial.
  if (button == QF::VR::IController::Pad) m_dial.engaged = false;
  return SlabClipping(controller);
}

void CutPlaneToolScene::Update(float seconds) {
  UpdateTouchpadDial(m_dial, m_tool->GetController(), seconds);
  // The old step must be saved before the new one is read. A change then shows for one Update
  // only; with the dial at rest both are equal again.
  m_previousStep = m_currentStep;
  m_currentStep = m_dial.index[0];
}

void CutPlaneToolScene::RenderRawDataPatch(const glm::vec3& centre, const glm::mat4& frame,
                                           float size) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  std::shared_ptr<DataSliceRenderer> slices = project ? project->GetDataSliceRenderer() : nullptr;
  if (!transformation || !slices || !QF::GL::IsLoaded()) return;
  if (!m_patchBuffer) {
    m_patchBuffer = std::make_unique<QF::FBO>();
    m_patchBuffer->Init(kCutPatchPixels, kCutPatchPixels, false, true, true, false);
  }
  const glm::mat4 model = transformation->GetCorrectedTransform();
  const auto world = [&](const glm::vec3& q) { return glm::vec3(model * glm::vec4(q, 1.0f)); };
  // The zero w drops the frame's translation, so only its axes count. With size 0.2 and an
  // unscaled frame, at(0.5, 0, 0) lies 0.1 from the centre along the frame's x axis.
  const auto at = [&](float u, float v, float w) {
    return centre + size * glm::vec3(frame * glm::vec4(u, v, w, 0.0f));
  };
  for (const glm::vec3& corner :
       {at(-0.5f, 0.0f, 0.5f), at(0.5f, 0.0f, 0.5f), at(-0.5f, 0.0f, -0.5f)})
    slices->AddVertex(world(corner), 0.0f, glm::ivec4(0));
  const glm::vec3 origin = world(centre);
  // The columns are half the square's width, half its height, a thin normal and the centre. The
  // inverse therefore maps the square to -1..1 in x and y: at(0.5, 0, 0) becomes (1, 0, 0).
  const glm::mat4 slice(glm::vec4(world(at(0.5f, 0.0f, 0.0f)) - origin, 0.0f),
                        glm::vec4(world(at(0.0f, 0.0f, -0.5f)) - origin, 0.0f),
                        glm::vec4(world(at(0.0f, 0.01f, 0.0f)) - origin, 0.0f),
                        glm::vec4(origin, 1.0f));
  // Read before the slice is rendered, because the binds below replace both bindings; they are put
  // back whether or not a slice came out.
  GLint drawFramebuffer = 0, readFramebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  if (QF::FBO* target =
          project->GetOctree()->RenderSlice(glm::inverse(slice), glm::mat4(1.0f), false)) {
    target->BindRead();
    m_patchBuffer->BindDraw();
    glBlitFramebuffer(0, 0, kCutPatchPixels, kCutPatchPixels, 0, 0, kCutPatchPixels,
                      kCutPatchPixels, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
  slices->SetTexture(m_patchBuffer->GetColorTexture());
  slices->CommitSlices();
}
