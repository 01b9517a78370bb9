/*
 * Shared plumbing for tools and their components: component type ids, controller tip positions,
 * icon loading, key frames and component order. Type ids come from one process-wide counter
 * guarded by a mutex, so a type keeps the id it first receives. Scene set-up is deferred and can
 * be called repeatedly until a usable scene exists. The sorted list is a snapshot of the component
 * list and has to be rebuilt after that list, a priority or an input mode changes.
 */
#include "toolchain/tool.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core.h"
#include "keyframes/keyframemanager.h"
#include "platform/gl/glloader.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace {
int g_componentTypeCounter = kFixedComponentSlots;
std::mutex g_componentTypeMutex;
}  // namespace

int AssignComponentTypeId(std::atomic<int>& id) {
  std::lock_guard<std::mutex> lock(g_componentTypeMutex);
  // Read again under the lock: a thread that waited here may find the id already assigned, and
  // must return it rather than take a second one.
  int known = id.load(std::memory_order_relaxed);
  if (known < 0) {
    known = g_componentTypeCounter++;
    id.store(known, std::memory_order_release);
  }
  return known;
}

int GetToolSceneTypeId() {
  return ComponentTypeId<ToolScene>();
}

int GetToolMenuHandlerTypeId() {
  return ComponentTypeId<ToolMenuHandler>();
}

glm::vec3 ToolComponent::GetControllerTipPosition(ControllerPtr controller) const {
  const glm::mat4& pose = controller->GetOrientation();
  // The tip lies 0.07 along the pose's negative z axis; with an identity pose that is position +
  // (0, 0, -0.07).
  const glm::vec3 tip = controller->GetPosition() + glm::vec3(pose[3]) - 0.07f * glm::vec3(pose[2]);
  return m_tool->GetCore()->GetVRWorldTransform()->TransformPointToWorld(tip);
}

glm::vec3 ToolComponent::GetControllerTipProjectPosition(ControllerPtr controller) const {
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetCurrentProject();
  // Without a project or transformation the result is the origin, which callers cannot tell from a
  // real tip there.
  if (!project || !project->GetTransformation()) return glm::vec3(0.0f);
  return project->GetTransformation()->WorldToModel(
      GetControllerTipPosition(std::move(controller)));
}

std::shared_ptr<QF::Texture> LoadToolIcon(const std::string& name, bool sRGB) {
  QF::TextureManager& textures = QF::TextureManager::GetInstance();
  if (!QF::GL::IsLoaded() || !textures.HasTextureFile(name)) return nullptr;
  return textures.GetTexture(name, sRGB);
}

void ToolComponent::UpdateWorldStateKeyFrame() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
  if (!keyFrames || !keyFrames->GetAreKeyFramesActive()) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
  // The pair (-1, -1) means there is no time to key, so no track is touched.
  if (time == std::pair<int, int>(-1, -1)) return;
  if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1))
    track->AddKeyFrame(time.first, time.second, false);
}

void Tool::SortComponents() {
  m_sortedComponents.clear();
  for (const ComponentPtr& c : m_components) {
    if (c) m_sortedComponents.push_back(c);
  }
  // Always components come first in their original order, the rest by descending priority;
  // stability keeps ties in order, so priorities 1, 5, 5 become 5, 5, 1.
  std::stable_sort(m_sortedComponents.begin(), m_sortedComponents.end(),
                   [](const ComponentPtr& a, const ComponentPtr& b) {
                     const bool aAlways = a->GetInputMode() == ToolComponent::Always;
                     const bool bAlways = b->GetInputMode() == ToolComponent::Always;
                     if (aAlways != bAlways) return aAlways;
                     // Two Always components must compare as equal, whatever their priorities.
                     if (aAlways) return false;
                     return a->GetPriority() > b->GetPriority();
                   });
}

void Tool::InitScene() {
  if (!m_sceneInitPending) return;
  ToolScene* scene = GetScene();
  // Returning here leaves the pending flag set, so a later call tries again.
  if (!scene || scene->IsSceneless()) return;
  scene->SetMaterialFactory(m_core->GetMaterialFactory());
  scene->LoadControllerModel(m_isPrimary);
  m_sceneInitPending = false;
}

void Tool::GetTexts(std::string& icon, std::string& displayName, std::string& description) const {
  icon = m_icon;
  displayName = m_displayName;
  description = m_description;
}
