// VRSelector: chooses and owns the VR back end (none, Oculus or OpenVR) and draws the small
// desktop overlay ("VRSelector.xml") through which the user switches VR on and off, picks a
// headset, mirrors both eyes, goes full screen, mutes the microphone and captures the view.
//
// States: 0 VR off (null back end, desktop), 1 choosing (null back end, "Select VR device:"),
// 2 Oculus active, 3 OpenVR active. A headset that cannot be started leaves state 1 with the
// null back end and a red message ("No oculus detected", "No HMD detected"). Every change of
// back end drops the old one (its destructor shuts its runtime down) before the next is made;
// after `Init` there is always a back end. In state 3 the "vr_tutorial" action closes the
// menus down to their base and starts the tutorial; in the others it says "No tutorial
// available". Without a headset the overlay shows, for a short while after the intro
// sequence, the open project's name and citation.
// For cloud machines it can start OpenVR by itself (auto-bind) and report the session's state
// to the cloud-session service; the OpenVR monitor is restarted once by ending the user's own
// "vrmonitor" processes (SIGTERM, never a shell).
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfscreenbuffersizes.h"
#include "qfframework/qfvr/qfivr.h"

class Core;
class GUIElement;
class MenuStateMachine;
class Toolchain;
namespace QF {
class Texture;
}

