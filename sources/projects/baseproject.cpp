#include "projects/baseproject.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/headslabmanager/headslabmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshreviewpointmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "projects/cutplanemanager.h"
#include "projects/itransformation.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "roommanager/roommanager.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"

namespace {
// Project renderers hold the project's clip planes.
constexpr int kProjectClipPlanes = 10;
// The box's alpha falls by this much per millisecond: 255 to 0 in 5 s.
constexpr float kFadePerMillisecond = 0.051f;

bool MirrorMode(Core* core) {
  StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
  return world && world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled);
}
}  // namespace

IProjectView* ProjectViewOf(BaseProject* project) {
  return project;
}

BaseProject::BaseProject(Core* core, bool attached)
    : m_core(core),
      m_pointTraceManager(std::make_shared<PointTraceManager>()),
      m_swcManager(std::make_shared<SWCManager>()),
      m_pdbManager(std::make_shared<PDBManager>(core)),
      m_countingPointManager(std::make_shared<CountingPointManager>()),
      m_meshReviewPointManager(std::make_shared<MeshReviewPointManager>(1)),
      m_countProofreader(std::make_shared<CountProofreader>()),
      m_cutPlaneManager(std::make_shared<CutPlaneManager>(core)),
      m_roiManager(std::make_shared<ROIManager>(core, attached)),
      m_rayCaster(std::make_shared<RayCaster>(core)),
      m_measuringToolManager(std::make_shared<MeasuringToolManager>()),
      m_decoratorToolManager(std::make_shared<DecoratorToolManager>()),
      m_meshManager(std::make_shared<MeshManager>()),
      m_headSlabManager(std::make_shared<HeadSlabManager>(false, false)),
      m_dvidGrabber(DVIDGrabber::Create()),
      m_onionTrackingManager(std::make_shared<OnionTrackingManager>()),
      m_labelManager(std::make_shared<LabelManager>(core)),
      m_drawingManager(std::make_shared<DrawingManager>(core)),
      m_voiceRule(std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Sequence, false)),
      m_grA(std::make_shared<GeometryRenderer>(kProjectClipPlanes)),
      m_grB(std::make_shared<GeometryRenderer>(kProjectClipPlanes)),
      m_grBack(m_grA),
      m_grFront(m_grB),
      m_grMarkers(std::make_shared<GeometryRenderer>(kProjectClipPlanes)),
      m_geometryReady(std::make_shared<std::atomic<bool>>(true)),
      m_isAttached(attached),
      m_geometryLock(std::make_shared<std::mutex>()),
      m_closing(std::make_shared<bool>(false)) {
  m_countingPointManager->InjectCore(core);
  m_measuringToolManager->SetCore(core);
  m_decoratorToolManager->InjectCore(core);
  m_meshManager->SetCore(core);
  m_onionTrackingManager->SetCore(core);

  for (int k = 0; k < 8; ++k)
    m_unitCube[k] = glm::vec3(2 * (k % 2) - 1, 2 * ((k / 2) % 2) - 1, 2 * (k / 4) - 1);
  // 60 degrees vertically at aspect 1.777 (as stored, not 16/9), 0.15 to 100.
  glm::mat4 projection(0.0f);
  projection[0][0] = 0.974705f;
  projection[1][1] = 1.7320508f;
  projection[2][2] = -1.0030046f;
  projection[2][3] = -1.0f;
  projection[3][2] = -0.30045068f;
  m_inverseProjection = glm::inverse(projection);

  if (!core) return;
  if (VoiceCmd::VoiceCommandManager* voice = core->GetVoiceCommandManager()) {
    voice->GetGrammarRuleRegistry()->AddRule(2, m_voiceRule);
    UpdateVCmdGrammarRule();
  }
  if (QF::EventManager* events = core->GetEventManager()) {
    events->Subscribe<VoiceCmd::VoiceCommandEvent>(this, kVoiceGroups);
    // The counting colours are shown and hidden by voice too.
    events->Subscribe<VoiceCmd::VoiceCommandEvent>(m_countingPointManager.get(), kVoiceGroups);
  }
  m_grA->LoadShaders();
  m_grB->LoadShaders();
  m_grMarkers->LoadShaders();
}

BaseProject::~BaseProject() {
  if (m_core)
    if (KeyFrameManager* keys = m_core->GetKeyFrameManager()) keys->ResetUserKeyFrames();
  LockGeometryForDestruction();
  *m_closing = true;
  m_destructionLock.unlock();
}

void BaseProject::LockGeometryForDestruction() {
  if (!m_destructionLock.owns_lock())
    m_destructionLock = std::unique_lock<std::mutex>(*m_geometryLock);
}

