/*
 * Keeps one clock, `m_time`, and makes the tracks, the projects' movie frames and the rotation
 * handle follow it. `Update` moves the clock while a sequence plays, `SetTime` and the jump and
 * move operations set it directly, and all of them end by loading the matching project frame.
 * Edits address a key frame through the span that holds the current time, so the clock also serves
 * as the selection. `SetIsCapturing` brackets a video capture: starting puts render settings aside
 * in per-project slots, stopping brings them back. The remaining code places the camera and the
 * world, by different rules for the monitor, the headset and a connected session.
 */
#include "keyframes/keyframemanager.h"

#include <algorithm>
#include <cmath>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/gl/glloader.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcameraaim.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"

// In milliseconds, so ten seconds. It is the starting length of the time line and the lower limit
// `UpdateTotalTime` keeps to.
int32_t KeyFrameManager::s_defaultTotalTime = 10000;

namespace {

// Looks the slider up in the render that is current at the call. The result is null without
// schemes, without a current render or when that render offers no such slider, so callers test it.
RenderSlider<float>* KeyFramePerformanceSlider(VoxelProject* project) {
  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  return render ? render->GetFloatSlider("Performance") : nullptr;
}

// Index into `m_savedPerformance` and `m_savedFoveation`. Separate slots keep the attached
// project's saved values from overwriting the main one's.
int KeyFrameSlot(const VoxelProject* project) {
  return project->GetIsAttached() ? 1 : 0;
}

// The rotation that turns unit vector `a` into unit vector `b`; exactly opposite vectors turn
// by pi about x (the cross product gives no axis there).
glm::mat4 KeyFrameTurn(const glm::vec3& a, const glm::vec3& b) {
  // Both inputs must have length 1, as the angle is taken straight from their dot product.
  if (a == b) return glm::mat4(1.0f);
  const glm::vec3 axis = glm::cross(a, b);
  // Rounding can push the dot product of two unit vectors slightly past 1, where `acos` would give
  // NaN; the clamp prevents it.
  const float angle = std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
  // An axis this short cannot be normalised. The vectors are then nearly parallel or nearly
  // opposite, and the angle, close to 0 or close to pi, tells which.
  if (glm::length(axis) <= 1e-7f)
    return angle > 1.0f ? glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(1, 0, 0))
                        : glm::mat4(1.0f);
  // For a = (0, 0, 1) and b = (1, 0, 0) the axis is (0, 1, 0) and the angle pi / 2: a quarter turn
  // about y that carries z onto x.
  return glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis));
}

glm::vec3 KeyFrameField3(const StateSync::WorldState& state, uint32_t offset) {
  const auto a = state.GetField<std::array<float, 3>>(offset);
  return glm::vec3(a[0], a[1], a[2]);
}

}  // namespace

KeyFrameManager::KeyFrameManager(Core* core)
    : m_core(core),
      m_introTrack(std::make_shared<CameraValueTrack>(core)),
      m_userTrack(std::make_shared<WorldStateTrack>(core)),
      m_totalTime(s_defaultTotalTime) {
  // The order fixes the public indices: 0 is the intro, 1 the user track. Loops that start at 1
  // rely on this to leave the intro out. The typed members share ownership of the same two
  // objects.
  m_tracks = {m_introTrack, m_userTrack};
  m_rotationHandle = std::make_shared<InteractivePointObject>();
  m_rotationHandle->m_enabled = false;
  if (core && core->GetObjectScene()) core->GetObjectScene()->Add(m_rotationHandle, "Default");
}

void KeyFrameManager::SetShowRotationHandle(bool show) {
  m_showRotationHandle = show;
  m_rotationHandle->m_enabled = show;
}

