// RadialMenuComponent: the four-way menu a tool offers on the hand that holds it.
//
// The tool's other components fill it: per button (0 up, 1 down, 2 left, 3 right, 4 centre)
// an icon, a label and up to four callbacks (Enter when the button becomes the selected one,
// Leave when it stops being it, Activate on a click, Hover every frame while selected). A
// touchpad press opens the menu when one of buttons 0-3 has a callback; a touchpad release,
// or a trigger release after a trigger press inside the open menu, clicks the selected button
// and closes it.
//
// Two ways of selecting, per hand by the settings "primaryRadialMenuTouchpadMode" and
// "secondaryRadialMenuTouchpadMode":
//  - pointer mode (false): the menu stays where the controller tip was when it opened,
//    upright and turned to the head; a button is selected by moving the tip into its pick
//    sphere (radius 0.075, 0.1 from the centre); dashed guide lines lead there. Moving the tip
//    more than 0.5 away closes the menu without a click.
//  - touchpad mode (true): the menu rides on the controller and the thumb direction, as the
//    tool's swipe control reports it, selects.
// "Shown" is the virtual display's visibility of the hand's radial view (10 + the
// controller's right-hand flag), not a flag of the component.
//
// The picture is the component's own clone of the menu manager's "RadialMenu.xml": its
// root's direct children are the buttons in index order, and each button's children show
// its icon. The component owns the clone: when destroyed it takes it back from the menu
// manager if it is a hand's current radial menu, then deletes it.
//
// A tool without a swipe control selects the centre in touchpad mode, opens with the grip
// held only while teleporting is off, and notifies nobody.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class GeometryRenderer;
class GUIElement;
class InteractiveObject;
class InteractivePointObject;
class ObjectScene;

namespace QF {
class Texture;
}

// Button indices: the layout's children, the controller labels and the session report use
// them.
namespace RadialDirection {
enum : int32_t { Up = 0, Down = 1, Left = 2, Right = 3, Center = 4, None = 5 };
}

// Callback kinds.
namespace RadialButtonEvent {
enum : int32_t { Enter = 0, Leave = 1, Activate = 2, Hover = 3 };
}

// An animated dashed line from `from` to `to`: dashes and gaps of 0.03, at most 50 dashes,
// drawn as lines of `width` into `renderer`. One phase shared by every call advances by
// 0.01 * `frameStep` per call, so the pattern runs towards `to`. `colour` is RGBA 0-255; with
// `fadeToEnd` each end's alpha falls towards `to` (255 * its distance to `to` / the length,
// clamped to 0-255).
void DrawDashedLine(GeometryRenderer& renderer, const glm::vec3& from, const glm::vec3& to,
                    float width, const int32_t colour[4], float frameStep, bool fadeToEnd);
// The shared phase of the dashed lines (tests start from a known phase).
float& DashedLinePhase();

class RadialMenuComponent : public ToolComponent {
 public:
  using Callback = std::function<void()>;

