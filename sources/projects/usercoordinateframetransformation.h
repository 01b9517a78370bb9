// UserCoordinateFrameTransformation: the placement of a project in the room, the one
// implementation of ITransformation.
//
// Model space is the volume's own (the bounding box, -1 to 1 until set); the placed project
// is translated, rotated and uniformly scaled into the room, which may be shifted by a room
// offset; world rotations and world transforms are expressed in a user frame. With T a
// translation, R the rotation, S a scaling and B = T(room offset) when centred at origin
// (else the identity): GetTransform = B T(position) R S(scale), GetCorrectedTransform =
// GetTransform S(voxel aspect) (the renderers' model matrix), GetLocalTransform =
// T(position) R S(scale). `Reset` fits the box's largest side to one metre with its centre
// 1.4 m above the floor. Degenerate input propagates into the matrices; nothing is reported
// except by `DrawBoundingBox`. Starts not centred at origin.
// Thread safety: none; the frame thread.
#pragma once

#include "projects/itransformation.h"

class UserCoordinateFrameTransformation : public ITransformation {
 public:
  UserCoordinateFrameTransformation() = default;

  Box GetBoundingBox() override { return m_box; }
  void SetBoundingBox(const Box& box) override { m_box = box; }
  void SetWorldPosition(const glm::vec3& position) override {
    m_position = position - m_roomOffset;
  }
  void SetWorldRotation(const glm::mat4& rotation) override;
  void SetScale(float scale) override { m_scale = glm::vec3(scale); }
  void SetRoomOffset(const glm::vec3& offset) override { m_roomOffset = offset; }
  void SetUserFrame(const glm::mat4& frame) override { m_userFrame = frame; }
  void SetVoxelAspect(const glm::vec3& aspect) override { m_voxelAspect = aspect; }
  glm::vec3 GetVoxelAspect() override { return m_voxelAspect; }
  glm::vec3 GetWorldPosition() override { return m_position + m_roomOffset; }
  glm::mat4 GetWorldRotation() override { return m_userFrame * m_rotation; }
  float GetScale() override { return m_scale.x; }
  glm::vec3 GetRoomOffset() override { return m_roomOffset; }
  glm::mat4 GetUserFrame() override { return m_userFrame; }
  // The box's edges in model coordinates, 0.1 world units wide; nothing when the box is
  // 100 world units or more across, empty, or the matrix holds NaN (reported).
  void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& colour) override;
  glm::mat4 GetTransform() override;
  glm::mat4 GetCorrectedTransform() override;
  void SetWorldTransform(const glm::mat4& transform) override;
  void SetTransform(const glm::mat4& transform) override { Decompose(transform); }
  glm::mat4 GetInverseTransform() override { return glm::inverse(GetTransform()); }
  glm::mat4 GetInverseCorrectedTransform() override {
    return glm::inverse(GetCorrectedTransform());
  }
  glm::mat4 GetLocalTransform() override;
  void Reset() override;
  Ray WorldRayToUserFrame(const Ray& ray) override;
  glm::vec3 WorldToModel(const glm::vec3& point) override;
  glm::vec3 ModelToWorld(const glm::vec3& point) override;
  glm::vec3 WorldToUserFrame(const glm::vec3& point) override;
  float WorldLengthToModel(float length) override;
  float GetFitScale() override;
  void ApplyRotation(const glm::mat4& rotation) override { m_rotation = m_rotation * rotation; }
  // Resets the placement when the flag changes.
  void SetCentredAtOrigin(bool centred) override;

 private:
  // Position, uniform scale and rotation from a matrix: the scale is the mean length of the
  // upper 3 x 3 rows.
  void Decompose(const glm::mat4& transform);
  glm::mat4 RoomFrame() const;

  Box m_box{glm::vec3(-1.0f), glm::vec3(1.0f)};
  glm::vec3 m_voxelAspect{1.0f};
  glm::vec3 m_position{0.0f};
  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_scale{1.0f};
  glm::vec3 m_roomOffset{0.0f};
  glm::mat4 m_userFrame{1.0f};
  bool m_centredAtOrigin = false;
};
