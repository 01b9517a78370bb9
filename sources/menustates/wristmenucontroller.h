// WristMenuController: the receiver of the wrist menu's GUI actions (group 0x20).
//
// The wrist menu (view 9) holds one check box per channel of the current volume, "Checkbox0"
// to "Checkbox3" with their labels "Label0" to "Label3". A click on one ("ToggleChn" with the
// channel as argument) switches that channel of the current render on or off and tells the
// volume menu ("checkbox_channel_select", group 0x20); the volume menu's own change arrives
// as "ToggleChn" with the value -999 and only moves the check box. "ToggleSelection" (0, 1 or
// 2) makes the main project, the attached one or both current. A channel outside 0-3 or an
// argument that is not a decimal number is ignored; "ToggleSelection" needs both projects.
// Ownership: the menu manager owns the receiver and the wrist-menu root it points at.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class Core;
class GUIElement;

class WristMenuController : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  explicit WristMenuController(Core* core) : m_core(core) {}
  WristMenuController(const WristMenuController&) = delete;
  WristMenuController& operator=(const WristMenuController&) = delete;

  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // The wrist menu's root (null: there is none); a root gets its check boxes coloured.
  void SetWristMenu(GUIElement* root);
  GUIElement* GetWristMenu() const { return m_root; }
  // Each check box takes its channel's colour (none while an attached project is open).
  void ColourChannelCheckboxes();
  // The volume menu switched a channel: `off` writes 3.0 into the channel's slider value and
  // unchecks the box; otherwise the box is checked. Nothing while an attached project is
  // open or for a channel outside 0-3.
  void SetChannelChecked(int channel, bool off);

 private:
  void ToggleChannel(const QF::BasicEvents::GUIAction& action, int channel);
  void ToggleSelection(const QF::BasicEvents::GUIAction& action, int selection);

  Core* m_core;
  GUIElement* m_root = nullptr;
};
