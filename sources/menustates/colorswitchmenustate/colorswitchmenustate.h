// ColorSwitchMenuState: the colour-switch menu (type 4), in which each of up to four channels
// of the current project takes one of the ten channel colours.
//
// The panel ("ColorSwitchMenu.xml") shows one row per channel ("Channel#1".."Channel#4" in
// "ChannelBlock"), the vertical bar of the ten colours ("ColorsBlock", red at the top, black
// at the bottom) and per channel a draggable end point ("EndPoint1"..) joined to its row by a
// wire ("wire1".., a shader curve fed with "u_splineParam"). Dropping an end point beside a
// colour picks it (and turns the colour-blind palette off); an end point dragged out of the
// area between rows and bar is released and snaps back. "color_blind" switches the
// colour-blind palette, "colorSwitch_exit" pops the menu. Without a current project the menu
// builds nothing and only "colorSwitch_exit" works.
// Geometry is in the panel's GUI units (y up); H is the height of "ColorsBlock".
// Ownership: the machine owns the state; the state owns its tree. Thread safety: the frame
// thread.
#pragma once

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class Draggable;

class ColorSwitchMenuState : public MenuState,
                             public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  explicit ColorSwitchMenuState(MenuStateMachine* machine) : MenuState(machine) {}

  void Enter() override;
  void Update(float seconds) override;
  void Back() override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 4; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

  int GetChannelCount() const { return m_channelCount; }
  // The colour id the menu holds for a channel (0-3).
  int32_t GetColorId(int channel) const { return m_colorIds[size_t(channel & 3)]; }
  // The wire's curve parameters of a channel: start, end y, end x.
  glm::vec3 GetWireParameters(int channel) const;

 private:
  void FindRows();
  void ShowRows();
  // Writes the ids to the project and keeps them.
  void SetColorId(int channel, int32_t id);

  std::array<GUIElement*, 4> m_wires{};
  std::array<GUIElement*, 4> m_channels{};
  std::array<Draggable*, 4> m_endPoints{};
  GUIElement* m_colorsBlock = nullptr;
  GUIElement* m_channelBlock = nullptr;
  std::array<int32_t, 4> m_colorIds{0, 3, 5, 6};
  int m_channelCount = 0;
  std::array<bool, 4> m_wasDragged{};
  std::array<float, 4> m_start{};
  std::array<glm::vec2, 4> m_end{};
};