// Works as a small state machine over successive updates: while grabbed it only remembers the
// grab, the first update after the release publishes the result, and in all other updates the
// handle is placed from the shared state.
void KeyFrameManager::UpdateRotationHandle(BaseProject* project) {
  ITransformation* transformation = project->GetTransformation();
  if (!transformation) return;
  if (m_showRotationHandle && !m_isCapturing && !m_shouldStartCapture) DrawRotationHandle(project);
  if (m_rotationHandle->m_grabbed) {
    m_rotationHandleWasHeld = true;
    return;
  }
  const glm::mat4 model = transformation->GetTransform();
  // True for one update after a release. The flag is cleared first, so one grab yields one key
  // frame.
  if (m_rotationHandleWasHeld) {
    m_rotationHandleWasHeld = false;
    if (MultiplayerClient* client = m_core->GetMultiplayerClient()) {
      // The pivot is sent in project coordinates, so it stays at the same spot of the project when
      // the project is moved or scaled.
      client->UpdateRotationPoint(transformation->WorldToModel(m_rotationHandle->GetPosition()));
      client->UpdateRotationDirection(GetRotationDirection());
    }
    // Recorded after the client has been given the new pivot and axis, since this track captures
    // the live world state. The return that follows leaves the handle where the hand put it for
    // this update.
    m_userTrack->AddKeyFrame(m_time, 0, false);
    return;
  }
  const StateSync::WorldState* state = m_core->GetWorldState();
  if (!state) return;
  const glm::vec3 position =
      transformation->ModelToWorld(KeyFrameField3(*state, StateSync::RecordOffset::RotationPoint));
  // The fourth component 0 makes this a direction: the model's translation does not touch it, but
  // its scale does, hence the normalisation below.
  glm::vec3 d(model *
              glm::vec4(KeyFrameField3(*state, StateSync::RecordOffset::RotationDirection), 0.0f));
  // A stored direction of no length falls back to z, because normalising it would give NaN and
  // `KeyFrameTurn` needs a unit vector.
  d = glm::length(d) > 0.0f ? glm::normalize(d) : glm::vec3(0.0f, 0.0f, 1.0f);
  // The turn applies first, about the handle's own origin, and the translation then carries the
  // turned handle to the pivot.
  m_rotationHandle->SetTransform(glm::translate(glm::mat4(1.0f), position) *
                                 KeyFrameTurn(glm::vec3(0.0f, 0.0f, 1.0f), d));
}

void KeyFrameManager::DrawRotationHandle(BaseProject* project) {
  GeometryRenderer* renderer = project->GetGrFront();
  ITransformation* transformation = project->GetTransformation();
  if (!renderer) return;
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
  const glm::ivec3 c(int(accent.r * 255.0f), int(accent.g * 255.0f), int(accent.b * 255.0f));
  const glm::vec3 p = m_rotationHandle->GetPosition();
  // The third column of the rotation is where the handle's z axis points in the world.
  glm::vec3 a(m_rotationHandle->GetRotation()[2]);
  if (std::isnan(a.x))
    a = glm::normalize(glm::vec3(transformation->GetTransform() * glm::vec4(0, 0, -1, 0)));
  // Offsets along the axis are measured in world units and converted here for the project's
  // renderer, so the handle keeps its world size whatever the project's scale.
  const auto at = [transformation](const glm::vec3& world) {
    return transformation->WorldToModel(world);
  };
  // A larger orange point under the accent-coloured one marks the handle as held.
  if (m_rotationHandle->m_grabbed) {
    renderer->AddVertex(at(p), 0.007f, 255, 175, 0, 255);
    renderer->EndPoints();
  }
  renderer->AddVertex(at(p), 0.005f, c.r, c.g, c.b, 255);
  renderer->EndPoints();
  // The shaft runs 0.05 along the axis. The cylinder after it starts at 0.04 and narrows from
  // 0.007 to almost nothing at 0.055, which makes the arrow's head.
  renderer->AddVertex(at(p), 0.002f, c.r, c.g, c.b, 255);
  renderer->AddVertex(at(p + 0.05f * a), 0.002f, c.r, c.g, c.b, 255);
  renderer->EndLines();
  renderer->AddVertex(at(p + 0.04f * a), 0.007f, c.r, c.g, c.b, 255);
  renderer->AddVertex(at(p + 0.055f * a), 0.0001f, c.r, c.g, c.b, 255);
  renderer->EndCylinders();
  // The label is drawn once the GL side can render it.
  if (!m_pivotLabelTexture && QF::GL::IsLoaded() && m_core->GetLabelTextureFactory()) {
    TextEngine& text = TextEngine::GetInstance();
    const int style = text.GetFontStyleIndex("Large");
    m_pivotLabelSize = text.MeasureString("Pivot Point", glm::ivec4(255), style);
    m_pivotLabelTexture = m_core->GetLabelTextureFactory()->GetLabelTexture(
        "Pivot Point", glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style,
        m_pivotLabelSize, true);
  }
  // The label sits on the side of the pivot away from the arrow, so the two do not overlap.
  if (m_pivotLabelTexture) {
    renderer->SetBillboardTexture(m_pivotLabelTexture,
                                  glm::ivec4(m_pivotLabelSize, m_pivotLabelSize / 2));
    renderer->AddVertex(at(p - 0.025f * a), 0.00025f, 255, 255, 255, 255);
    renderer->EndBillboards();
  }
}

