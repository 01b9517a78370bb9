/*
 * Keeps one colour id per channel in step between the project, the draggable end points and the
 * wires. Enter loads the panel, looks up its widgets and reads the ids; from then on Update
 * measures the rows, settles drags and drops, and feeds the wire shaders, in that order. Drops and
 * palette switches both write through SetColorId. The widget pointers are borrowed from the tree
 * in m_root and must be looked up again if that tree is replaced.
 */
#include "menustates/colorswitchmenustate/colorswitchmenustate.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "configsettings/configmanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"

namespace {
constexpr const char* kColorSwitchLayout = "ColorSwitchMenu.xml";
// How far an end point may stray outside the area between rows and bar.
constexpr float kTolerance = 0.1f;

std::string Numbered(const char* name, int n, const char* suffix = "") {
  return name + std::to_string(n) + suffix;
}

float Left(const GUIElement& e) {
  return e.m_center.x - e.m_halfSize.x;
}
float Right(const GUIElement& e) {
  return e.m_center.x + e.m_halfSize.x;
}
float Top(const GUIElement& e) {
  return e.m_center.y + e.m_halfSize.y;
}
float Bottom(const GUIElement& e) {
  return e.m_center.y - e.m_halfSize.y;
}
}  // namespace

void ColorSwitchMenuState::Enter() {
  VoxelProject* project = GetCurrentProject();
  // A new state that leaves here still has a channel count of 0, on which Update returns at once.
  if (!project) return;
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kEveryGroup);
  m_root = GUILoader::GetInstance().LoadDOC(kColorSwitchLayout);
  // The per-channel arrays have four slots, so this clamp is what keeps the loops over
  // m_channelCount in range: a project with six channels shows four rows.
  m_channelCount = std::clamp(project->GetChannelCount(), 0, 4);
  FindRows();
  ShowRows();
  m_colorsBlock = MenuElements::Find(m_root.get(), "ColorsBlock", kColorSwitchLayout);
  m_channelBlock = MenuElements::Find(m_root.get(), "ChannelBlock", kColorSwitchLayout);
  for (int c = 0; c < m_channelCount; ++c) m_colorIds[size_t(c)] = project->GetColorIdForChannel(c);
  if (auto* box =
          MenuElements::FindAs<CheckBox>(m_root.get(), "colorblind_checkbox", kColorSwitchLayout))
    box->SetChecked(ConfigManager::GetBoolVariable("useColorBlindMode"));
}

void ColorSwitchMenuState::FindRows() {
  for (int n = 1; n <= 4; ++n) {
    const size_t i = size_t(n - 1);
    m_wires[i] = MenuElements::Find(m_root.get(), Numbered("wire", n).c_str(), kColorSwitchLayout);
    m_channels[i] =
        MenuElements::Find(m_root.get(), Numbered("Channel#", n).c_str(), kColorSwitchLayout);
    // The cast gives null both for a missing element and for one that is not a Draggable, so the
    // loops over the end points test each pointer.
    m_endPoints[i] = dynamic_cast<Draggable*>(
        MenuElements::Find(m_root.get(), Numbered("EndPoint", n).c_str(), kColorSwitchLayout));
  }
}

void ColorSwitchMenuState::ShowRows() {
  for (int n = 1; n <= 4; ++n) {
    // Panel names count from 1 and array slots from 0: with two channels, rows 1 and 2 (slots 0
    // and 1) are shown and rows 3 and 4 hidden.
    const bool shown = n <= m_channelCount;
    const size_t i = size_t(n - 1);
    MenuElements::SetVisible(m_wires[i], shown);
    MenuElements::SetVisible(m_channels[i], shown);
    MenuElements::SetVisible(
        MenuElements::Find(m_root.get(), Numbered("Channel#", n, "Background").c_str(),
                           kColorSwitchLayout),
        shown);
    MenuElements::SetVisible(m_endPoints[i], shown);
  }
}

void ColorSwitchMenuState::Back() {
  m_stateMachine->PopState();
}

void ColorSwitchMenuState::SetColorId(int channel, int32_t id) {
  // The channel must be 0 to 3, as it is not masked here. The id is kept even when there is no
  // project to write it to.
  m_colorIds[size_t(channel)] = id;
  if (VoxelProject* project = GetCurrentProject())
    project->SetColorIdForChannel(channel, VoxelProject::Colors(id));
}

void ColorSwitchMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  if (action.action == "colorSwitch_exit") {
    m_stateMachine->PopState();
    return;
  }
  VoxelProject* project = GetCurrentProject();
  if (!project) return;
  if (action.action == "color_blind") {
    const bool on = !ConfigManager::GetBoolVariable("useColorBlindMode");
    // The setter saves the settings and runs the change callback.
    ConfigManager::SetBoolVariable("useColorBlindMode", on);
    if (m_channelCount >= 2) {
      // The second row is the colour-blind palette: switching it on gives channel 0 id 6 and
      // channel 1 id 2, and switching it off gives them 0 and 3.
      const int32_t ids[2][4] = {{0, 3, 5, 6}, {6, 2, 4, 5}};
      for (int c = 0; c < 4; ++c) SetColorId(c, ids[on ? 1 : 0][c]);
    } else if (m_channelCount == 1 && on) {
      SetColorId(0, 7);
    }
    RefreshKeyFrame();
  } else if (action.action == "wrist_selection_action") {
    // The count and the ids are read afresh from the project, and the rows are then shown or
    // hidden to match the new count.
    m_channelCount = std::clamp(project->GetChannelCount(), 0, 4);
    for (int c = 0; c < m_channelCount; ++c)
      m_colorIds[size_t(c)] = project->GetColorIdForChannel(c);
    FindRows();
    ShowRows();
  } else if (action.action == "update_shader_settings") {
    if (!m_colorsBlock || !m_channelBlock) return;
    const float h = 2.0f * m_colorsBlock->m_halfSize.y;
    const float s = h / 19.0f;
    for (int c = 0; c < m_channelCount; ++c) {
      Draggable* end = m_endPoints[size_t(c)];
      if (!end) continue;
      const int32_t id = project->GetColorIdForChannel(c);
      end->m_dragPosition =
          glm::vec2(Left(*m_colorsBlock) - end->m_halfSize.x,
                    m_channelBlock->m_center.y + h / 2.0f - s / 2.0f - 2.0f * s * float(id));
    }
  }
}

