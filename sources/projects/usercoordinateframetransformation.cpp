/*
 * Turns position, rotation and uniform scale into the matrices between model and world, and splits
 * a matrix back into those three. The matrices are rebuilt from the fields on each call, so a
 * setter takes effect at once and there is no cache to invalidate. Points go to model space
 * through the inverse corrected transform, while the user-frame conversions use RoomFrame, which
 * leaves the project's own placement out.
 */
#include "projects/usercoordinateframetransformation.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qfassert.h"

namespace {
// The box's centre lands this high above the floor, and this far along y, when not centred.
constexpr float kRoomHeight = 1.4f;
constexpr float kRoomDepth = 0.25f;
// The room offset of a project centred at origin.
const glm::vec3 kCentredRoomOffset(0.0f, 0.3f, 1.4f);
}  // namespace

void UserCoordinateFrameTransformation::SetWorldRotation(const glm::mat4& rotation) {
  // Stored relative to the user frame, so that GetWorldRotation, which multiplies the frame back
  // on, returns the rotation given here.
  m_rotation = glm::inverse(m_userFrame) * rotation;
}

glm::mat4 UserCoordinateFrameTransformation::RoomFrame() const {
  return glm::translate(glm::mat4(1.0f), m_roomOffset) * m_userFrame;
}

glm::mat4 UserCoordinateFrameTransformation::GetLocalTransform() {
  return glm::translate(glm::mat4(1.0f), m_position) * m_rotation *
         glm::scale(glm::mat4(1.0f), m_scale);
}

glm::mat4 UserCoordinateFrameTransformation::GetTransform() {
  const glm::mat4 base =
      m_centredAtOrigin ? glm::translate(glm::mat4(1.0f), m_roomOffset) : glm::mat4(1.0f);
  return base * GetLocalTransform();
}

glm::mat4 UserCoordinateFrameTransformation::GetCorrectedTransform() {
  return GetTransform() * glm::scale(glm::mat4(1.0f), m_voxelAspect);
}

void UserCoordinateFrameTransformation::Decompose(const glm::mat4& m) {
  m_position = glm::vec3(m[3]);
  const auto row = [&](int r) { return glm::length(glm::vec3(m[0][r], m[1][r], m[2][r])); };
  // A rotation times a uniform scale has three rows of equal length, the scale. An unequal scaling
  // is averaged: 1, 2 and 3 along the axes give 2.
  const float s = (row(0) + row(1) + row(2)) * 0.33333334f;
  m_scale = glm::vec3(s);
  glm::mat4 rotation(1.0f);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) rotation[c][r] = m[c][r] / s;
  m_rotation = rotation;
}

void UserCoordinateFrameTransformation::SetWorldTransform(const glm::mat4& transform) {
  Decompose(glm::inverse(RoomFrame()) * transform);
}

float UserCoordinateFrameTransformation::GetFitScale() {
  const glm::vec3 size = m_box.max - m_box.min;
  const float s = 1.0f / std::max(size.x, std::max(size.y, size.z));
  // A box without extent divides by zero, and the infinity is replaced by a small usable scale.
  return std::isinf(s) ? 0.01f : s;
}

void UserCoordinateFrameTransformation::Reset() {
  const float s = GetFitScale();
  const glm::vec3 centre = (m_box.min + m_box.max) * 0.5f;
  // For a box from 0 to 2 on each axis, s is 0.5 and the position (-0.5, -0.25, 0.9), which puts
  // the centre at (0, 0.25, 1.4).
  m_position = m_centredAtOrigin ? glm::vec3(0.0f)
                                 : glm::vec3(-centre.x * s, kRoomDepth - centre.y * s,
                                             kRoomHeight - centre.z * s);
  m_rotation = glm::mat4(1.0f);
  m_scale = glm::vec3(s);
  SetRoomOffset(m_centredAtOrigin ? kCentredRoomOffset : glm::vec3(0.0f));
}

ITransformation::Ray UserCoordinateFrameTransformation::WorldRayToUserFrame(const Ray& ray) {
  const glm::mat4 toFrame = glm::inverse(RoomFrame());
  // The origin has w = 1 and is moved by the offset; the direction has w = 0 and is only turned.
  return Ray{glm::vec3(toFrame * glm::vec4(ray.origin, 1.0f)),
             glm::vec3(toFrame * glm::vec4(ray.direction, 0.0f))};
}

glm::vec3 UserCoordinateFrameTransformation::WorldToModel(const glm::vec3& point) {
  return glm::vec3(GetInverseCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::ModelToWorld(const glm::vec3& point) {
  return glm::vec3(GetCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::WorldToUserFrame(const glm::vec3& point) {
  return glm::vec3(glm::inverse(RoomFrame()) * glm::vec4(point, 1.0f));
}

float UserCoordinateFrameTransformation::WorldLengthToModel(float length) {
  // The first column is a world unit step along x seen in model space. At scale 0.5 and aspect 1
  // its length is 2, so 0.1 becomes 0.2.
  return length * glm::length(GetInverseCorrectedTransform()[0]);
}

void UserCoordinateFrameTransformation::SetCentredAtOrigin(bool centred) {
  // Reset discards the placement, so a repeated value must not reach it.
  if (centred == m_centredAtOrigin) return;
  m_centredAtOrigin = centred;
  Reset();
}

void UserCoordinateFrameTransformation::DrawBoundingBox(GeometryRenderer* renderer,
                                                        const glm::ivec4& colour) {
  if (!renderer) return;
  if (glm::length(m_box.max - m_box.min) * GetScale() >= 100.0f || m_box.min == m_box.max) return;
  const glm::mat4 m = GetCorrectedTransform();
  if (std::isnan(m[0][0]) || std::isnan(m[1][1]) || std::isnan(m[2][2])) {
    OVASSERT(false, "GetCorrectedTransform returned NaNs");
    return;
  }
  const float width = glm::length(glm::inverse(m) * glm::vec4(0.1f, 0.0f, 0.0f, 0.0f));
  renderer->AddBox(nullptr, m_box.min, m_box.max, glm::mat4(1.0f), width, 0.005f, colour.r,
                   colour.g, colour.b, colour.a);
}