std::shared_ptr<ITrack> KeyFrameManager::GetKeyFrameTrack(int track) const {
  if (track < 0 || track >= int(m_tracks.size())) return nullptr;
  return m_tracks[size_t(track)];
}

int KeyFrameManager::GetEndTime() const {
  // A stored hold may be negative and put the track's end below 0; the result never goes below it.
  int end = std::max(0, m_userTrack->GetEndTime());
  if (m_playIntroSequence) end = std::max(end, m_introTrack->GetEndTime());
  return end;
}

void KeyFrameManager::Update(float seconds) {
  // The tool's request lasts for one update. It is taken and cleared before the early return, so a
  // request made while key frames are inactive does not linger.
  const bool held = m_previewHeld;
  m_previewHeld = false;
  m_previewShown = false;
  if (!m_areKeyFramesActive) return;
  // The intro takes precedence when both sequences are on. The value is applied before the clock
  // advances, so the first update shows the starting time itself.
  if (m_playIntroSequence || m_playKeyFrameSequence) {
    (m_playIntroSequence ? static_cast<ITrack*>(m_introTrack.get()) : m_userTrack.get())
        ->Apply(m_time);
    // Carries the fraction over so that playback does not drift. Two frames of 16.7 ms advance the
    // clock by 16 (0.7 left), then by 17 (17.4 in total, 0.4 left).
    const float x = seconds * 1000.0f + m_timeRemainder;
    m_time += int(x);
    m_timeRemainder = x - float(int(x));
    const VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    if (selector && selector->ShouldUseVirtualDisplay() && !m_playIntroSequence)
      DrawTrackPreviews();
    bool ended;
    if (m_playIntroSequence) {
      // Strictly greater, so a clock that lands exactly on the end is still applied once in the
      // next update before the loop restarts.
      ended = m_time > m_introTrack->GetEndTime();
    } else {
      ended = true;
      for (size_t i = 1; i < m_tracks.size(); ++i)
        ended = ended && m_time > m_tracks[i]->GetEndTime();
    }
    if (ended) m_time = 0;
    UpdateProjectFrames();
  } else if (!m_isCapturing && !m_shouldStartCapture) {
    // In the headset the preview is the key-frame tool's: it stays with the tool in the hand.
    const VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
    // Without a virtual display the preview shows regardless of the tool; with one, only if the
    // tool asked since the previous update.
    m_previewShown = held || !(selector && selector->ShouldUseVirtualDisplay());
    m_userTrack->DrawPreview(m_time, m_previewShown);
  }
  // Reached both playing and paused, so a release of the handle is handled in either case.
  if (BaseProject* project = m_core ? m_core->GetProject() : nullptr) UpdateRotationHandle(project);
}

void KeyFrameManager::DrawTrackPreviews() {
  for (size_t i = 1; i < m_tracks.size(); ++i) m_tracks[i]->DrawPreview(m_time);
}

