// ImageArc: an arc of images around the viewer.
//
// So far it is created and advanced in the application's order; the arc comes with the
// volume rendering.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class ImageArc {
 public:
  explicit ImageArc(Core*) {}
  ImageArc(const ImageArc&) = delete;
  ImageArc& operator=(const ImageArc&) = delete;
  void Update() {}
  // The controllers' positions, as the object movers hand them over every frame; what the
  // arc does with them comes with the arc.
  void SetGrabHand(int hand) { m_grabHand = hand; }
  // Where the grab hand's trigger press began; clears the arc's moved flag.
  void SetGrabStart(const glm::vec3& position) {
    m_grabStart = position;
    m_moved = false;
  }
  void SetLeftHandPosition(const glm::vec3& position) { m_left = position; }
  void SetRightHandPosition(const glm::vec3& position) { m_right = position; }
  int GetGrabHand() const { return m_grabHand; }
  const glm::vec3& GetGrabStart() const { return m_grabStart; }
  const glm::vec3& GetLeftHandPosition() const { return m_left; }
  const glm::vec3& GetRightHandPosition() const { return m_right; }

 private:
  int m_grabHand = 0;
  glm::vec3 m_grabStart{0.0f};
  glm::vec3 m_left{0.0f};
  glm::vec3 m_right{0.0f};
  bool m_moved = false;
};
