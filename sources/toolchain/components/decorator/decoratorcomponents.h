// The decorator tool: arrows and boxes placed into the current project with two trigger
// clicks (an arrow's head at the first click), a second press held 0.75 s cancels; the
// grip held selects decorations under the tip, and a trigger press then deletes them. The
// scene draws the preview and cursors, holds the colour and turns the touchpad into a size
// dial (axis 1 of a two-axis dial, 50 detents of 0.0004); the menu picks mode and colour and
// clears all arrows or all boxes after a prompt. The decorations belong to the project's
// decorations manager.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class DecoratorToolManager;
namespace QF {
class Mesh;
class Texture;
}  // namespace QF

class DecoratorToolScene : public ToolScene {
 public:
  explicit DecoratorToolScene(Tool* tool);
  ~DecoratorToolScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  void Start();
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // The model, then its "trackpad" and "arrow" parts.
  void LoadControllerModel(bool primary) override;
  // Turns the model's dial parts with the dial, then places the model.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;

  void StartArrowPreview();
  void StartBoxPreview();
  void ClearPreview();
  void SetStartScale(float scale) { m_startScale = scale; }
  // 0 to 6 pick a colour of the table; 7 changes nothing; other values change the index only.
  void SetColorIndex(int index);
  int GetColorIndex() const { return m_colorIndex; }
  glm::ivec4 GetColor() const { return m_color; }
  glm::ivec4 GetFillColor() const { return m_fillColor; }
  // (detent of dial axis 1 + 1) x 0.0004.
  float GetSize() const;
  void SetIdleCursor(bool shown) { m_idleCursor = shown; }
  void SetSelectionCursor(bool shown) { m_selectionCursor = shown; }
  bool HasArrowPreview() const { return m_arrowPreview; }
  bool HasBoxPreview() const { return m_boxPreview; }
  TouchpadDial<2>& GetDial() { return m_dial; }

 private:
  TouchpadDial<2> m_dial;
  TouchpadDialHold m_touch;
  bool m_arrowPreview = false;
  bool m_boxPreview = false;
  bool m_idleCursor = false;
  bool m_selectionCursor = false;
  float m_startScale = 1.0f;
  int32_t m_colorIndex = 0;
  glm::vec4 m_startPoint{0.0f};
  glm::ivec4 m_color{0};
  glm::ivec4 m_fillColor{0};
  QF::Mesh* m_arrowNode = nullptr;
  QF::Mesh* m_trackpadNode = nullptr;
};

class DecoratorToolLogic : public ToolComponent {
 public:
  explicit DecoratorToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~DecoratorToolLogic() override;

  void LoadParameters(const pugi::xml_node& component) override;
  // Icons and the mode action; the radial buttons are wired as soon as the tool has its
  // radial menu.
  void Start();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;

  void ToggleSelectionMode();
  void Reset();
  // Does nothing before Start.
  void SetBoxMode(bool boxMode);
  void ToggleArrowBoxMode();

  int GetState() const { return m_state; }
  bool GetIsBoxMode() const { return m_isBoxMode; }

 private:
  DecoratorToolScene* Scene() const;
  DecoratorToolManager* Manager() const;
  void WireRadial();
  void RefreshKeyFrame() const;

  std::function<void()> m_toggleModeAction;
  bool m_isBoxMode = false;
  int32_t m_state = 0;
  bool m_holdArmed = false;
  bool m_justStarted = false;
  float m_holdTime = 0.0f;
  glm::vec4 m_startPoint{0.0f};
  bool m_radialWired = false;
  std::shared_ptr<QF::Texture> m_showIcon, m_hideIcon, m_arrowIcon, m_boxIcon;
};

class DecoratorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DecoratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DecoratorToolMenu.xml" with its colour and mode options filled.
  GUIElement* LoadMenu() override;
  // Mode, colour (7: selection), clearing after a prompt and the wrist reset. An argument
  // that is not a decimal integer ignores the action with a warning.
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }
  // The colour and mode options after a mode switch to `state` (0 to 3).
  void UpdateRadioButtons(int state);
  int GetColorIndex() const { return m_colorIndex; }

 private:
  int32_t m_colorIndex = 0;
};
