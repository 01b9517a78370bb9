// HUD: what floats in front of the viewer in desktop and VR views alike: timed messages and
// warnings, the progress bar, the muted-microphone and grab-to-move icons, the narration
// recording panel with its timer, the scale bar and a black fade.
//
// The icons, the progress bar and the recording panel are elements of the layout
// "HUDTemplate.xml", rendered off screen into the HUD's own frame buffer (`PreDrawGUI`); that
// texture, the message texture (one slot shared by messages and warnings), the warning icon
// and the scale bar are drawn as quads through Core's geometry renderer, placed from the
// viewer (the tracked head in a headset, the desktop camera on the monitor) along the desktop
// camera's axes. Every HUD quad is an `EndQuads(true)` plane, in front of the room and the
// volumes. Messages and warnings expire by the clock (milliseconds, injectable for tests); a
// message replaces the texture of a showing warning and the other way round, while both
// clocks run on.
// Ownership: Core owns the HUD; the HUD owns its frame buffer, layout and scale bar.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "hud/hudscalebar.h"
#include "qfframework/qffbo.h"

class Core;
class GUIElement;

namespace QF {
class Texture;
}

class HUD {
 public:
  // The message shown last (message or warning): text, duration, scale and offset.
  struct Message {
    std::string text;
    int milliseconds = 0;
    float scale = 0.0005f;
    glm::vec3 offset{0.0f};
  };
  using Clock = std::function<int64_t()>;

  explicit HUD(Core* core);
  ~HUD();
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  // The frame buffer of the layout (`size`), the layout itself, the DPI of its pass.
  void Init(const glm::ivec2& size, const glm::ivec2& dpi);

  void ShowMessage(const std::string& text, int milliseconds);
  void ShowStickyMessage(const std::string& text) { ShowMessage(text, 100); }
  void ShowMessage_Scaled(const std::string& text, int milliseconds, float scale);
  // `offset` in the camera's axes (right, up, back) from the head.
  void ShowMessageAt(const std::string& text, int milliseconds, float scale,
                     const glm::vec3& offset);
  void ShowMessage_Offset(const std::string& text, int milliseconds, float scale,
                          const glm::vec3& offset) {
    ShowMessageAt(text, milliseconds, scale, offset);
  }
  // A red-backed message with the warning icon.
  void ShowWarning(const std::string& text, int milliseconds);
  // Replaces the message texture, leaving clocks and durations.
  void SetMessageText(const std::string& text);

  void ShowProgressBar();
  void HideProgressBar();
  // `fraction` 0-1; only while the bar is shown.
  void SetProgressValue(float fraction);

  // Renders the layout into the frame buffer when something in it changed or shows.
  void PreDrawGUI();
  // Adds the message, warning icon and panel quads to Core's geometry renderer. The first draw
  // of a session started with "demoMode" on (it is kept across restarts) first shows that
  // nothing will be saved and how to leave it (`kDemoNotice`, `kDemoNoticeMs`).
  void Draw();
  static constexpr const char* kDemoNotice =
      "Demo mode is on: no annotations will save.\nPress the O key on your keyboard to exit "
      "demo mode.";
  static constexpr int kDemoNoticeMs = 10000;
  // The scale bar of the desktop view.
  void UpdateScaleBar();
  void DrawScaleBar();
  // A black quad in front of the eye; `opacity` is clamped to 0-1.
  void DrawFade(float opacity);
  void SetFade(float opacity) { DrawFade(opacity); }

  // Readable state.
  const Message& GetLastMessage() const { return m_lastMessage; }
  bool IsMessageActive() const;
  bool IsWarningActive() const;
  bool GetProgressShown() const { return m_progressShown; }
  // The fraction the bar shows (0 while hidden).
  float GetProgressValue() const { return m_progressValue; }
  GUIElement* GetLayout() const { return m_layout.get(); }
  const QF::FBO& GetFrameBuffer() const { return m_frameBuffer; }
  const std::shared_ptr<QF::Texture>& GetMessageTexture() const { return m_messageTexture; }
  const std::shared_ptr<QF::Texture>& GetWarningIcon() const { return m_warningIcon; }
  const std::shared_ptr<QF::Texture>& GetFadeTexture() const { return m_fadeTexture; }
  glm::ivec2 GetMessageSize() const { return m_messageSize; }
  HUDScaleBar& GetScaleBar() { return m_scaleBar; }
  // Replaces the clock (milliseconds); the clocks of showing messages restart from it.
  void SetClock(Clock clock);

 private:
  void BuildMessageTexture(const std::string& text, const glm::vec4& background);
  void SetVisible(const char* name, bool visible);
  bool IsVisible(const char* name);
  int32_t Now() const { return int32_t(m_clock()); }
  // The camera's right, up and back axes.
  void CameraAxes(glm::vec3& right, glm::vec3& up, glm::vec3& back) const;
  // Where the viewer is: the tracked head in a headset, the desktop camera on the monitor.
  glm::vec3 ViewerPosition(bool headset) const;
  bool Muted() const;
  bool Recording() const;
  bool GrabWanted() const;

  QF::FBO m_frameBuffer;
  std::unique_ptr<GUIElement> m_layout;
  std::shared_ptr<QF::Texture> m_fadeTexture;
  std::shared_ptr<QF::Texture> m_warningIcon;
  std::shared_ptr<QF::Texture> m_messageTexture;
  glm::ivec2 m_messageSize{0};
  Core* m_core;
  HUDScaleBar m_scaleBar;
  int32_t m_savedFrameBuffer = 0;
  glm::ivec2 m_dpi{72};
  Clock m_clock;
  int32_t m_warningStart = 0;
  int32_t m_messageStart = 0;
  int32_t m_warningDuration = 0;
  int32_t m_messageDuration = 0;
  bool m_progressShown = false;
  float m_progressValue = 0.0f;
  float m_messageScale = 0.0005f;
  glm::vec3 m_messageOffset{0.0f};
  Message m_lastMessage;
  bool m_drawnOnce = false;
};