// Moves the clock even while key frames are inactive, and leaves the carried fraction of a
// millisecond as it was.
void KeyFrameManager::SetTime(int milliseconds, bool apply) {
  if (milliseconds < 0) return;
  m_lastTime = m_time;
  m_time = milliseconds;
  UpdateTotalTime();
  if (apply) {
    if (m_playIntroSequence)
      m_introTrack->Apply(milliseconds);
    else
      m_userTrack->Apply(milliseconds);
  }
  UpdateProjectFrames();
}

void KeyFrameManager::UpdateTotalTime() {
  // The margin is 5 % of the previous total, so repeated calls can lengthen the line a little
  // before it settles. With a total of 10000 and the time at 9800 the first call gives 10300, the
  // next 10315, and then it stays.
  const int margin = int(float(m_totalTime) * 0.05f);
  int total = std::max(s_defaultTotalTime, m_time + margin);
  for (size_t i = 1; i < m_tracks.size(); ++i)
    total = std::max(total, m_tracks[i]->GetEndTime() + margin);
  m_totalTime = total;
}

void KeyFrameManager::UpdateProjectFrames() {
  if (!m_core) return;
  const float s = float(m_time) * 0.001f;
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  VoxelProject* attached = m_core->GetAttachedProject();
  // A project on its own loops over its own frames: at 10 Hz and 2500 ms the index is 25, which
  // with 20 frames loads frame 5. The count is tested first because a remainder by 0 is undefined.
  if (main && !attached) {
    const int frame = int(main->GetFrameHzValue() * s);
    const int count = main->GetFrameCount();
    if (frame >= 0 && count > 0) main->LoadFrame(frame % count, true);
    return;
  }
  if (!main || !attached) return;
  // With two projects both indices wrap at the larger frame count, while each project keeps its
  // own frame rate.
  const int n = std::max(main->GetFrameCount(), attached->GetFrameCount());
  if (n <= 0) return;
  const int frameMain = int(main->GetFrameHzValue() * s);
  const int frameAttached = int(attached->GetFrameHzValue() * s);
  if (frameMain >= 0) main->LoadFrame(frameMain % n, true);
  if (frameAttached >= 0) attached->LoadFrame(frameAttached % n, true);
}

void KeyFrameManager::JumpTimeToKeyFrame(int track, bool forward) {
  const std::shared_ptr<ITrack> t = GetKeyFrameTrack(track);
  if (!t) return;
  const std::map<int, int> times = t->GetKeyFrameTimes();
  if (times.empty()) return;
  int target;
  // With key frames at 0, 1000 and 3000 and the time at 1000, forward goes to 3000 and back goes
  // to 0. Forward from 3000 wraps to 0, back from 0 wraps to 3000. From 1200, back stops at 1000
  // first, even if 1200 lies within that key frame's hold.
  if (forward) {
    const auto next = times.upper_bound(m_time);
    target = next == times.end() ? times.begin()->first : next->first;
  } else {
    const auto next = times.lower_bound(m_time);
    target = next == times.begin() ? times.rbegin()->first : std::prev(next)->first;
  }
  SetTime(target, true);
}

void KeyFrameManager::SetTimeAndMoveKeyFrame(int track, int time) {
  const std::shared_ptr<ITrack> t = GetKeyFrameTrack(track);
  if (!t) return;
  // With nothing under the time this is (-1, -1), and the method relies on `MoveKeyFrame` to
  // refuse it.
  const std::pair<int, int> span = t->GetKeyFrameSpan(m_time);
  // The shift is measured from the cursor, not from the key frame's start. With the cursor at 1200
  // in a key frame that starts at 1000, a move to 1700 puts the start at 1500.
  const int d = time - m_time;
  if (!t->MoveKeyFrame(span.first, span.first + d, span.second)) return;
  if (time >= 0) {
    m_lastTime = m_time;
    m_time = time;
    UpdateTotalTime();
    UpdateProjectFrames();
  }
  const int moved = span.first + d;
  // Read after the first move, so the map already has the moved key frame at its new time, which
  // marks where the loops stop or begin.
  const std::map<int, int> times = t->GetKeyFrameTimes();
  // Later key frames move last one first, since none may pass a neighbour. With key frames at 2000
  // and 2300 and a shift of 500, moving 2000 first would be refused; moving 2300 to 2800 makes
  // room for it.
  if (d > 0) {
    for (auto it = times.rbegin(); it != times.rend() && it->first != moved; ++it)
      t->MoveKeyFrame(it->first, it->first + d, it->second);
  } else if (d < 0) {
    // Towards earlier times the order is reversed: the nearest follower goes first, into the gap
    // just opened.
    for (auto it = times.upper_bound(moved); it != times.end(); ++it)
      t->MoveKeyFrame(it->first, it->first + d, it->second);
  }
}

