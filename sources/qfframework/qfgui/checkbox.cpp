/*
 * Implements a toggle and an option list made of such toggles. The check box flips itself on a
 * click, reports the new state and writes it to its material. The list lets its boxes handle each
 * event first, then reads their states, works out which option was newly checked and restores the
 * rule of one checked box. The list emits no event of its own: the boxes carry its action, with
 * the option index as argument.
 */
#include "qfframework/qfgui/checkbox.h"

#include "printfunc.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"

using GUIWidget::ValidPointer;

// ---- CheckBox -----------------------------------------------------------------------------

void CheckBox::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_registeredManager = manager;
  m_eventMask = mask;
  // Writes the current state to the material now, so the quad is right even if nothing calls
  // SetChecked later.
  UpdateStateUniforms(m_checked, m_drawEnabled);
}

void CheckBox::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void CheckBox::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  // Only the working flag changes; u_enabled keeps showing m_drawEnabled. SetEnabledState changes
  // both.
  m_enabled = enabled;
}

std::unique_ptr<GUIElement> CheckBox::CloneSelf() const {
  auto copy = std::make_unique<CheckBox>();
  CopyBaseTo(*copy);
  copy->m_enabled = m_enabled;
  copy->m_drawEnabled = m_drawEnabled;
  copy->m_checked = m_checked;
  copy->m_action = m_action;
  copy->m_argument = m_argument;
  copy->m_registeredManager = m_registeredManager;
  return copy;
}

void CheckBox::SetChecked(bool checked) {
  m_checked = checked;
  UpdateStateUniforms(m_checked, m_drawEnabled);
}

void CheckBox::SetEnabledState(bool enabled) {
  m_drawEnabled = m_enabled = enabled;
  UpdateStateUniforms(m_checked, m_drawEnabled);
}

void CheckBox::UpdateStateUniforms(bool checked, bool drawEnabled) {
  const std::shared_ptr<QF::Material>& material = m_renderProxy.GetMaterial();
  // Without a material only the members hold the state, until a later call finds one.
  if (!material) return;
  material->SetFloatParameter("u_checked", checked ? 1.0f : 0.0f);
  material->SetFloatParameter("u_enabled", drawEnabled ? 1.0f : 0.0f);
}

void CheckBox::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  m_hovered[event.pointer] = m_enabled && IsPointOver(glm::vec2(event.x, event.y));
}

void CheckBox::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (!m_hovered[p] || !m_enabled) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    return;
  }
  if (m_pressed) {
    // Flipped before the event is built, so the receiver gets the new state.
    m_checked = !m_checked;
    if (m_registeredManager) {
      QF::BasicEvents::GUIAction action =
          GUIWidget::MakeAction(m_action, m_argument, 0, 0, false, p);
      // MakeAction leaves this field at 0, so it is filled in afterwards.
      action.checked = m_checked ? 1 : 0;
      m_registeredManager->Emit(action, m_eventMask);
    }
    UpdateStateUniforms(m_checked, m_drawEnabled);
  }
  m_pressed = false;
}

// ---- RadioButton --------------------------------------------------------------------------

RadioButton::RadioButton(const std::string& action, const std::string& name) : m_action(action) {
  SetNameAndActor(name, nullptr);
}

void RadioButton::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  // The base call registers the item check boxes and has to stay ahead of the list's own
  // subscription: OnPointer and OnButton below read what the boxes made of the same event.
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_registeredManager = manager;
  m_eventMask = mask;
}

void RadioButton::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void RadioButton::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

std::unique_ptr<GUIElement> RadioButton::CloneSelf() const {
  // The items are not copied here; GUIElement::Clone clones them as children, and the selected
  // index copied below matches their checked states.
  auto copy = std::make_unique<RadioButton>(m_action, m_name);
  CopyBaseTo(*copy);
  copy->m_enabled = m_enabled;
  copy->m_registeredManager = m_registeredManager;
  copy->m_rows = m_rows;
  copy->m_columns = m_columns;
  copy->m_selectedIndex = m_selectedIndex;
  copy->m_optionCount = m_optionCount;
  return copy;
}