class VRSelector : public QF::EventReceiver<QF::BasicEvents::OnMouseButtonEvent>,
                   public QF::EventReceiver<QF::BasicEvents::OnMouseMoveEvent>,
                   public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  // Message colours.
  static constexpr glm::ivec4 kWhite{255, 255, 255, 255};
  static constexpr glm::ivec4 kRed{255, 20, 20, 255};

  explicit VRSelector(Core* core);
  ~VRSelector() override;
  VRSelector(const VRSelector&) = delete;
  VRSelector& operator=(const VRSelector&) = delete;

  // Starts the null back end, loads the overlay and enters state 0.
  void Init(QF::EventManager* events, MenuStateMachine* menus,
            std::shared_ptr<Toolchain> toolchain);
  // One frame: overlay, message and VR-off timers, auto-bind and status reports.
  // `pointsPerPixel` is 72 / the monitor's dots per inch.
  void Update(const QF::ScreenBufferSizes& sizes, const glm::vec2& pointsPerPixel, float seconds);
  // Draws the overlay and the project title at `dpi` (hidden, or while menus are open outside
  // VR, draws nothing; in a headset with the menus open only the headset button shows, the
  // others standing where the navigation bar comes when one looks down).
  void Draw(int dpi);

  // Tries to reach `state` (see the file comment); true when it was reached. The second form
  // hands the OpenVR start-up error back for state 3.
  bool TrySetState(int state);
  bool TrySetState(int state, std::string& error);

  // True in states 2 and 3, while a headset is in use.
  bool ShouldUseVirtualDisplay() const { return m_state == 2 || m_state == 3; }
  bool ShouldUseHeadTrackedPointer() const { return m_state == 2; }
  int GetCurrentState() const { return m_state; }
  // The active back end; empty before `Init`.
  std::shared_ptr<QF::VR::IVR> GetVR() const { return m_vr; }
  // Replaces the back end (a host's or a test's own); the old one goes with its last holder.
  void SetVR(std::shared_ptr<QF::VR::IVR> vr) { m_vr = std::move(vr); }
  // Sets the state without starting a back end (a host's or a test's own back end). A change
  // asks the tool manager to set the tools' scenes up again.
  void SetCurrentState(int state);
  // The headset family of the active back end: 0 HTC, 1 Oculus, 2 Windows Mixed Reality,
  // 3 the same with its motion controllers, 4 another (also without a back end or for a value
  // outside 0-5), 5 no headset.
  int GetHeadsetFamily() const;

  // Full screen of the application's window (see platform/nativewindow).
  bool GetFullscreen() const;
  void SetFullscreen(bool fullscreen);
  bool GetIsHidden() const { return m_hidden; }
  void SetIsHidden(bool hidden) { m_hidden = hidden; }
  bool GetAutoBindSteamVR() const { return m_autoBind; }
  void SetAutoBindSteamVR(bool on) { m_autoBind = on; }
  bool GetAutoBindSteamVRLocal() const { return m_autoBindLocal; }
  void SetAutoBindSteamVRLocal(bool on);
  // Switches VR off after `seconds`.
  void SetVrOffTimer(float seconds) { m_vrOffTimer = seconds; }

  // The prompt line.
  const std::string& GetMessage() const { return m_message; }
  const glm::ivec4& GetMessageColor() const { return m_messageColour; }
  // The overlay's element of that name; null before `Init` or when the layout lacks it.
  GUIElement* GetElement(const std::string& name) const;
  // The icon file the "vr_enable" button shows.
  const std::string& GetEnableIcon() const { return m_enableIcon; }
  float GetIdleTimer() const { return m_idleTimer; }

  // The title's text style for a drawable area in square points, and its alpha at the
  // overlay time.
  static const char* TitleStyle(double areaPoints);
  static int TitleAlpha(float overlaySeconds);

  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& event) override;

 private:
  void SetUpNullBackEnd();
  void Activate(int state);
  void RefreshButtons();
  // Whether element `index` of the overlay is drawn now (the overlay, the element and, for a
  // check box, the area it sits in): only those take the window's pointer and clicks.
  bool IsDrawn(size_t index) const;
  void ApplyDefaultAudioDevices();
  bool StartOculus();
  void SetMessage(const std::string& text, const glm::ivec4& colour, float seconds = 0.0f);
  void UpdateAutoBind(float seconds);
  // Captures the view: with a project as a card, else as "<local date and time>.png" in the
  // working folder. A picture that cannot be written is reported on the prompt.
  void Catalogue();
  void OnCatalogueWritten(const std::string& path, bool written);

  Core* m_core;
  MenuStateMachine* m_menus = nullptr;
  QF::EventManager* m_events = nullptr;
  std::shared_ptr<QF::VR::IVR> m_vr;
  std::unique_ptr<GUIElement> m_overlay;
  // "Promt", "vr_enable", "vr_oculus", "vr_vive", "catalogue", "fullscreen_hover",
  // "mic_hover", "split_hover", "split_eye", "fullscreen", "muteButton2D".
  std::array<GUIElement*, 11> m_elements{};
  QF::ScreenBufferSizes m_sizes{};
  glm::vec2 m_pointsPerPixel{1.0f};
  int m_state = 0;
  int m_lastHeadsetState = 0;
  std::string m_enableIcon;
  // The headset button's three pictograms, by name, loaded once at Init.
  std::map<std::string, std::shared_ptr<QF::Texture>> m_enableIcons;
  std::string m_message;
  int m_promptFont = -1;
  float m_messageTime = 0.0f;
  float m_vrOffTimer = 0.0f;
  glm::ivec4 m_messageColour{kWhite};
  float m_overlayTimer = 0.0f;
  // The project whose caption the overlay timer counts for: another one (or a new name)
  // shows its caption afresh, as the intro sequence's end does.
  const void* m_captionProject = nullptr;
  std::string m_captionName;
  std::shared_ptr<Toolchain> m_toolchain;
  bool m_hidden = false;
  bool m_autoBind = false;
  bool m_autoBindLocal = false;
  float m_autoBindTimer = 0.0f;
  float m_statusTimer = 0.0f;
  float m_idleTimer = 0.0f;
  bool m_runtimeRestarted = false;
  // Without a window to ask, full screen is only remembered.
  bool m_fullscreen = false;
  // The catalogue's write reports back through a weak reference: after the selector went
  // nothing is told.
  std::shared_ptr<VRSelector*> m_self = std::make_shared<VRSelector*>(this);
};