std::pair<int, int> KeyFrameManager::GetKeyFrameTime(int track) const {
  const std::shared_ptr<ITrack> t = GetKeyFrameTrack(track);
  return t ? t->GetKeyFrameSpan(m_time) : std::pair<int, int>(-1, -1);
}

void KeyFrameManager::DeleteCurrentKeyFrame(int track) {
  if (const std::shared_ptr<ITrack> t = GetKeyFrameTrack(track)) t->DeleteKeyFrame(m_time);
}

void KeyFrameManager::DeleteAllKeyFrames() {
  for (size_t i = 1; i < m_tracks.size(); ++i) m_tracks[i]->DeleteAllKeyFrames();
  BaseProject* project = m_core ? m_core->GetProject() : nullptr;
  if (project && project->GetROIManager()) project->GetROIManager()->ResetROI();
  m_lastTime = m_time;
  m_time = 0;
  // Comes after the tracks are emptied and the time is 0, so neither holds the total up.
  UpdateTotalTime();
  if (m_playIntroSequence)
    m_introTrack->Apply(0);
  else
    for (size_t i = 1; i < m_tracks.size(); ++i) m_tracks[i]->Apply(0);
  UpdateProjectFrames();
}

void KeyFrameManager::ResetUserKeyFrames() {
  // The closing project's stored key frames stay: the track lets go of its database first,
  // so that emptying it deletes no record (it is read again when the project opens).
  m_db = ProjectIO::DBAccessor();
  m_userTrack->InjectDB(ProjectIO::DBAccessor());
  m_userTrack->DeleteAllKeyFrames();
  m_totalTime = s_defaultTotalTime;
  m_playKeyFrameSequence = false;
  m_time = 0;
  m_areMenusDirty = {true, true};
}

void KeyFrameManager::InjectDB(ProjectIO::DBAccessor db) {
  // Copied here before the argument is moved into the track.
  m_db = db;
  ++m_injections;
  m_userTrack->InjectDB(std::move(db));
}

void KeyFrameManager::SetPlayIntroSequence(bool play) {
  m_playIntroSequence = play;
  if (!play) m_time = 0;
}

void KeyFrameManager::SetPlayKeyFrameSequence(bool play) {
  m_playKeyFrameSequence = play;
  if (play)
    m_areKeyFramesActive = true;
  else
    m_time -= m_time % 100;
}

void KeyFrameManager::SetAreMenusDirty(bool first, bool second) {
  m_areMenusDirty = {first, second};
  if (first || second) UpdateTotalTime();
}

glm::vec3 KeyFrameManager::GetRotationDirection() const {
  BaseProject* project = m_core ? m_core->GetProject() : nullptr;
  if (!project || !project->GetTransformation()) return glm::vec3(0.0f);
  const glm::vec3 a(m_rotationHandle->GetRotation()[2]);
  // The inverse transform brings the axis into project coordinates; its scale is then removed by
  // normalising, and a zero axis is returned as it is.
  const glm::vec3 axis(project->GetTransformation()->GetInverseTransform() * glm::vec4(a, 0.0f));
  return glm::length(axis) > 0.0f ? glm::normalize(axis) : axis;
}