// Null when the item has no element of that name or when that element is not a CheckBox; callers
// test for it and skip the item.
CheckBox* RadioButton::OptionCheckBox(size_t index) const {
  GUIElement* item = GetChild(index);
  return item ? dynamic_cast<CheckBox*>(item->FindElement("CheckBox")) : nullptr;
}

template <typename ColourOf>
void RadioButton::SetOptions(std::pair<int32_t, int32_t> rowsAndColumns, int32_t selected,
                             const std::vector<std::string>& labels, const ColourOf& colourOf) {
  // These four fields are set before any item is built, because CreateOption reads them for the
  // grid position and the initial check.
  m_rows = rowsAndColumns.first;
  m_columns = rowsAndColumns.second;
  m_optionCount = static_cast<int32_t>(labels.size());
  m_selectedIndex = selected;
  // An equal count keeps the existing items with their texts, colours and positions. If the
  // template failed and items were left out, the counts differ, so the next call tries to build
  // them again.
  if (GetChildCount() != labels.size()) {
    DeleteChildren();
    bool reported = false;
    for (size_t i = 0; i < labels.size(); ++i) {
      std::unique_ptr<GUIElement> item =
          CreateOption(labels[i], colourOf(i), static_cast<int32_t>(i));
      if (item) {
        AddChild(std::move(item));
      } else if (!reported) {
        // A broken template: its items are left out, reported once.
        PRINTFUNC_LOCATED(2,
                          "CheckBoxTemplate.xml gives no item with \"CheckBox\" and "
                          "\"CheckBoxLabel\"; options left out");
        reported = true;
      }
    }
    return;
  }
  for (size_t i = 0; i < GetChildCount(); ++i) {
    if (CheckBox* box = OptionCheckBox(i)) box->SetChecked(int32_t(i) == m_selectedIndex);
  }
}

void RadioButton::SetCheckBoxOptions(std::pair<int32_t, int32_t> rowsAndColumns, int32_t selected,
                                     const std::vector<std::string>& labels,
                                     const glm::vec4& colour) {
  const glm::vec4 chosen =
      colour == glm::vec4(-1.0f) ? GUILoader::GetInstance().GetColorVariable("AccentDark") : colour;
  // The lambda may hold a reference to the local colour because SetOptions uses it only before
  // returning.
  SetOptions(rowsAndColumns, selected, labels, [&chosen](size_t) { return chosen; });
}

void RadioButton::SetCheckBoxOptionsWithColors(std::pair<int32_t, int32_t> rowsAndColumns,
                                               int32_t selected,
                                               const std::vector<std::string>& labels,
                                               const std::vector<glm::vec4>& colours) {
  // Options beyond the end of the colour list become white: with two colours and three labels, the
  // third is (1, 1, 1, 1).
  SetOptions(rowsAndColumns, selected, labels,
             [&colours](size_t i) { return i < colours.size() ? colours[i] : glm::vec4(1.0f); });
}

std::unique_ptr<GUIElement> RadioButton::CreateOption(const std::string& label,
                                                      const glm::vec4& colour, int32_t index) {
  std::unique_ptr<GUIElement> root = GUILoader::GetInstance().LoadDOC("CheckBoxTemplate.xml");
  if (!root || root->GetChildCount() == 0) return nullptr;
  // Detaches the first child from the loaded document; the rest of that document is freed with
  // root on return.
  std::unique_ptr<GUIElement> item = root->RemoveChild(root->GetChild(0));
  auto* box = dynamic_cast<CheckBox*>(item->FindElement("CheckBox"));
  auto* text = dynamic_cast<Label*>(item->FindElement("CheckBoxLabel"));
  // The casts give null for a missing element as well as for one of the wrong type, so this one
  // test covers both.
  if (!box || !text) return nullptr;
  box->SetChecked(index == m_selectedIndex);
  // Rows <= 0 puts every option in one column; columns <= 0 counts as one.
  const int32_t rows = m_rows > 0 ? m_rows : std::max(m_optionCount, 1);
  const int32_t columns = m_columns > 0 ? m_columns : 1;
  // Options fill a column before starting the next. With 3 rows and 2 columns, index 4 is in
  // column 4 / 3 = 1 and row 4 % 3 = 1, so Left is 50 % and Top about 33.3 %. The constraints are
  // appended after those of the template, and Layout lets the last edge of a kind win.
  item->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel,
                            float(index / rows) * 100.0f / float(columns));
  item->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel,
                            float(index % rows) * 100.0f / float(rows));
  box->m_renderProxy.SetColor(colour);
  box->m_action = m_action;
  // Tells the receiver of the box's action which option was clicked.
  box->m_argument = std::to_string(index);
  text->SetText(label);
  return item;
}

