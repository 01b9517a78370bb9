// CheckBox: a toggle whose checked state its quad shows through "u_checked" and "u_enabled";
// a press and release over it flips the state and emits a GUIAction (checked = the new
// state, inProgress false).
// RadioButton: an option list. It builds one item per label from the template
// "CheckBoxTemplate.xml" (a check box "CheckBox" and a label "CheckBoxLabel"), places the
// items on a grid column by column and keeps exactly one of them checked. The items register
// before the list, so each item's check box has handled an event when the list sees it.
//
// Ownership: as GUIElement; the items are the list's children.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"

class CheckBox : public GUIElement,
                 public QF::EventReceiver<GUIPointerEvent>,
                 public QF::EventReceiver<GUIButtonEvent> {
 public:
  CheckBox() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  // Sets the state and the uniforms; emits nothing.
  void SetChecked(bool checked);
  bool IsChecked() const { return m_checked; }
  // Sets both the drawn and the working enabled flag.
  void SetEnabledState(bool enabled);
  void UpdateStateUniforms(bool checked, bool drawEnabled);
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }

  bool m_enabled = true;
  bool m_drawEnabled = true;
  bool m_checked = false;
  std::string m_action;
  std::string m_argument;
  QF::EventManager* m_registeredManager = nullptr;
};

class RadioButton : public GUIElement,
                    public QF::EventReceiver<GUIPointerEvent>,
                    public QF::EventReceiver<GUIButtonEvent> {
 public:
  RadioButton(const std::string& action, const std::string& name);

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  // `rowsAndColumns`: options per column and number of columns. Rebuilds the items when the
  // number of labels changed, else only re-checks them. A colour of (-1, -1, -1, -1) means
  // the colour variable "AccentDark".
  void SetCheckBoxOptions(std::pair<int32_t, int32_t> rowsAndColumns, int32_t selected,
                          const std::vector<std::string>& labels, const glm::vec4& colour);
  void SetCheckBoxOptionsWithColors(std::pair<int32_t, int32_t> rowsAndColumns, int32_t selected,
                                    const std::vector<std::string>& labels,
                                    const std::vector<glm::vec4>& colours);
  // A new item from the template (not yet added); null when the template is missing.
  std::unique_ptr<GUIElement> CreateOption(const std::string& label, const glm::vec4& colour,
                                           int32_t index);
  // Checks option `index` and unchecks the selected one; an index outside the options is
  // ignored. Emits nothing.
  void SelectCheckBoxOption(int32_t index);
  int32_t GetSelectedIndex() const { return m_selectedIndex; }
  // Shows and enables all but the last `count` options.
  void HideLastOptions(int32_t count);
  // 1 left, 4 above, 5 below, anything else right of the check box.
  void SetLabelSide(int32_t side);

  bool m_enabled = true;
  std::string m_action;
  QF::EventManager* m_registeredManager = nullptr;
  int32_t m_rows = 0;
  int32_t m_columns = 0;
  int32_t m_selectedIndex = 0;
  int32_t m_optionCount = 0;

 private:
  template <typename ColourOf>
  void SetOptions(std::pair<int32_t, int32_t> rowsAndColumns, int32_t selected,
                  const std::vector<std::string>& labels, const ColourOf& colourOf);
  CheckBox* OptionCheckBox(size_t index) const;
};