void BaseProject::ReleaseManagersForDestruction() {
  m_roiManager.reset();
  if (m_meshManager) m_meshManager->SetMenuRefreshFlags(0x0101);
  m_meshManager.reset();
}

// ---- Per frame ----------------------------------------------------------------------------------

void BaseProject::Update(float seconds) {
  m_fadeTimer += int32_t(seconds * 1000.0f);
  m_dvidGrabber->Update(seconds);
  m_meshManager->Update();

  if (m_transformation) {
    static const glm::vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
      if (!m_rotate[axis]) continue;
      glm::mat4 m = m_transformation->GetTransform();
      const glm::vec3 t(m[3]);
      m[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      m_transformation->SetWorldTransform(
          glm::translate(glm::mat4(1.0f), t) *
          glm::rotate(glm::mat4(1.0f), -0.5f * seconds, kAxes[axis]) * m);
      m_isTransformationDirty = true;
    }
  }

  UpdateGeometryBuffers(seconds);
  DrawBoundingBox();

  GeometryRenderer* front = m_grFront.get();
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
  m_roiManager->Update(front, this);
  m_pointTraceManager->Update(front, this);
  m_grMarkers->Clear(false);
  m_countingPointManager->Update(seconds, m_grMarkers.get(), room, this);
  if (m_countingPointManager->GetState() == 1)
    m_countProofreader->Update(seconds, front, room, this);
  m_meshReviewPointManager->Update(front, room, this);
  m_measuringToolManager->Update(front, this, labels, m_grMarkers.get());
  m_decoratorToolManager->Update(front, this, seconds);
  m_onionTrackingManager->Update(this, front, labels);
  // Labels are read over the volume, as the counted points are: their pass follows the
  // volume's, which would otherwise cover a label placed in it.
  m_labelManager->Update(this, m_grMarkers.get(), labels);
  m_rayCaster->Update(seconds);
  m_drawingManager->Update(seconds);
  m_pdbManager->UpdateSynchronous(front, this);

  if (m_transformation && m_core && m_core->GetWorldState()) {
    // A change of mirror mode re-fits the placement, which peers must hear of.
    const glm::mat4 before = m_transformation->GetTransform();
    m_transformation->SetCentredAtOrigin(MirrorMode(m_core));
    if (m_transformation->GetTransform() != before) m_isTransformationDirty = true;
  }
  RenderFrustum();
}

void BaseProject::UpdateGeometryBuffers(float seconds) {
  if (m_geometryReady->load(std::memory_order_acquire)) {
    m_geometryReady->store(false, std::memory_order_relaxed);
    if (m_grFront != m_grA) {
      m_grFront = m_grA;
      m_grBack = m_grB;
    } else {
      m_grFront = m_grB;
      m_grBack = m_grA;
    }
    auto job = [project = this, back = m_grBack, swc = m_swcManager, pdb = m_pdbManager,
                ready = m_geometryReady, lock = m_geometryLock, closing = m_closing, seconds] {
      (void)seconds;
      std::lock_guard<std::mutex> guard(*lock);
      if (!*closing) {
        back->Clear(false);
        swc->Update(back.get(), project);
        pdb->Update(back.get(), project);
      }
      ready->store(true, std::memory_order_release);
    };
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(std::move(job)));
    UpdateAlpha(m_geometryAlpha);
  } else {
    // Only what persists survives: the per-frame geometry is written anew.
    m_grFront->Clear(true);
  }
}

void BaseProject::UpdateAlpha(float alpha) {
  m_grA->SetAlpha(alpha * alpha);
  m_grB->SetAlpha(alpha * alpha);
  m_grMarkers->SetAlpha(alpha * alpha);
}

void BaseProject::DrawBoundingBox() {
  if (!m_boundingBoxShown || !ConfigManager::GetBoolVariable("showBoundingBox")) return;
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (keys && keys->GetIsCapturing()) return;
  if (m_boundingBoxFading) {
    const float v = 255.0f - float(m_fadeTimer) * kFadePerMillisecond;
    m_boundingBoxColor.a = int(v);
    if (v < 0.0f) {
      // Drawn this one last time, transparent, then hidden.
      m_boundingBoxColor.a = 0;
      m_boundingBoxShown = false;
      m_boundingBoxFading = false;
    }
  }
  if (m_transformation) m_transformation->DrawBoundingBox(m_grFront.get(), m_boundingBoxColor);
}

// ---- Bounding box and frustum -------------------------------------------------------------------

void BaseProject::FadeBoundingBox() {
  m_boundingBoxShown = true;
  m_boundingBoxFading = true;
  m_fadeTimer = 0;
}