  explicit RadialMenuComponent(Tool* tool);
  ~RadialMenuComponent() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float frameStep) override;

  // Kind 0-3 picks the map; a callable is stored under `index` (replacing the earlier one),
  // an empty one erases the entry; any other kind is ignored.
  void SetButtonCallback(int32_t index, int32_t kind, Callback callback);
  // Runs the callback of `kind` (0-3) bound to button `index`, as the menu itself would;
  // nothing when none is bound.
  void RunButtonCallback(int32_t index, int32_t kind) const;
  // The button of `index` shows `icon` (null: the blank icon) through a material of its own.
  // Builds a program lookup and a material per call: for tool set-up, not per frame. An index
  // the picture has no button for changes nothing.
  void SetButtonIcon(int32_t index, std::shared_ptr<QF::Texture> icon);
  // Stores the label of `index` and shows it as the caption of its button (the first label
  // among the button's children), a long one broken over two lines at its middle space.
  void SetButtonLabel(int32_t index, const std::string& text);
  // A caption as its button shows it: a text of more than ten characters with a space is
  // broken ("<n>") at the space nearest its middle.
  static std::string CaptionLines(const std::string& text);
  // The label of `index`; "" when it has none.
  const std::string& GetButtonLabel(int32_t index) const;
  // "_up" 0, "_down" 1, "_left" 2, "_right" 3, "_center" 4 (exact); anything else 5.
  static int32_t DirectionFromSuffix(const std::string& suffix);
  // Shows this tool's picture in the hand's radial view (true: right).
  void MakeCurrent(bool primary);

  // Bit i set when button i (0-3) has any callback; kept for the controller's hand and handed
  // to the display. True when not zero.
  bool UpdateActiveButtons();
  // The selection to the display, and the picture's buttons tinted: the selected one
  // "AccentSolid", the others dark grey.
  void SetSelection(int32_t index, bool primary);
  // Pointer mode: the menu centre at the controller tip, upright and facing the head. In the
  // desktop headset, where the tip follows the cursor to what it shows (the volume metres
  // away), the menu grows with its distance past the hand's resting reach and moves, at the
  // tip's distance, to where its sections are whole in the window above the overlay's strip.
  void AnchorAtController(const ControllerPtr& controller);

  int32_t GetSelectedButton() const { return m_selectedButton; }
  GUIElement* GetMenuElement() const { return m_menuElement; }
  const glm::vec3& GetAnchor() const { return m_anchor; }
  const glm::mat4& GetBasis() const { return m_basis; }
  int32_t GetActiveMask(bool primary) const {
    return primary ? m_activeMaskPrimary : m_activeMaskSecondary;
  }
  const std::shared_ptr<InteractivePointObject>& GetButtonSphere(int index) const {
    return m_buttonSpheres[size_t(index)];
  }
  bool GetTriggerArmed() const { return m_triggerArmed; }

 private:
  using CallbackMap = std::map<int32_t, Callback>;
  void Run(const CallbackMap& callbacks, int32_t button) const;
  // The hand's radial view and its visibility.
  bool IsShown(bool primary) const;
  void SetShown(bool primary, bool shown);
  static bool TouchpadMode(bool primary);
  // Closing by a click: pulse, the selected button's Activate, centre tint, no selection.
  void Click(const ControllerPtr& controller, bool primary);
  // Pointer-mode placement and selection; false when the tip left the menu (it closed).
  bool PointAtSpheres(const ControllerPtr& controller, bool primary, float frameStep);
  // The desktop headset's placement of a menu about to be anchored at `anchor`: moves it into
  // the window's view and answers its scale (1 elsewhere, and within the resting reach).
  float PlaceForTheWindow(glm::vec3& anchor) const;

  int32_t m_selectedButton = RadialDirection::None;
  int32_t m_previousButton = RadialDirection::None;
  CallbackMap m_enterCallbacks;
  CallbackMap m_leaveCallbacks;
  CallbackMap m_activateCallbacks;
  CallbackMap m_hoverCallbacks;
  std::map<int32_t, std::string> m_labels;
  GUIElement* m_menuElement = nullptr;
  bool m_touchpadPressedWhileOpen = false;
  bool m_triggerArmed = false;
  // The menu's axes at its scale (see AnchorAtController), and the scale.
  glm::mat4 m_basis{1.0f};
  float m_scale = 1.0f;
  glm::vec3 m_anchor{0.0f};
  glm::mat4 m_placedBasis{1.0f};
  glm::vec3 m_placedAnchor{0.0f};
  std::unique_ptr<ObjectScene> m_pickScene;
  std::array<std::shared_ptr<InteractivePointObject>, 4> m_buttonSpheres;
  std::shared_ptr<InteractiveObject> m_lastHit;
  int32_t m_activeMaskPrimary = 0;
  int32_t m_activeMaskSecondary = 0;
  std::shared_ptr<QF::Texture> m_blankIcon;
};