void ColorSwitchMenuState::Update(float) {
  // The first wire is the ruler for all rows, so without it nothing can be measured, even for the
  // other channels.
  if (m_channelCount == 0 || !m_colorsBlock || !m_channelBlock || !m_wires[0]) return;
  const GUIElement& wire1 = *m_wires[0];
  const float wireBottom = wire1.m_center.y - wire1.m_halfSize.y;
  const float wireLeft = wire1.m_center.x - wire1.m_halfSize.x;
  const float h = 2.0f * m_colorsBlock->m_halfSize.y;
  const float s = h * 0.05f;
  for (int c = 0; c < m_channelCount; ++c) {
    const size_t i = size_t(c);
    // Gives the row's height as a share of the first wire's, counted from the top: 0 at its top
    // edge, 1 at its bottom edge, and 0.75 for a row a quarter of the way up.
    if (m_channels[i])
      m_start[i] = 1.0f - ((m_channels[i]->m_center.y - wireBottom) / wire1.m_halfSize.y) * 0.5f;
  }
  for (int c = 0; c < m_channelCount; ++c) {
    const size_t i = size_t(c);
    Draggable* end = m_endPoints[i];
    if (!end) continue;
    const glm::vec2 p = end->GetPosition();
    // Upwards, downwards and towards the bar a point may stray by the tolerance; on the side of
    // the rows it has to stay that far clear of them.
    if (p.x - kTolerance > Left(*m_colorsBlock) || p.x < Right(*m_channelBlock) + kTolerance ||
        p.y - kTolerance > Top(*m_colorsBlock) || p.y + kTolerance < Bottom(*m_colorsBlock)) {
      end->StopDragging();
      // Clearing the flag keeps this forced release from being taken for a drop further down, so
      // the channel keeps its colour.
      m_wasDragged[i] = false;
    }
    if (end->IsDragging()) {
      m_wasDragged[i] = true;
      continue;
    }
    // The flag is set on frames spent dragging, so this runs once, on the first frame after the
    // drag ends.
    if (m_wasDragged[i]) {
      // Just dropped: the nearest colour cell.
      const float cell = ((h / 2.0f + m_channelBlock->m_center.y - s / 2.0f - p.y) / s) * 0.5f;
      // With h = 20 and both blocks centred at 0, s is 1 and id n rests at 9.5 - 2n. A drop at 4.2
      // gives 2.65 and so id 3, which rests at 3.5. A drop at -10 gives 9.75, which rounds to 10
      // and needs the clamp to become 9.
      const int32_t id = std::clamp(int32_t(std::round(cell)), 0, 9);
      SetColorId(c, id);
      m_wasDragged[i] = false;
      ConfigManager::SetBoolVariable("useColorBlindMode", false);
      if (auto* box = MenuElements::FindAs<CheckBox>(m_root.get(), "colorblind_checkbox",
                                                     kColorSwitchLayout))
        box->SetChecked(false);
      RefreshKeyFrame();
    }
    // This is set on every frame for a point that is not being dragged, so ids changed by a
    // palette switch move the points without further code.
    end->m_dragPosition = glm::vec2(
        Left(*m_colorsBlock) - end->m_halfSize.x,
        h / 2.0f + m_channelBlock->m_center.y - s / 2.0f - 2.0f * s * float(m_colorIds[i]));
  }
  for (int c = 0; c < m_channelCount; ++c) {
    const size_t i = size_t(c);
    Draggable* end = m_endPoints[i];
    if (!end) continue;
    const glm::vec2 p = end->GetPosition();
    // Uses the same top-down scale as m_start, so both ends of the curve can be compared; x runs
    // from 0 at the first wire's left edge to 1 at its right edge.
    m_end[i].y = 1.0f - ((p.y - wireBottom) / wire1.m_halfSize.y) * 0.5f;
    m_end[i].x = ((p.x - wireLeft) / wire1.m_halfSize.x) * 0.5f;
    if (GUIElement* wire = m_wires[i])
      if (const std::shared_ptr<QF::Material>& material = wire->GetRenderProxy().GetMaterial())
        material->SetVec3("u_splineParam", GetWireParameters(c));
  }
}

glm::vec3 ColorSwitchMenuState::GetWireParameters(int channel) const {
  // The mask keeps the index within the four slots: 4 reads slot 0 and -1 reads slot 3.
  const size_t i = size_t(channel & 3);
  return glm::vec3(m_start[i], m_end[i].y, m_end[i].x);
}