void KeyFrameManager::ResetCameraTransformation() {
  ++m_cameraResets;
  m_playIntroSequence = false;
  if (!m_core) return;
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  QF::Camera* camera = m_core->GetCamera();
  const VRSelector* selector = m_core->GetVRSelector();
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  const bool virtualDisplay = selector && selector->ShouldUseVirtualDisplay();
  if (!world || !camera) return;
  // On a monitor outside a session the fixed viewpoint is set first. It stands when
  // `AimMonitorAtProject` finds no project or no usable box, and is replaced otherwise.
  if (!virtualDisplay && !connected) {
    world->SetRotationAngle(0.0f);
    camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    world->SetPosition(glm::vec3(0.0f, -1.5f, 1.5f));
    AimMonitorAtProject();
    return;
  }
  const DroneCamera* drone = m_core->GetDroneCamera();
  if (m_isCapturing || connected || (drone && drone->GetIsDroneEnabled())) return;
  float top = 0.0f;
  BaseProject* project = m_core->GetProject();
  if (project && project->GetTransformation()) {
    ITransformation* transformation = project->GetTransformation();
    // The placement is reset before the box is measured, so `top` belongs to the placement the
    // person will see.
    transformation->Reset();
    const Box box = transformation->GetBoundingBox();
    top = transformation->ModelToWorld(box.max).y;
  }
  const float z = selector && selector->GetCurrentState() == 2 ? world->GetPosition().z : 0.0f;
  glm::vec2 n(camera->GetViewDirection());
  if (glm::length(n) > 0.0f) n = glm::normalize(n);
  // The angle between the horizontal view direction and +y. `acos` drops the sign, so the test
  // below recovers the side.
  const float theta = std::acos(std::clamp(n.y, -1.0f, 1.0f));
  // Holds when n equals (sin theta, cos theta), that is when the view leans towards +x. For n =
  // (1, 0) theta is pi / 2 and both differences are 0, so theta is added; for n = (-1, 0) the
  // first difference is 2 and it is subtracted.
  const bool counterClockwise =
      std::abs(1.0f - (n.x * std::sin(theta) + n.y * std::cos(theta))) < 0.0001f &&
      std::abs(n.y * std::sin(theta) - n.x * std::cos(theta)) < 0.0001f;
  world->SetRotationAngle(world->GetRotationAngle() + (counterClockwise ? theta : -theta));
  world->SetPosition(glm::vec3(0.0f, 0.0f, z));
  // Read only after the new angle and the zeroed position are set, so it is the head's own offset
  // under that angle. Subtracting it centres the head in x and leaves it 0.5 beyond `top` on the
  // negative y side.
  const glm::vec3 h = world->GetHeadWorldPosition();
  world->SetPosition(glm::vec3(-h.x, -h.y - (top + 0.5f), z));
}

void KeyFrameManager::StandInSession(bool headset) {
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
  if (!world || !client || client->GetState() != MultiplayerClient::State::Connected ||
      m_isCapturing)
    return;
  // The person stays where the others see them (the place and the heading), but a headset's
  // tracked head is at its own height over the tracking floor, which the monitor's offset (its
  // eye, 1.5 m up) lifted above the ceiling: the ceiling's tiles, an endless floor under a
  // black sky, were all that person saw. Back at the monitor the eye goes from the floor to
  // its height again.
  const glm::vec3 at = world->GetPosition();
  // The exact comparison with 0 matches the height the headset case writes, so a monitor eye that
  // already has another height is not moved.
  if (headset)
    world->SetPosition(glm::vec3(at.x, at.y, 0.0f));
  else if (at.z == 0.0f)
    world->SetPosition(glm::vec3(at.x, at.y, 1.5f));
}

