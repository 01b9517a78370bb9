// Teleprompter: the script panel a presenter reads from.
//
// So far it is created, initialised and advanced in the application's order and keeps what
// the drone camera and the drone director set as plain values: where it stands, whether it is
// shown, the scripts it offers and the selected one, the scroll speed and single- or
// full-script mode. Its layout, text and scrolling come with the presentations.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

class Core;

class Teleprompter {
 public:
  explicit Teleprompter(Core*) {}
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;
  // Reads its layout and settings.
  void Init() {}
  void Update(float) {}

  glm::vec3 GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  bool GetIsVisible() const { return m_visible; }
  void SetIsVisible(bool visible) { m_visible = visible; }
  // The names of the scripts on offer, and the selected one ("" for none).
  const std::vector<std::string>& GetScriptNames() const { return m_scriptNames; }
  void SetScriptNames(std::vector<std::string> names) { m_scriptNames = std::move(names); }
  const std::string& GetCurrentScriptName() const { return m_currentName; }
  void SelectScript(const std::string& name) { m_currentName = name; }
  // Reads the selected script again; counted so far.
  void ReloadCurrentScript() { ++m_reloads; }
  int GetReloadCount() const { return m_reloads; }
  float GetScrollSpeed() const { return m_scrollSpeed; }
  void SetScrollSpeed(float speed) { m_scrollSpeed = speed; }
  // Whether all scripts show one after another instead of only the selected one.
  bool GetFullScript() const { return m_fullScript; }
  void SetFullScript(bool full) { m_fullScript = full; }

 private:
  glm::vec3 m_position{0.0f};
  bool m_visible = false;
  std::vector<std::string> m_scriptNames;
  std::string m_currentName;
  int m_reloads = 0;
  float m_scrollSpeed = 1.0f;
  bool m_fullScript = false;
};
