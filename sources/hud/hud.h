// HUD: the heads-up messages, warnings, progress bar and scale bar.
//
// So far it records the warnings it is asked to show (text and milliseconds), the progress
// value, and how often the frame asked it to prepare and draw its panels; the panel, its
// layout and drawing come with the rendering framework.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

class Core;

class HUD {
 public:
  struct Warning {
    std::string text;
    int milliseconds = 0;
  };

  explicit HUD(Core*) {}
  HUD(const HUD&) = delete;
  HUD& operator=(const HUD&) = delete;

  void Init(const glm::ivec2& /*targetSize*/, const glm::ivec2& /*dpi*/) {}
  void ShowWarning(const std::string& text, int milliseconds) {
    m_warnings.push_back({text, milliseconds});
  }
  const std::vector<Warning>& GetWarnings() const { return m_warnings; }
  // A timed message (the panel shows it for `milliseconds`); recorded so far.
  void ShowMessage(const std::string& text, int milliseconds) {
    m_messages.push_back({text, milliseconds});
  }
  const std::vector<Warning>& GetMessages() const { return m_messages; }
  // Renders the panel into its texture (once per frame).
  void PreDrawGUI() { ++m_preDraws; }
  // Adds the message, warning and panel quads in front of the head (once per frame).
  void Draw() { ++m_draws; }
  void UpdateScaleBar() {}
  void DrawScaleBar() {}
  void SetProgressValue(float value) { m_progress = value; }
  float GetProgressValue() const { return m_progress; }
  int GetPreDrawCount() const { return m_preDraws; }
  int GetDrawCount() const { return m_draws; }

 private:
  std::vector<Warning> m_warnings;
  std::vector<Warning> m_messages;
  float m_progress = 0.0f;
  int m_preDraws = 0;
  int m_draws = 0;
};
