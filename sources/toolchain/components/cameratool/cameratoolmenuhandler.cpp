/*
 * Keeps the two check boxes of each hand's menu equal to the stored settings. An event writes the
 * setting and raises the other hand's flag in the capture manager; that hand's Update sees the
 * flag and calls Refresh, which reads the settings again and lowers it.
 */
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"

GUIElement* CameraToolMenuHandler::LoadMenu() {
  LoadLayout("CameraToolMenu.xml");
  Refresh();
  return menu;
}

void CameraToolMenuHandler::Refresh() {
  if (menu) {
    // The cast gives null for a missing element or one of another type, and that box is then
    // skipped.
    if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("skip_save_confirmation_checkbox")))
      box->SetChecked(ConfigManager::GetBoolVariable("cameraToolSkipConfirmation"));
    if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("high_res_camera_capture_checkbox")))
      box->SetChecked(ConfigManager::GetBoolVariable("highResCameraCapture"));
  }
  CaptureManager* capture = m_tool ? m_tool->GetCore()->GetCaptureManager() : nullptr;
  if (!capture) return;
  // The pair is a local copy, so it has to be handed back with SetAreMenusDirty to take effect.
  std::pair<bool, bool> flags = capture->GetAreMenusDirty();
  (IsRight() ? flags.first : flags.second) = false;
  capture->SetAreMenusDirty(flags);
}

void CameraToolMenuHandler::Update(float) {
  CaptureManager* capture = m_tool ? m_tool->GetCore()->GetCaptureManager() : nullptr;
  if (!capture) return;
  const std::pair<bool, bool> flags = capture->GetAreMenusDirty();
  if (IsRight() ? flags.first : flags.second) Refresh();
}

void CameraToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  if (action.action == "skip_save_confirmation")
    ConfigManager::SetBoolVariable("cameraToolSkipConfirmation", action.checked != 0);
  else if (action.action == "high_res_camera_capture")
    ConfigManager::SetBoolVariable("highResCameraCapture", action.checked != 0);
  CaptureManager* capture = m_tool ? m_tool->GetCore()->GetCaptureManager() : nullptr;
  if (!capture) return;
  // From (false, false), a click on the right hand's menu gives (false, true); the left menu's
  // Update then refreshes and restores (false, false).
  std::pair<bool, bool> flags = capture->GetAreMenusDirty();
  (IsRight() ? flags.second : flags.first) = true;
  capture->SetAreMenusDirty(flags);
}
