// FlipMenu: the small hand menu of four 3-D buttons around the wrist that carries the watch:
// grab-to-move navigation, the presenter podium, cut surfaces and the microphone mute. It
// shows, growing in, while that hand's palm side faces the head, and only in the headset;
// grabbing a button runs its switch.
//
// The tool framework hands it the watch's matrix every frame (`SetTransform`); the
// application updates it and draws it in the scene pass. Button states live in the settings
// ("grabMove", "cutMesh"), the podium and the multi-user client; `Update` refreshes the
// CutSurfaces state and the Mute colour every frame.
// Ownership: Core owns the menu, the menu its buttons, each button its model; the buttons'
// grab handles are shared with the interactive-object registry (group "Default").
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include <glm/glm.hpp>

class Core;
class InteractivePointDualTransformation;

namespace QF {
class Mesh;
class Scene;
class Texture;
}  // namespace QF

class FlipMenuButton {
 public:
  static constexpr glm::vec3 kActiveColor{0.87f, 0.70f, 0.34f};
  static constexpr glm::vec3 kInactiveColor{0.235f, 0.235f, 0.235f};
  static constexpr glm::vec3 kMutedColor{1.0f, 0.0f, 0.0f};

  // Loads the model at `modelPath` (reported by the loader when it cannot) and registers a
  // grab handle of radius 0.045.
  FlipMenuButton(Core* core, const std::string& modelPath);
  ~FlipMenuButton();
  FlipMenuButton(const FlipMenuButton&) = delete;
  FlipMenuButton& operator=(const FlipMenuButton&) = delete;

  void SetActive(bool active);
  bool IsActive() const { return m_isActive; }
  // The label's text, size and texture at 72 dpi in the style "ControllerLabel".
  void SetLabel(const std::string& label);
  // Places the handle and the model; the model's scale grows from 0 at facing 0.8 to 1 at 0.9.
  void UpdateTransform(float facing);
  void Draw(QF::Scene& scene);

  QF::Mesh* GetModel() const { return m_model.get(); }
  const std::shared_ptr<InteractivePointDualTransformation>& GetHandle() const {
    return m_handleObject;
  }
  const glm::mat4& GetWorld() const { return m_world; }
  const std::string& GetLabel() const { return m_label; }
  const glm::vec3& GetColor() const { return m_color; }
  void SetColor(const glm::vec3& colour) { m_color = colour; }
  void SetOffset(const glm::vec3& offset) { m_offset = offset; }
  void SetFrame(const glm::mat4& orientation, const glm::vec3& center) {
    m_orientation = orientation;
    m_center = center;
  }

 private:
  Core* m_core;
  std::unique_ptr<QF::Mesh> m_model;
  std::shared_ptr<InteractivePointDualTransformation> m_handleObject;
  glm::vec3 m_offset{0.0f};
  glm::mat4 m_orientation{1.0f};
  glm::vec3 m_center{0.0f};
  glm::mat4 m_world{1.0f};
  std::string m_label;
  std::shared_ptr<QF::Texture> m_labelTexture;
  glm::ivec2 m_labelSize{0};
  glm::vec3 m_color = kInactiveColor;
  bool m_isActive = false;
};

class FlipMenu {
 public:
  explicit FlipMenu(Core* core);
  ~FlipMenu();
  FlipMenu(const FlipMenu&) = delete;
  FlipMenu& operator=(const FlipMenu&) = delete;

  // Kept for the application's start-up order; the buttons are built by the constructor.
  void Init() {}
  // GrabMove from "grabMove" and the mirror mode, with the hand open or closed to match.
  void RefreshGrabMove();
  void SetTransform(const glm::mat4& wrist) { m_wristMatrix = wrist; }
  const glm::mat4& GetTransform() const { return m_wristMatrix; }
  // A name that is not one of the four buttons is ignored.
  void SetButtonActive(const std::string& name, bool active);
  // The object movers turn the menu off while the wrist hand holds something.
  void SetEnabled(bool enabled) { m_isEnabled = enabled; }
  bool GetEnabled() const { return m_isEnabled; }
  bool IsShown() const { return m_isShown; }
  void Update(float dt = 0.0f);
  void Draw(QF::Scene& scene);

  // "GrabMove", "Podium", "CutSurfaces" or "Mute"; null for another name.
  FlipMenuButton* GetButton(const std::string& name) const;

 private:
  void ToggleGrabMove();
  void TogglePodium();
  void ToggleCutSurfaces();
  void ToggleMute();
  bool IsMirrorMode() const;
  bool IsMuted() const;
  void ShowHand(bool closed);

  Core* m_core;
  glm::mat4 m_wristMatrix{1.0f};
  bool m_isShown = false;
  bool m_isEnabled = true;
  std::unordered_map<std::string, FlipMenuButton*> m_buttons;
};