void RadioButton::SelectCheckBoxOption(int32_t index) {
  // Choosing the selected option again changes nothing, not even the state of its box.
  if (index == m_selectedIndex) return;
  if (index < 0 || size_t(index) >= GetChildCount()) return;
  if (CheckBox* old = OptionCheckBox(size_t(m_selectedIndex))) old->SetChecked(false);
  m_selectedIndex = index;
  if (CheckBox* box = OptionCheckBox(size_t(index))) box->SetChecked(true);
}

void RadioButton::HideLastOptions(int32_t count) {
  for (int32_t i = 0; i < m_optionCount && size_t(i) < GetChildCount(); ++i) {
    // With 5 options and a count of 2, indices 0 to 2 are shown and 3 and 4 hidden; a count of 0
    // shows them all. The selected index stays, even if its option is now hidden.
    const bool visible = i < m_optionCount - count;
    GUIElement* item = GetChild(size_t(i));
    item->m_visible = visible;
    // Hidden items are disabled too, because hit testing does not look at m_visible.
    item->SetEnabled(visible);
  }
}

void RadioButton::SetLabelSide(int32_t side) {
  // The offsets are in points from the edges of the label's parent. Top counts downwards, so -60
  // puts the label above and 60 below.
  float left = 75.0f, top = 0.0f;
  if (side == LayoutConstraint::Left) {
    left = -75.0f;
  } else if (side == LayoutConstraint::Top) {
    left = 0.0f, top = -60.0f;
  } else if (side == LayoutConstraint::Bottom) {
    left = 0.0f, top = 60.0f;
  }
  for (int32_t i = 0; i < m_optionCount && size_t(i) < GetChildCount(); ++i) {
    if (GUIElement* text = GetChild(size_t(i))->FindElement("CheckBoxLabel")) {
      // Changes an existing constraint only; a label without a Left or Top constraint keeps its
      // place on that axis.
      text->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, left);
      text->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, top);
    }
  }
}

void RadioButton::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  // Rebuilt from the boxes on each move: the list counts as hovered only where one of its check
  // boxes is, not over the labels or the gaps.
  m_hovered[p] = false;
  if (!m_enabled) return;
  for (size_t i = 0; i < GetChildCount(); ++i) {
    if (CheckBox* box = OptionCheckBox(i)) m_hovered[p] = m_hovered[p] || box->m_hovered[p];
  }
}

void RadioButton::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (!m_hovered[p] || !m_enabled) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    return;
  }
  if (m_pressed) {
    // The clicked box has already flipped itself. With option 0 selected, a click on 2 leaves 0
    // and 2 checked, so next becomes 2. A click on 0 unchecks it and finds no other, so next stays
    // 0 and it is checked again below. Pressing on one box and releasing on another flips neither,
    // and the selection stays.
    int32_t next = m_selectedIndex;
    for (size_t i = 0; i < GetChildCount(); ++i) {
      CheckBox* box = OptionCheckBox(i);
      if (!box) continue;
      if (int32_t(i) != m_selectedIndex && box->IsChecked()) next = int32_t(i);
      // Each box is cleared after its state has been read; SetChecked emits nothing, so this
      // tidying sends no actions.
      box->SetChecked(false);
    }
    m_selectedIndex = next;
    if (CheckBox* box = OptionCheckBox(size_t(next))) box->SetChecked(true);
  }
  m_pressed = false;
}
