// Podium: the presenter's podium with its board and previews.
//
// So far it is created and advanced in the application's order; its models and board come
// with the presentations.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;
class Preview;

class Podium {
 public:
  explicit Podium(Core*) {}
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;
  void Update(float) {}
  // The slide preview of the podium (not owned; Core's default preview so far).
  Preview* GetSlidePreview() const { return m_slidePreview; }
  void SetSlidePreview(Preview* preview) { m_slidePreview = preview; }
  // 1: the slide preview is the core's current preview.
  int GetMode() const { return m_mode; }
  void SetMode(int mode) { m_mode = mode; }
  // Whether the podium stands in the room (the flip menu's Podium switch).
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  // The hands' poses, as the object movers hand them over every frame.
  void SetLeftHandPosition(const glm::vec3& position) { m_leftPosition = position; }
  void SetLeftHandMatrix(const glm::mat4& matrix) { m_leftMatrix = matrix; }
  void SetRightHandPosition(const glm::vec3& position) { m_rightPosition = position; }
  void SetRightHandMatrix(const glm::mat4& matrix) { m_rightMatrix = matrix; }
  const glm::vec3& GetLeftHandPosition() const { return m_leftPosition; }
  const glm::mat4& GetLeftHandMatrix() const { return m_leftMatrix; }
  const glm::vec3& GetRightHandPosition() const { return m_rightPosition; }
  const glm::mat4& GetRightHandMatrix() const { return m_rightMatrix; }

 private:
  glm::vec3 m_leftPosition{0.0f};
  glm::mat4 m_leftMatrix{1.0f};
  glm::vec3 m_rightPosition{0.0f};
  glm::mat4 m_rightMatrix{1.0f};
  Preview* m_slidePreview = nullptr;
  int m_mode = 0;
  bool m_visible = false;
};
