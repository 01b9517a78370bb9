// ImageArc: lays the image quads of the current type (ImageRender) out as a fan on a vertical
// arc in front of the presenter, shows a window of at most five of them, and turns the fan
// while a controller holds a quad and swipes sideways; a slot turned past 150 or 30 degrees
// pages the window by one quad.
//
// The podium sets the arc up (centre, frame, radius, slot count, active) every frame, the
// object mover feeds it the controller positions, and the application's update calls
// `Update` before `ImageRender::Update`. The window's start is kept per quad type.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <vector>

#include <glm/glm.hpp>

class Core;
class IOctreeCore;

class ImageArc {
 public:
  explicit ImageArc(Core* core);
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;

  void ResetAngles() { m_angles = {130.0f, 110.0f, 90.0f, 70.0f, 50.0f}; }
  void SetCenter(const glm::vec3& center) { m_center = center; }
  void SetActive(bool active) { m_isActive = active; }
  void SetArcTransform(const glm::mat4& transform) { m_arcTransform = transform; }
  void SetRadius(float radius) { m_radius = radius; }
  // REQUIRES: 0 <= count <= 5.
  void SetSlotCount(int count) { m_slotCount = count; }
  void SetControllerPosition1(const glm::vec3& position) { m_controllerPosition1 = position; }
  void SetControllerPosition2(const glm::vec3& position) { m_controllerPosition2 = position; }
  // 1 follows the first controller position, anything else the second.
  void SetActiveController(int controller) { m_activeController = controller; }
  // A controller grabbed a quad at `position`: the swipe starts over.
  void SetSwipeStart(const glm::vec3& position) {
    m_swipePrevious = position;
    m_swipeAccumulated = 0.0f;
  }
  void Update();

  const std::vector<float>& GetAngles() const { return m_angles; }
  void SetAngles(const std::vector<float>& angles) { m_angles = angles; }
  // The first shown quad of `type` (0 before any).
  int GetFirstIndex(int type) const {
    auto it = m_firstIndexByType.find(type);
    return it == m_firstIndexByType.end() ? 0 : it->second;
  }
  void SetFirstIndex(int type, int first) { m_firstIndexByType[type] = first; }
  int GetSlotCount() const { return m_slotCount; }
  float GetSwipeAccumulated() const { return m_swipeAccumulated; }

 private:
  IOctreeCore* m_core;
  float m_radius = 0.6f;
  std::map<int, int> m_firstIndexByType{{0, 0}, {1, 0}};
  int m_slotCount = 5;
  bool m_isActive = false;
  std::vector<float> m_angles{130.0f, 110.0f, 90.0f, 70.0f, 50.0f};
  glm::vec3 m_center{0.0f};
  glm::mat4 m_arcTransform{1.0f};
  glm::vec3 m_swipePrevious{0.0f};
  glm::vec3 m_controllerPosition1{0.0f};
  glm::vec3 m_controllerPosition2{0.0f};
  int m_activeController = 0;
  float m_swipeAccumulated = 0.0f;
};
