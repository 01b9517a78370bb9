/*
 * Keeps viewpoint key frames in a map from start time to poses and plays them back. Each edit
 * changes the map and then brings the database record in line, a step that does nothing until
 * InjectDB has run. Evaluate turns a time into poses, held or interpolated between neighbours;
 * DrawPreview draws markers from them, and Apply passes them to the camera, the world transform
 * and the voxel octree.
 */
#include "keyframes/cameravaluetrack.h"

#include <cmath>
#include <exception>
#include <iterator>

#include "core.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "screensaver/screensaver.h"

namespace {

constexpr const char* kCameraTrackKey = "cameraValueTrack";

// Eight floats, 32 bytes, with no tag: CameraReadPose must read them in this same order. The
// rotation goes x, y, z, w by name, whatever order glm stores a quaternion in.
void CameraWritePose(QFSerialisation::Stream& s, const KeyFramePose& pose) {
  using namespace QFSerialisation;
  WriteFloat(s, pose.position.x), WriteFloat(s, pose.position.y), WriteFloat(s, pose.position.z);
  WriteFloat(s, pose.rotation.x), WriteFloat(s, pose.rotation.y), WriteFloat(s, pose.rotation.z);
  WriteFloat(s, pose.rotation.w);
  WriteFloat(s, pose.scale);
}

void CameraReadPose(QFSerialisation::Stream& s, KeyFramePose& pose) {
  using namespace QFSerialisation;
  ReadFloat(s, pose.position.x), ReadFloat(s, pose.position.y), ReadFloat(s, pose.position.z);
  ReadFloat(s, pose.rotation.x), ReadFloat(s, pose.rotation.y), ReadFloat(s, pose.rotation.z);
  ReadFloat(s, pose.rotation.w);
  ReadFloat(s, pose.scale);
}

}  // namespace

// One entry is 4 bytes of time, two poses of 32 and 4 of hold, the 72 bytes Decode passes to
// ReadCount. A change of layout must change both functions and that number.
std::string CameraValueTrack::Encode(const std::map<int, CameraKeyFrame>& keyFrames) {
  auto* file = new QF::MemoryFileAppenable();
  QFSerialisation::Stream s{QF::FileHandle(file, {}), true, false};
  QFSerialisation::WriteInt(s, int32_t(keyFrames.size()));
  for (const auto& [time, frame] : keyFrames) {
    QFSerialisation::WriteInt(s, time);
    CameraWritePose(s, frame.pose);
    CameraWritePose(s, frame.secondPose);
    QFSerialisation::WriteInt(s, frame.hold);
  }
  return std::string(reinterpret_cast<const char*>(file->GetPointerConst()), file->GetSize());
}

std::map<int, CameraKeyFrame> CameraValueTrack::Decode(const std::string& bytes) {
  auto* view = new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size());
  QFSerialisation::Stream s{QF::FileHandle(view, {}), false, true};
  std::map<int, CameraKeyFrame> keyFrames;
  // Each entry takes at least 72 bytes: a count beyond what is left fails before the loop.
  const int32_t count = QFSerialisation::ReadCount(s, "ReadInt", __LINE__, 72);
  for (int32_t i = 0; i < count; ++i) {
    int32_t time = 0;
    CameraKeyFrame frame;
    QFSerialisation::ReadInt(s, time);
    CameraReadPose(s, frame.pose);
    CameraReadPose(s, frame.secondPose);
    QFSerialisation::ReadInt(s, frame.hold);
    keyFrames[time] = frame;  // a repeated time: the later entry wins
  }
  return keyFrames;
}

void CameraValueTrack::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_db.DeleteExperimentKey("cameraTrack");
  // Key frames added before the injection are discarded, even when the database has no record.
  m_keyFrames.clear();
  const std::string key = m_db.GetCurrentExperiment() + "::" + kCameraTrackKey;
  std::string bytes;
  if (m_db.Get(key, bytes)) {
    try {
      m_keyFrames = Decode(bytes);
    } catch (const std::exception& error) {
      PrintFunc(1, "Key frames under %s could not be read: %s", key.c_str(), error.what());
      m_keyFrames.clear();
    }
  }
  m_isDbInjected = true;
}

// The whole track is written each time, under the experiment that is current at the moment of the
// edit.
void CameraValueTrack::Store() {
  if (!m_isDbInjected || !m_db.IsOpen()) return;
  m_db.Put(m_db.GetCurrentExperiment() + "::" + kCameraTrackKey, Encode(m_keyFrames));
}

