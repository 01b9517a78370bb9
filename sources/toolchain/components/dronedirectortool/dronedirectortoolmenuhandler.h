// DroneDirectorToolMenuHandler: the drone director tool's menu ("DroneDirectorToolMenu.xml"):
// the studio camera's focus (data or user) and on/off state, the teleprompter's script list
// (buttons of "ScriptToolButtonTemplate.xml", 85 pt apart), whether it is shown, its scroll
// speed, font size ("Large" to "Smallest") and single-script mode, and the camera mirror's
// size.
//
// The two hands' menus follow the drone camera's dirty pair (first: the right hand's menu):
// a set flag refreshes that hand's focus label and rebuilds its script list, and only that
// hand clears it. Settings changed here are stored (and "config.xml" written) at once.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>

#include "toolchain/toolmenuhandler.h"

class DroneCamera;
class Teleprompter;

class DroneDirectorToolMenuHandler : public ToolMenuHandler {
 public:
  // The font sizes by "teleprompterFontSize", largest first.
  static constexpr const char* kFontSizeNames[6] = {"Large", "Medium",  "Regular",
                                                    "Small", "Smaller", "Smallest"};

  explicit DroneDirectorToolMenuHandler(Tool* tool);
  ~DroneDirectorToolMenuHandler() override;

  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // This hand's dirty flag, the script list when due, and the two check boxes.
  void Update(float seconds) override;
  // One button per teleprompter script; the selected one (else the last) highlighted.
  void RebuildScriptList();

  const std::string& GetSelectedScript() const { return m_selectedScript; }
  bool GetScriptsDirty() const { return m_scriptsDirty; }

 private:
  bool IsRight() const;
  DroneCamera* Drone() const;
  Teleprompter* Prompter() const;
  GUIElement* Element(const char* name) const;
  // A value read-out: font style 4.
  void SetValueText(const char* name, const std::string& text) const;
  void SetPlainText(const char* name, const std::string& text) const;
  void SetChecked(const char* name, bool checked) const;
  void SetSlider(const char* name, float value) const;
  void ShowFocus() const;
  // "font_bigger" (-1) and "font_smaller" (+1).
  void StepFontSize(int step) const;

  std::unique_ptr<GUIElement> m_scriptTemplate;
  std::string m_selectedScript;
  bool m_scriptsDirty = false;
};
