// The multi-user tool's components as the tool framework creates them by name.
//
// MultiplayerToolLogic: the tool's four radial commands in a shared session (party-mode
// confetti, muting the own voice, previous and next slide), the confetti stream from the
// controller while the trigger is held, and the "Launch project?" prompt when the slide on
// show is a card. The prompt is armed by a slide step, a launch or a touchpad press on a card
// other than the one whose prompt was cancelled; the next refresh then offers it. The tool is
// dimmed unless the session client is connected.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class GUIElement;
namespace QF {
class Texture;
}

class MultiplayerToolLogic : public ToolComponent {
 public:
  explicit MultiplayerToolLogic(Tool* tool);

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "a multi-user session: join or host one first";
  }

  void RefreshRadialButtons();
  // Radial sections 2 (backwards) and 3 (forwards).
  void StepSlide(bool forwards);
  void TogglePartyMode();
  void ToggleMute();
  void OnCardPromptCancel();
  void OnCardPromptLaunch();

  bool GetSuppressCardPrompt() const { return m_suppressCardPrompt; }
  const std::string& GetDismissedCardPath() const { return m_dismissedCardPath; }

 private:
  // The path of the slide on show, or empty when none is shown; `card` tells whether it is
  // a card.
  std::string CurrentSlide(bool& card) const;
  void BindMuteButton();

  bool m_suppressCardPrompt = true;
  bool m_refreshRadial = true;
  std::string m_dismissedCardPath;
  std::shared_ptr<QF::Texture> m_confettiIcon, m_nextIcon, m_previousIcon, m_micOffIcon,
      m_micOnIcon;
};

// MultiplayerToolMenuHandler: the tool's menu ("MultiplayerToolMenu.xml"): one item per other
// user of the session ("MultiplayerUserItemTemplate.xml", 165 points apart: name, colour,
// voice volume, mute and leader icons, teleport), the own avatar emotion, self-mute, the
// teacher role, the meeting room's mirror mode and disconnecting. The hands' two copies keep
// each other current through the client's pair of menu-refresh flags (first: the right hand).
// Slot arguments that are not decimal numbers are ignored.
class MultiplayerToolMenuHandler : public ToolMenuHandler {
 public:
  // Emotion codes in table order, as sent to the session and stored in "avatarEmotion".
  static constexpr const char* kEmotions[] = {"neutral", "happy", "sad", "angry", "party"};
  static constexpr float kItemPitch = 165.0f;

  explicit MultiplayerToolMenuHandler(Tool* tool);
  ~MultiplayerToolMenuHandler() override;

  GUIElement* LoadMenu() override;
  void Update(float seconds) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }

  void BuildUserList();
  void RefreshEmotionFaces();
  void RefreshMuteIcon();
  void DisconnectFromSession();
  void TeleportToUser(int slot);
  // The code of an emotion name; 0 for any other text.
  static int EmotionCode(const std::string& name);

 private:
  uint64_t HandMask() const;
  // Asks the other hand's copy to refresh; this copy's flag stays as it is.
  void FlagOtherCopy();
  void ClearUserList();
  void SetColorVariable(GUIElement* element, const char* name);

  std::unique_ptr<GUIElement> m_userItemTemplate;
  uint32_t m_lastClientSlots = 0;
  uint8_t m_lastClientState = 255;
  uint8_t m_lastTeacher = 0;
  // Deferred work holds this weakly: a task that runs after the handler went does nothing.
  std::shared_ptr<MultiplayerToolMenuHandler*> m_self =
      std::make_shared<MultiplayerToolMenuHandler*>(this);
};
