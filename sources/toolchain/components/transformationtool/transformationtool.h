// The transformation tool: moves, turns and scales projects or their surfaces with the
// controllers, and aligns them from landmark pairs.
//
// TransformationTool (this header's logic) also keeps the registration point pairs: one
// program-wide list shared by both hands' tools, which always ends with the open pair being
// filled (a point at the origin counts as unplaced). Placing stops at 100 entries (99
// complete pairs). The fit is the least-squares similarity transform (uniform scale,
// rotation, translation) from the first points onto the second points.
// One hand grabs and drags the main project, the attached one or both (a press inside one
// project's box picks it; inside neither, or with the project lock, both); two hands on the
// same object also turn and scale it about the point between them. With a project's
// surfaces-only flag its mesh set (or the selected surface) moves instead. The grab
// snapshots both hands agree on are shared by all instances.
// Thread safety: the frame thread; the shared state is coordinated by call order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class VoxelProject;

class TransformationTool : public ToolComponent {
 public:
  // What a hand collects points for.
  enum PointSetMode : int32_t { None = 0, Surfaces = 1, Projects = 2 };
  // What a hand holds.
  enum GrabTarget : int32_t { GrabNone = 0, GrabMain = 1, GrabAttached = 2, GrabBoth = 3 };
  struct PointPair {
    glm::vec3 first{0.0f};
    glm::vec3 second{0.0f};
  };
  // The list's capacity: placing stops once it holds this many entries.
  static constexpr size_t kMaxPointEntries = 100;

  explicit TransformationTool(Tool* tool);
  ~TransformationTool() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Initialize(); }
  // Loads the icons and fills the radial menu.
  void Initialize();
  void Update(float seconds) override;

  // Radial commands.
  void ResetSurfaces();
  void ToggleSurfacesOnly();
  void TogglePointer();
  void ToggleDataRotation();
  // Ends any grab as a trigger release, then for a selection below 2 shows the
  // surfaces-only-on button again. A text that is no whole decimal int is ignored.
  void OnWristSelection(const std::string& selection);

  GrabTarget GetGrabTarget() const { return m_grabTarget; }
  void SetGrabTarget(GrabTarget target) { m_grabTarget = target; }
  bool IsPointerOn() const { return m_isPointerOn; }
  // Draws the tool's cursor at the tip in the colour of user slot `user` (-1 the local user).
  void DrawPointer(int user) { DrawTipCursor(user); }
  void DrawTipCursor(int user);
  static bool IsMainGrabbed() { return s_isMainGrabbed; }
  static bool IsAttachedGrabbed() { return s_isAttachedGrabbed; }

  // ---- Registration points (shared by both hands) --------------------------------------------
  // The list becomes one empty pair; the pending flag is cleared.
  static void ClearPointPairs();
  // As ClearPointPairs, and this tool's mode becomes None with the surfaces-only-on button.
  void ResetPointSets();
  int32_t GetPointSetMode() const { return m_pointSetMode; }
  void SetPointSetMode(int32_t mode);
  // The open pair's first point is placed and its second is awaited.
  static bool IsSecondPointPending() { return s_secondPointPending; }
  // At least four complete pairs besides the open one.
  static bool HasEnoughPointPairs() { return s_pointPairs.size() > 4; }
  static bool GetProjectLock() { return s_isProjectLocked; }
  static void SetProjectLock(int32_t locked) { s_isProjectLocked = locked != 0; }
  static const std::vector<PointPair>& GetPointPairs() { return s_pointPairs; }
  // Places `point` (in the frame its pair stores) as the next point: the open pair's first
  // point, or its second (then a new open pair follows). False when the list is full.
  static bool PlacePoint(const glm::vec3& point);
  bool IsPointHovered() const { return m_isPointHovered; }
  // Removes the open pair, brings the points into the frames of the fit (Surfaces: first
  // points through the inverse of `base`; Projects: both into world) and fits them. Empty
  // when the fit has no answer.
  std::optional<glm::mat4> ComputeRegistration(const glm::mat4& base, bool surfaces);

  // The mat4 carrying the first points onto the second points: translate(cB) R scale(g)
  // translate(-cA) with the means cA, cB, the ratio g of the spreads and R from the SVD of
  // the cross-covariance. A mirrored configuration gives a reflection; when the first points
  // are coplanar or collinear the sign across their plane is free and the proper rotation is
  // taken. Empty when there is no pair, the first points all coincide or the result is not
  // finite.
  static std::optional<glm::mat4> ComputeSimilarityTransform(std::vector<PointPair> pairs);

 private:
  Core* GetCoreOrNull() const;
  VoxelProject* Main() const;
  VoxelProject* Attached() const;
  TransformationTool* OtherHandTool(ControllerPtr* otherController = nullptr) const;
  // The object matrix of `project` (placement, mesh set, or selected surface) and its write.
  glm::mat4 ObjectMatrix(VoxelProject& project) const;
  void WriteObjectMatrix(VoxelProject& project, const glm::mat4& matrix);
  // `controller`'s pose in `project`'s frame: the placement frame, or the project's own space
  // when `surfaces`.
  glm::mat4 PoseIn(const ControllerPtr& controller, VoxelProject& project, bool surfaces) const;
  glm::vec3 TipIn(const ControllerPtr& controller, VoxelProject& project, bool surfaces) const;
  void CaptureControllerPoses(const ControllerPtr& controller, TransformationTool& hand) const;
  // Takes the start matrix of the main or attached project.
  void Take(bool attached);
  void StartGrab(const ControllerPtr& controller, const ControllerPtr& other, Button button);
  bool GrabTouchedSurface(bool attached, const ControllerPtr& controller);
  bool UpdateOneHandedMove(const ControllerPtr& controller);
  void TwoHandedMove(GrabTarget target, const ControllerPtr& controller, const ControllerPtr& other,
                     TransformationTool& otherTool);
  void ApplyHeldMatrix(bool attached, const glm::mat4& matrix);
  void MarkDirty(VoxelProject* project) const;
  bool NarrationPlaying() const;
  void SetSurfacesButton(bool surfacesOnlyOn);
  bool AnySurfacesOnly() const;
  // The hover, drag and drawing of the point pairs (a point-set mode).
  void DrawPointPairs(const ControllerPtr& controller);
  void PlacePointAtTip(const ControllerPtr& controller);
  glm::vec3 WorldTip(const ControllerPtr& controller) const;
  void UpdateBoxesOrGrabFlag(const ControllerPtr& controller);
  void Pulse(const ControllerPtr& controller, float milliseconds) const;

  bool m_isPointHovered = false;
  GrabTarget m_grabTarget = GrabNone;
  glm::mat4 m_startPoseMain{1.0f};
  glm::mat4 m_startPoseAttached{1.0f};
  glm::vec3 m_lastHapticPosition{0.0f};
  glm::mat4 m_newAttachedMatrix{1.0f};
  glm::mat4 m_newMainMatrix{1.0f};
  bool m_isPointerOn = false;
  bool m_grabFlag = false;
  std::array<std::shared_ptr<QF::Texture>, 6> m_icons;
  int32_t m_pointSetMode = None;

  static std::vector<PointPair> s_pointPairs;
  static bool s_secondPointPending;
  static bool s_isProjectLocked;
  static bool s_isMainGrabbed;
  static bool s_isAttachedGrabbed;
  static glm::mat4 s_mainStart, s_mainStartInverse;
  static glm::mat4 s_attachedStart, s_attachedStartInverse;
  static glm::vec3 s_mainHandleStart, s_mainMidStart;
  static glm::vec3 s_attachedHandleStart, s_attachedMidStart;
};