void KeyFrameManager::AimMonitorAtProject() {
  BaseProject* project = m_core->GetProject();
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (!placement) return;
  const Box box = placement->GetBoundingBox();
  // Written as negated comparisons so that NaN bounds are turned away together with empty and flat
  // boxes.
  if (!(box.max.x > box.min.x) || !(box.max.y > box.min.y) || !(box.max.z > box.min.z)) return;
  // The field of view of the monitor's eye as last drawn (a square one before any frame).
  QF::Camera* camera = m_core->GetCamera();
  const glm::mat4& projection = camera->GetProjectionMatrix();
  // A nonzero [2][3] marks a perspective matrix. There [1][1] is 1 / tan of half the vertical
  // field of view: 2 with [0][0] = 1.25 gives a tangent of 0.5 and an aspect of 1.6.
  const bool drawn = projection[1][1] > 0.0f && projection[0][0] > 0.0f && projection[2][3] != 0.0f;
  const float tanHalfHeight = drawn ? 1.0f / projection[1][1] : 1.0f;
  const float aspect = drawn ? projection[1][1] / projection[0][0] : 1.0f;
  // A placed volume fills the monitor as its picture (`orvanta render`) shows it, seen along
  // its thinnest side: the fixed viewpoint shows a thin slab edge-on and a deep stack small.
  const QF::CameraAim aim = QF::AimAtBox('a', placement->GetCorrectedTransform(), box.min, box.max,
                                         tanHalfHeight, aspect, 0.0f);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  camera->SetViewDirection(aim.target - aim.eye);
  // The eye sits at an offset from the world position, so that offset is taken off the goal: for a
  // goal of (0, -3, 2) and an offset of (0, 0, 1.5) the position becomes (0, -3, 0.5).
  world->SetPosition(aim.eye - (world->GetEyeWorldPosition() - world->GetPosition()));
  camera->SetPosition(aim.eye);
}

void KeyFrameManager::SetIsCapturing(bool capturing) {
  m_isCapturing = capturing;
  VoxelProject* main = m_core ? m_core->GetCurrentProject() : nullptr;
  VoxelProject* attached = m_core ? m_core->GetAttachedProject() : nullptr;
  const bool highQuality = ConfigManager::GetBoolVariable("useHighDataQuality");
  std::vector<VoxelProject*> projects;
  if (main) projects.push_back(main);
  // The same project must not be listed twice: a second save would record the already raised
  // setting as the one to restore.
  if (attached && attached != main) projects.push_back(attached);
  // Restoring does not look at the quality setting, so a capture begun in high quality is undone
  // even if the setting changed meanwhile.
  if (!capturing) {
    m_time -= m_time % 100;
    for (VoxelProject* project : projects) {
      project->GetOctree()->SetForceHighRes(false);
      RecoverStrideAndFoveation(project);
    }
  } else if (highQuality && main) {
    if (m_core->GetMenuStateMachine()) m_core->GetMenuStateMachine()->SetAreMenusOpen(false);
    for (VoxelProject* project : projects) {
      project->GetOctree()->SetForceHighRes(true);
      // Must come before the distortion is switched off below, or the saved foveation flag would
      // be the switched-off one.
      SaveStrideAndFoveation(project);
      if (const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
        dvr->SetVoxelDistortion(false);
    }
  }
  if (highQuality && m_core && m_core->GetVRSelector()) m_core->GetVRSelector()->TrySetState(0);
}

void KeyFrameManager::SaveStrideAndFoveation(VoxelProject* project) {
  if (!project) return;
  ++m_strideSaves;
  const int slot = KeyFrameSlot(project);
  // Without a slider the slot keeps its -1, which tells `RecoverStrideAndFoveation` that there is
  // nothing to bring back.
  if (RenderSlider<float>* performance = KeyFramePerformanceSlider(project)) {
    m_savedPerformance[slot] = performance->value;
    performance->value = performance->max;
  }
  if (const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
    m_savedFoveation[slot] = dvr->GetIsFoveatedEnabled();
}

void KeyFrameManager::RecoverStrideAndFoveation(VoxelProject* project) {
  if (!project) return;
  const int slot = KeyFrameSlot(project);
  RenderSlider<float>* performance = KeyFramePerformanceSlider(project);
  // The value -1 means nothing is saved. The slot returns to it once used, so a second recovery
  // does not overwrite a setting changed since. If no slider is found now, the saved value waits
  // for a later call.
  if (m_savedPerformance[slot] != -1.0f && performance) {
    performance->value = m_savedPerformance[slot];
    m_savedPerformance[slot] = -1.0f;
  }
  // Also when nothing was saved, which switches foveation off.
  if (const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
    dvr->SetVoxelDistortion(m_savedFoveation[slot]);
}
