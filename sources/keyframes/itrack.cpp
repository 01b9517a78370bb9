/*
 * Supplies what key-frame tracks share: log-only defaults for adding key frames, the spline that
 * blends poses, and the drawing of viewpoint markers. InterpolatePosePair takes the pair around a
 * time and their outer neighbours, turns the time into a fraction and runs position, rotation and
 * scale through CatmullRom, which spaces its knots by distance and evaluates TrackPyramid.
 */
#include "keyframes/itrack.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"

// A track that does not override this overload logs the call and keeps its key frames as they are.
// The fixed 24 here and 23 below tell the two overloads apart in the log.
void ITrack::AddKeyFrame(int, int, const glm::mat4&) {
  PrintFunc(2, "Attempt to use not implemented keyframe addition.");
  PrintFuncNoLevel("File:%s\nline:%d\n", "sources/keyframes/itrack", 24);
}

void ITrack::AddKeyFrame(int, int, bool) {
  PrintFunc(2, "Attempt to use not implemented keyframe addition.");
  PrintFuncNoLevel("File:%s\nline:%d\n", "sources/keyframes/itrack", 23);
}

namespace KeyFrames {

namespace {

constexpr float kTrackAlpha = 0.5f;

float TrackDistancePower(float squared) {
  return std::pow(squared, kTrackAlpha * 0.5f);
}

// The Barry-Goldman pyramid over knots s0 .. s3 at s.
template <typename T>
T TrackPyramid(const T& p0, const T& p1, const T& p2, const T& p3, float s0, float s1, float s2,
               float s3, float s) {
  // Every divisor is a difference of knots, so callers must keep neighbouring knots apart. At s1
  // the result is p1, at s2 it is p2.
  const T a1 = ((s1 - s) * p0 + (s - s0) * p1) / (s1 - s0);
  const T a2 = ((s2 - s) * p1 + (s - s1) * p2) / (s2 - s1);
  const T a3 = ((s3 - s) * p2 + (s - s2) * p3) / (s3 - s2);
  const T b1 = ((s2 - s) * a1 + (s - s0) * a2) / (s2 - s0);
  const T b2 = ((s3 - s) * a2 + (s - s1) * a3) / (s3 - s1);
  return ((s2 - s) * b1 + (s - s1) * b2) / (s2 - s1);
}

}  // namespace

float CatmullRom(float p0, float p1, float p2, float p3, float u) {
  if (p0 == p1) p0 -= 0.01f;
  if (p3 == p2) p3 += 0.01f;
  if (p1 == p2) return p1;
  const float s0 = 0.0f;
  const float s1 = TrackDistancePower((p1 - p0) * (p1 - p0));
  const float s2 = s1 + TrackDistancePower((p2 - p1) * (p2 - p1));
  const float s3 = s2 + TrackDistancePower((p3 - p2) * (p3 - p2));
  return TrackPyramid(p0, p1, p2, p3, s0, s1, s2, s3, s1 + u * (s2 - s1));
}

// The three axes share knots taken from the distance between points, so one axis may stand still
// without a division by zero.
glm::vec3 CatmullRom(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float u) {
  if (p0 == p1) p0 -= glm::vec3(0.01f);
  if (p3 == p2) p3 += glm::vec3(0.01f);
  if (p1 == p2) return p1;
  const auto sq = [](const glm::vec3& d) { return glm::dot(d, d); };
  const float s0 = 0.0f;
  const float s1 = TrackDistancePower(sq(p1 - p0));
  const float s2 = s1 + TrackDistancePower(sq(p2 - p1));
  const float s3 = s2 + TrackDistancePower(sq(p3 - p2));
  return TrackPyramid(p0, p1, p2, p3, s0, s1, s2, s3, s1 + u * (s2 - s1));
}

// Each component runs on knots of its own and the blend is not of unit length, so it is scaled
// back; a zero or NaN length gives the identity.
glm::quat CatmullRom(const glm::quat& q0, const glm::quat& q1, const glm::quat& q2,
                     const glm::quat& q3, float u) {
  glm::quat r;
  r.x = CatmullRom(q0.x, q1.x, q2.x, q3.x, u);
  r.y = CatmullRom(q0.y, q1.y, q2.y, q3.y, u);
  r.z = CatmullRom(q0.z, q1.z, q2.z, q3.z, u);
  r.w = CatmullRom(q0.w, q1.w, q2.w, q3.w, u);
  const float length = glm::length(r);
  if (!(length > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return r / length;
}

namespace {

KeyFramePose TrackInterpolatePose(KeyFramePose p0, const KeyFramePose& p1, KeyFramePose p2,
                                  KeyFramePose p3, float u) {
  // A quaternion and its negative are the same rotation; with unlike signs the components would
  // blend the long way round or through zero. p2 is settled first because p3 is matched to it.
  if (glm::dot(p2.rotation, p1.rotation) < 0.0f) p2.rotation = -p2.rotation;
  if (glm::dot(p0.rotation, p1.rotation) < 0.0f) p0.rotation = -p0.rotation;
  if (glm::dot(p3.rotation, p2.rotation) < 0.0f) p3.rotation = -p3.rotation;
  KeyFramePose r;
  r.position = CatmullRom(p0.position, p1.position, p2.position, p3.position, u);
  r.rotation = CatmullRom(p0.rotation, p1.rotation, p2.rotation, p3.rotation, u);
  r.scale = CatmullRom(p0.scale, p1.scale, p2.scale, p3.scale, u);
  return r;
}

}  // namespace

CameraKeyFrame InterpolatePosePair(float t0, CameraKeyFrame p1, float t1, CameraKeyFrame p2,
                                   float t, CameraKeyFrame p0, CameraKeyFrame p3) {
  const float u = (t - t0) / (t1 - t0);
  CameraKeyFrame r;
  r.pose = TrackInterpolatePose(p0.pose, p1.pose, p2.pose, p3.pose, u);
  r.secondPose =
      TrackInterpolatePose(p0.secondPose, p1.secondPose, p2.secondPose, p3.secondPose, u);
  r.hold = p1.hold;
  return r;
}

// Expects rotation and translation only: quat_cast needs a pure rotation, and the pose's scale is
// 1 whatever the matrix holds.
KeyFramePose ViewpointPose(const glm::mat4& m) {
  KeyFramePose pose;
  pose.position = glm::vec3(m[3]);
  pose.rotation = glm::quat_cast(glm::mat3(m));
  pose.scale = 1.0f;
  return pose;
}

void DrawKeyFrameViewpoint(Core* core, const glm::vec3& position, const glm::quat& rotation,
                           glm::ivec3 colour, const std::string& label) {
  BaseProject* project = core ? core->GetProject() : nullptr;
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  if (!project || !renderer) return;
  // Index bit 0 picks x, bit 1 y and bit 2 z, so corner i + 4 is corner i at the other depth, and
  // 0, 1, 3, 2 walks round a face without crossing it.
  static const glm::vec3 kCorners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                        {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
  const glm::mat4& projection = project->GetProjection();
  glm::vec3 points[8];
  for (int i = 0; i < 8; ++i) {
    const glm::vec4 q = projection * glm::vec4(kCorners[i], 1.0f);
    points[i] = glm::vec3(m * glm::vec4(glm::vec3(q) / q.w, 1.0f));
  }
  // A short frustum: the far corners close to the near ones.
  for (int i = 0; i < 4; ++i) points[i + 4] = points[i] * 0.9985f + points[i + 4] * 0.0015f;
  const float size = 0.001f;
  for (const int i : {0, 1, 3, 2, 0})
    renderer->AddVertex(points[i], size, colour.r, colour.g, colour.b, 75);
  renderer->EndLines();
  for (const int i : {0, 1, 3, 2}) {
    renderer->AddVertex(points[i], size, colour.r, colour.g, colour.b, 75);
    renderer->AddVertex(points[i + 4], size, colour.r, colour.g, colour.b, 0);
    renderer->EndLines();
  }
  if (label.empty() || !core->GetLabelTextureFactory()) return;
  const glm::ivec2 labelSize(40, 32);
  const std::shared_ptr<QF::Texture> texture = core->GetLabelTextureFactory()->GetLabelTexture(
      label, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
      TextEngine::GetInstance().GetFontStyleIndex("Large"), labelSize);
  // The label sits at (0.825, -0.75) on the face of the first four corners, a little inside its
  // corner at (1, -1), and goes through the same transforms as the corners.
  const glm::vec4 q = projection * glm::vec4(1.0f - 0.175f, -1.0f + 0.25f, -1.0f, 1.0f);
  renderer->SetBillboardTexture(texture, glm::ivec4(labelSize, labelSize / 2));
  renderer->AddVertex(glm::vec3(m * glm::vec4(glm::vec3(q) / q.w, 1.0f)), 0.0012f, 0, 0, 0, 255);
  renderer->EndBillboards();
}

}  // namespace KeyFrames
