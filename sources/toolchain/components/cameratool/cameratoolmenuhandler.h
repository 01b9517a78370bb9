// CameraToolMenuHandler: the camera tool's menu ("CameraToolMenu.xml"): save without asking
// ("cameraToolSkipConfirmation") and high-resolution capture ("highResCameraCapture"). The
// capture manager's pair of flags keeps both hands' menus in step (first: the right hand's).
// Thread safety: the frame thread.
#pragma once

#include "toolchain/toolmenuhandler.h"

class CameraToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CameraToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;
  // Ticks the boxes from the settings and clears this hand's flag.
  void Refresh();

 private:
  bool IsRight() const { return m_tool && m_tool->GetIsPrimary(); }
};
