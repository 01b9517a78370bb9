// MeshMover: moves the selected surface mesh with the tool's controller. A grab records the
// controller's pose in the project's space (S) and the mesh's full matrix (G, the mesh-set
// transform times the mesh's own); while the move lasts every frame gives the mesh the
// transform inverse(mesh-set transform) x C x inverse(S) x G, C being the pose now, so the
// mesh keeps its place relative to the hand (it turns about the controller, not about its
// centre). Each frame of a move stores the transform ("meshTransform::<name>") and sends it
// to the session; the hand feels a tick for every 0.05 world units it travels.
//
// The main project's selection takes precedence over the attached project's. The grab
// matrices are shared by every mover (both hands): a grab by one hand replaces the one a
// move of the other hand uses. The mover consumes no buttons; its owner begins and ends
// the move.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <utility>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class ITransformation;

// Column i of the result is (v[i], v[i + 4], v[i + 8], v[i + 12]): a row-major matrix read
// into a column-major one.
glm::mat4 RowMajorToMatrix(const float* v);

class MeshMover : public ToolComponent {
 public:
  enum MoveState : int { Idle = 0, MovingMainMesh = 1, MovingAttachedMesh = 2 };
  // World distance between two haptic ticks.
  static constexpr float kTickDistance = 0.05f;

  explicit MeshMover(Tool* tool) : ToolComponent(tool) {}

  // The grab: start poses (also without a selection), the grab matrix and the state; a
  // playing narration is paused. Nothing without a main project.
  void BeginMove(const ControllerPtr& controller);
  // The release: the grab matrix from the selected mesh, `Idle`, and the world state into
  // the key frame being edited. Nothing without a main project.
  void EndMove(const ControllerPtr& controller);
  // Applies this frame's move; with the virtual display in use a trigger no longer held
  // ends the move.
  void Update(float seconds) override;
  // The newest move matrices; true while a move runs.
  bool UpdateMove(const ControllerPtr& controller);
  // The controller's pose in the main and in the attached project's space (the world pose
  // for a project that does not exist).
  std::pair<glm::mat4, glm::mat4> ComputeControllerPoses(const ControllerPtr& controller) const;

  MoveState GetState() const { return m_state; }
  const glm::mat4& GetMainMoveMatrix() const { return m_mainMoveMatrix; }
  const glm::mat4& GetAttachedMoveMatrix() const { return m_attachedMoveMatrix; }
  static glm::mat4& MainGrabMatrix();
  static glm::mat4& AttachedGrabMatrix();

 private:
  glm::mat4 PoseIn(ITransformation* space, const glm::vec3& world, const glm::mat4& rotation) const;

  MoveState m_state = Idle;
  glm::mat4 m_mainStartPose{1.0f};
  glm::mat4 m_attachedStartPose{1.0f};
  glm::vec3 m_lastPulsePosition{0.0f};
  glm::mat4 m_attachedMoveMatrix{1.0f};
  glm::mat4 m_mainMoveMatrix{1.0f};
};
