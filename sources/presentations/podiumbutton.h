// PodiumButton: one pressable button of the podium: an instance of the podium's shared button
// model (or a plain sphere), a grab handle whose grab start runs the button's action, and an
// optional label floating above it.
//
// A button sits at a polar place (angle in degrees, distance) of the podium frame the podium
// copies in every frame, or, when absolute, at a world position with the frame as its
// rotation (the "resetPosition" button on the secondary hand). The podium hides every button
// each frame and shows, recolours and draws the ones its mode asks for.
// Ownership: the podium owns its buttons; a button shares its handle with the interactive-
// object registry and never owns the model.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

class Core;
class InteractivePointDualTransformation;

namespace QF {
class Mesh;
class Texture;
}  // namespace QF

class PodiumButton {
 public:
  PodiumButton(Core* core, QF::Mesh* model);
  PodiumButton(const PodiumButton&) = delete;
  PodiumButton& operator=(const PodiumButton&) = delete;

  // Renders the label at 72 DPI in the style (white on transparent); the same text and style
  // again keep the texture.
  void SetLabel(const std::string& text, const std::string& style);
  // The action run when a controller takes hold of the handle.
  void SetCallback(std::function<void()> action);
  // Adds the button to the model's instance list (or a sphere to Core's geometry renderer)
  // and its label billboard, with the podium's position `base`; only while shown.
  void Draw(const glm::vec3& base);

  // Shown buttons have their handle enabled.
  void SetShown(bool shown);
  bool IsShown() const { return m_shown; }
  void SetColor(const glm::vec4& colour) { m_colour = colour; }
  const glm::vec4& GetColor() const { return m_colour; }
  // (angle, distance, 0) on the podium, or a world position when absolute.
  void SetPlace(const glm::vec3& place) { m_place = place; }
  const glm::vec3& GetPlace() const { return m_place; }
  void SetFrame(const glm::mat4& frame) { m_frame = frame; }
  void SetHasLabel(bool hasLabel) { m_hasLabel = hasLabel; }
  void SetAbsolute(bool absolute) { m_absolute = absolute; }
  void SetHasModel(bool hasModel) { m_hasModel = hasModel; }
  void SetSize(float size) { m_size = size; }
  const std::string& GetLabel() const { return m_labelText; }
  const std::shared_ptr<InteractivePointDualTransformation>& GetHandle() const { return m_handle; }

  // The world point of polar place (angle degrees, distance, height) in the frame (X, Y, Z)
  // around `origin`: origin - 0.6 Y + distance (R(angle, Z) X) + height Z.
  static glm::vec3 PolarPlace(const glm::vec3& origin, const glm::mat3& frame, float angle,
                              float distance, float height);

 private:
  Core* m_core;
  std::shared_ptr<InteractivePointDualTransformation> m_handle;
  std::shared_ptr<QF::Texture> m_labelTexture;
  glm::ivec2 m_labelSize{0};
  glm::vec4 m_colour{1.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 m_place{0.0f};
  glm::mat4 m_frame{1.0f};
  bool m_hasLabel = false;
  bool m_shown = false;
  bool m_absolute = false;
  bool m_hasModel = true;
  QF::Mesh* m_model;
  float m_size = 0.03f;
  std::string m_labelText;
  std::string m_labelStyle;
};
