// HUD: the heads-up messages, warnings, progress bar and scale bar.
//
// So far it records the warnings it is asked to show (text and milliseconds); the panel, its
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

 private:
  std::vector<Warning> m_warnings;
};