void BaseProject::StopFadingBoundingBox() {
  m_boundingBoxShown = false;
  m_boundingBoxFading = false;
}

void BaseProject::SetBoundingBoxEnabled(bool on, const glm::ivec4& colour) {
  if (m_boundingBoxFading) {
    if (!on) return;
    m_boundingBoxFading = false;
  }
  m_boundingBoxShown = on;
  m_boundingBoxColor = colour;
}

void BaseProject::SetFrustum(const glm::vec3& origin, const glm::mat4& orientation) {
  m_frustumOrigin = origin;
  m_frustumOrientation = orientation;
  m_frustumShown = true;
}

void BaseProject::RenderFrustum() {
  if (!m_frustumShown) return;
  glm::vec4 colour = GUILoader::GetInstance().GetColorVariable("AccentSolid") * 255.0f;
  colour.a = 255.0f - float(m_fadeTimer) * kFadePerMillisecond;
  if (colour.a < 0.0f) {
    colour.a = 0.0f;
    m_frustumShown = false;
  }
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  const glm::mat4 w = glm::translate(glm::mat4(1.0f), m_frustumOrigin) * m_frustumOrientation;
  glm::vec3 corners[8];
  for (int k = 0; k < 8; ++k) {
    const glm::vec4 q = m_inverseProjection * glm::vec4(m_unitCube[k], 1.0f);
    corners[k] = glm::vec3(w * glm::vec4(glm::vec3(q) / q.w, 1.0f));
  }
  const glm::ivec4 c(colour);
  auto add = [&](int k) { renderer->AddVertex(corners[k], 0.001f, c.r, c.g, c.b, c.a); };
  for (int k : {0, 1, 3, 2, 0}) add(k);
  renderer->EndLines();
  for (auto [a, b] : {std::pair{0, 4}, {1, 5}, {3, 7}, {2, 6}}) {
    add(a);
    add(b);
    renderer->EndLines();
  }
}

void BaseProject::ToggleRoom() {
  if (RoomManager* room = m_core ? m_core->GetRoom() : nullptr)
    room->SetRoomVisibleState(!room->GetRoomVisibilityState());
}

// ---- Placement ----------------------------------------------------------------------------------

void BaseProject::SetProjectDefaultPosition(const glm::vec3& position) {
  m_defaultPosition = position;
  m_defaultPoseSet = true;
}

void BaseProject::SetProjectDefaultRotation(const glm::quat& rotation) {
  m_defaultRotation = rotation;
  m_defaultPoseSet = true;
}

void BaseProject::SetProjectDefaultScale(const glm::vec3& scale) {
  m_defaultScale = scale;
  m_defaultPoseSet = true;
}

void BaseProject::ResetPositionInRoom() {
  if (!m_transformation) return;
  if (m_defaultPoseSet) {
    m_transformation->SetWorldPosition(m_defaultPosition);
    m_transformation->SetWorldRotation(glm::mat4_cast(m_defaultRotation));
    m_transformation->SetScale(m_defaultScale.x);
  } else {
    m_transformation->Reset();
    // The second data set stands beside the first.
    if (m_isAttached)
      m_transformation->SetWorldPosition(m_transformation->GetWorldPosition() +
                                         glm::vec3(1.42f, 0.0f, 0.0f));
  }
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  if (MirrorMode(m_core) && room)
    room->MoveTransformToFrontOfChair(m_transformation.get());
  else
    m_transformation->SetParentMatrix(glm::mat4(1.0f));
  m_isTransformationDirty = true;
}

// ---- Voice
// ----------------------------------------------------------------------------------------

void BaseProject::UpdateVCmdGrammarRule() {
  m_voiceRule->ClearChildren();
  auto words = std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Alternatives, true);
  words->AddWord("annotation").AddWord("room");
  m_voiceRule->AddChild(words);
  VoiceCmd::VoiceCommandManager* voice = m_core ? m_core->GetVoiceCommandManager() : nullptr;
  if (!voice) return;
  voice->SetStateGrammarRule(2);
  voice->SetStateRegex(kVoiceCommandId, m_voiceRule->ToRegex());
}

void BaseProject::EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) {
  if (event.m_id != kVoiceCommandId || event.m_groups.size() < 2) return;
  const std::string& word = event.m_groups[1];
  if (word == "annotation") {
    m_swcManager->SetShowSWC(!m_swcManager->GetShowSWC());
    m_countingPointManager->SetShowCount(!m_countingPointManager->GetShowCount(), {true, true});
    m_pointTraceManager->SetShowPoints(!m_pointTraceManager->GetShowPoints());
  } else if (word == "room") {
    ToggleRoom();
  }
}