void CameraValueTrack::AddKeyFrame(int time, int hold, const glm::mat4& viewpoint) {
  CameraKeyFrame frame;
  frame.pose = KeyFrames::ViewpointPose(viewpoint);
  KeyFrames::InsertIn(m_keyFrames, time, hold, frame);
  Store();
}

bool CameraValueTrack::MoveKeyFrame(int from, int to, int hold) {
  const bool moved = KeyFrames::MoveIn(m_keyFrames, from, to, hold);
  Store();
  return moved;
}

void CameraValueTrack::DeleteAllKeyFrames() {
  m_keyFrames.clear();
  if (m_isDbInjected) m_db.DeleteExperimentKey(kCameraTrackKey);
}

// The key frame is looked up by its span, so `time` need not be its start; erasing a start that is
// not in the map does nothing.
void CameraValueTrack::DeleteKeyFrame(int time) {
  const int start = GetKeyFrameSpan(time).first;
  m_keyFrames.erase(start);
  Store();
}

CameraKeyFrame CameraValueTrack::Evaluate(int time) const {
  if (m_keyFrames.empty()) return CameraKeyFrame();
  // The first key frame that starts strictly after `time`, so a time equal to a start belongs to
  // that key frame. Beyond either end of the track the nearest key frame is returned unchanged.
  const auto next = m_keyFrames.upper_bound(time);
  if (next == m_keyFrames.end()) return std::prev(next)->second;
  if (next == m_keyFrames.begin()) return next->second;
  const auto previous = std::prev(next);
  const int64_t end = KeyFrames::SpanEnd(previous->first, previous->second.hold);
  // A gap of 100 ms or less after a hold is a cut, not a transition.
  if (end == next->first || time < end || end + 100 >= next->first) return previous->second;
  // The curve needs a neighbour on either side of the pair; at the ends of the track the pair's
  // own key frame is repeated, and CatmullRom nudges the equal values apart.
  const CameraKeyFrame& p0 =
      previous == m_keyFrames.begin() ? previous->second : std::prev(previous)->second;
  const auto after = std::next(next);
  const CameraKeyFrame& p3 = after == m_keyFrames.end() ? next->second : after->second;
  // Motion starts at the end of the hold, not at the key frame's start. With a hold ending at 2000
  // and the next start at 3000, time 2500 is halfway; a next start at 2100 would have returned the
  // held pose above.
  return KeyFrames::InterpolatePosePair(float(end), previous->second, float(next->first),
                                        next->second, float(time), p0, p3);
}

void CameraValueTrack::DrawPreview(int time) {
  int number = 1;
  for (const auto& [start, frame] : m_keyFrames) {
    const KeyFramePose pose = Evaluate(start).pose;
    KeyFrames::DrawKeyFrameViewpoint(m_core, pose.position, pose.rotation, glm::ivec3(255),
                                     " " + std::to_string(number++) + " ");
  }
  if (m_keyFrames.empty()) return;
  const KeyFramePose pose = Evaluate(time).pose;
  KeyFrames::DrawKeyFrameViewpoint(m_core, pose.position, pose.rotation, glm::ivec3(200, 0, 0), "");
}

void CameraValueTrack::Apply(int time) {
  if (!m_core) return;
  const KeyFramePose v = Evaluate(time).pose;
  const VRSelector* selector = m_core->GetVRSelector();
  const ScreenSaver* saver = m_core->GetScreenSaver();
  const bool screenSaver = saver && saver->GetIsScreenSaverOn();
  // While a virtual display is in use and no screen saver runs, neither view nor position is set
  // here; only the octree below gets the position.
  if (!(selector && selector->ShouldUseVirtualDisplay()) || screenSaver) {
    // The unit quaternion applied to (0, 0, -1), written out: the identity gives (0, 0, -1), and a
    // quarter turn about y (y and w about 0.707) gives (-1, 0, 0).
    const glm::quat& q = v.rotation;
    const glm::vec3 d(-2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.w * q.x - q.y * q.z),
                      2.0f * (q.x * q.x + q.y * q.y) - 1.0f);
    if (QF::Camera* camera = m_core->GetCamera()) camera->SetViewDirection(d);
    QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    if (world) world->TurnToLookAlong(d);
    if (screenSaver) {
      if (QF::Camera* camera = m_core->GetCamera()) camera->SetPosition(v.position);
    } else if (world) {
      world->SetPosition(v.position);
    }
  }
  if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
    project->GetOctree()->SetFakeHeadPosition(v.position);
}
