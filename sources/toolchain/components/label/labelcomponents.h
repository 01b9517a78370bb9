// The label tool: places the project's label texts into the volume. A touchpad dial steps
// through the texts, the current one floats at the tip; a trigger click places it, or,
// pressed over a placed label, grabs it until the release stores the move; holding the grip
// turns the trigger into delete. The radial menu shows or hides all labels and changes the
// size of new ones; the menu clears all labels after a prompt.
//
// A label's own text is typed at the keyboard: T (with the tool in a hand) or the panel's text
// field takes the keyboard (the input manager's typing) and the HUD shows the line as it
// grows; Enter (or a click, or putting the tool away) makes it one of the project's label
// texts and the one the next click places, Escape drops it. Backspace takes the last
// character back. A line that is empty or only spaces changes nothing. "<" is not taken: the
// label's text is drawn as markup, where it would open a tag.
//
// The hovered or moved label is held as its place in the manager's list and its position,
// and found again every frame: a label that a peer, a clear or a reload removed meanwhile
// ends the move without storing anything.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "foundation/labelmanager/labelmanager.h"
#include "qfframework/qfgui/textentry.h"
#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

namespace QF {
class Texture;
}
enum class TypingKey : int32_t;

class LabelToolLogic : public ToolComponent {
 public:
  explicit LabelToolLogic(Tool* tool);
  ~LabelToolLogic() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node& component) override;
  // Icons, dial and radial buttons; the radial buttons are wired as soon as the tool has its
  // radial menu.
  void Start();
  void Update(float seconds) override;

  // A line put away with the tool, or before its project closes, is used.
  void FinishWorkInProgress() override;

  // Takes the keyboard for a label's text (nothing without a project or while another line
  // is typed); the line starts empty.
  void StartTyping();
  // Ends the typing: with `use`, a line that is not empty once its end spaces are dropped
  // becomes one of the project's label texts and the one the next click places. True when it
  // did.
  bool FinishTyping(bool use);
  bool IsTyping() const { return m_typing; }
  const QF::TextEntry& GetTypedLine() const { return m_typed; }

  void ToggleShowLabels();
  void IncreaseLabelSize();
  void DecreaseLabelSize();

  int GetLabelIndex() const { return m_labelIndex; }
  // The text that the next click places: index into the project's label texts.
  void SetLabelIndex(int index) { m_labelIndex = index; }
  float GetLabelSize() const { return m_labelSize; }
  int GetSizeStep() const { return m_sizeStep; }
  bool GetDeleteMode() const { return m_deleteMode; }
  bool IsMoving() const { return m_moving; }
  // The hovered (or moved) label's place in the manager's list; -1 for none.
  int GetHoveredIndex() const { return m_hoveredIndex; }
  TouchpadDial<1>& GetDial() { return m_dial; }

 private:
  LabelManager* Manager() const;
  void WireRadial();
  // The hovered label as it stands now, or null (and the hold dropped) when it is gone.
  LabelManager::PlacedLabelInfo* Hovered(LabelManager& manager);
  void Hover(LabelManager& manager, LabelManager::PlacedLabelInfo* label);
  // Stores the move of the held label, when it is still there; ends the move.
  void FinishMove(const ControllerPtr& controller);
  void Cross(const glm::vec3& centre, float halfLength, float size, const glm::ivec4& colour);
  void OnTypedCharacter(uint32_t codepoint);
  void OnTypingKey(TypingKey key, int32_t action);
  // The HUD's line and the panel's field after a change of the typed line.
  void ShowTypedLine();
  void SetPanelField(const std::string& text);

  int m_hoveredIndex = -1;
  glm::vec3 m_hoveredPosition{0.0f};
  glm::vec3 m_savedPosition{0.0f};
  int32_t m_labelIndex = 0;
  float m_labelSize = 0.0f;
  int32_t m_sizeStep = 3;
  TouchpadDial<1> m_dial;
  int32_t m_lastDialIndex = 0;
  bool m_deleteMode = false;
  bool m_moving = false;
  bool m_radialWired = false;
  // T's handler is registered; the tool has been updated since it was last put away (a
  // tool in the tool list but in no hand does not take T).
  bool m_typeKeyWired = false;
  bool m_held = false;
  bool m_typing = false;
  QF::TextEntry m_typed;
  std::shared_ptr<QF::Texture> m_showIcon, m_hideIcon, m_nextIcon, m_previousIcon;
};

class LabelToolMenuHandler : public ToolMenuHandler {
 public:
  explicit LabelToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "LabelToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("LabelToolMenu.xml"); }
  // "label_type" (the text field) starts typing a label's text; "label_preset" makes its
  // argument the text; "clear_labels" asks first; "Delete" clears the labels of the project
  // current when the action came, if it is still open.
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
};
