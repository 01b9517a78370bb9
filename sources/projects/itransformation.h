// ITransformation: how a project is placed in the room.
//
// The abstract placement of a project: its bounding box in model space (by default -1 to 1
// on each axis), position, rotation, uniform scale, voxel aspect, room offset and user frame,
// and the matrices and point conversions that renderers, tools, key frames and peers read.
// The corrected transform (model to world, voxel aspect included) is the renderers' model
// matrix. The operations keep a fixed order (slot 0 the destructor, then as declared); the
// optional frames have neutral defaults, every other operation is the implementation's.
// Thread safety: an implementation's own affair; the frame thread calls it.
#pragma once

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"

class GeometryRenderer;

class ITransformation {
 public:
  struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
  };

  virtual ~ITransformation() = default;
  virtual Box GetBoundingBox() = 0;
  virtual void SetBoundingBox(const Box& box) = 0;
  virtual void SetWorldPosition(const glm::vec3& position) = 0;
  virtual void SetWorldRotation(const glm::mat4& rotation) = 0;
  virtual void SetScale(float scale) = 0;
  virtual void SetRoomOffset(const glm::vec3&) {}
  virtual void SetUserFrame(const glm::mat4&) {}
  virtual void SetVoxelAspect(const glm::vec3& aspect) = 0;
  virtual glm::vec3 GetVoxelAspect() = 0;
  virtual glm::vec3 GetWorldPosition() = 0;
  virtual glm::mat4 GetWorldRotation() = 0;
  virtual float GetScale() = 0;
  virtual glm::vec3 GetRoomOffset() { return glm::vec3(0.0f); }
  virtual glm::mat4 GetUserFrame() { return glm::mat4(1.0f); }
  // Draws the box's twelve edges into `renderer` in the RGBA colour (0-255 each).
  virtual void DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& colour) = 0;
  virtual glm::mat4 GetTransform() = 0;
  // Model to world: GetTransform times the voxel aspect scaling.
  virtual glm::mat4 GetCorrectedTransform() = 0;
  virtual void SetWorldTransform(const glm::mat4& transform) = 0;
  virtual void SetParentMatrix(const glm::mat4&) {}
  virtual void SetTransform(const glm::mat4& transform) = 0;
  virtual glm::mat4 GetInverseTransform() = 0;
  // World to model.
  virtual glm::mat4 GetInverseCorrectedTransform() = 0;
  virtual glm::mat4 GetLocalTransform() = 0;
  // Fits the project into the room.
  virtual void Reset() = 0;
  virtual Ray WorldRayToUserFrame(const Ray& ray) = 0;
  virtual glm::vec3 WorldToModel(const glm::vec3& point) = 0;
  virtual glm::vec3 ModelToWorld(const glm::vec3& point) = 0;
  virtual glm::vec3 WorldToUserFrame(const glm::vec3& point) { return point; }
  virtual float WorldLengthToModel(float length) = 0;
  virtual float GetFitScale() = 0;
  virtual void ApplyRotation(const glm::mat4& rotation) = 0;
  virtual void SetCentredAtOrigin(bool centred) = 0;
  // The rotation of the frame the project is placed in (the user frame), and a world point
  // in that frame: where hands and tools measure a whole project's placement.
  virtual glm::mat4 GetPlacementRotationMatrix() { return GetUserFrame(); }
  virtual glm::vec3 WorldToPlacement(const glm::vec3& point) { return WorldToUserFrame(point); }
};
