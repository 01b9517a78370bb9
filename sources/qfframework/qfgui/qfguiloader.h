// GUILoader: reads the in-world GUI layouts (XML) of the menus from its folder.
//
// So far it keeps the folder the layouts are read from ("Menus/" after start-up) and the
// names of the actor classes registered with it, in order; the actor factories and the
// layout reader come with the GUI framework.
// Thread safety: the frame thread; the folder is set and the classes are registered during
// start-up.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

class GUILoader {
 public:
  static GUILoader& GetInstance() {
    static GUILoader loader;
    return loader;
  }
  GUILoader(const GUILoader&) = delete;
  GUILoader& operator=(const GUILoader&) = delete;

  void SetFolder(const std::string& folder) { m_folder = folder; }
  const std::string& GetFolder() const { return m_folder; }

  // Registers an actor class by the name layouts use for it; logs
  // "Registered GUI actor <name> class".
  void RegisterActorClass(const std::string& name);
  const std::vector<std::string>& GetActorClasses() const { return m_actorClasses; }

  // The layouts' named colours (0-1 RGBA); opaque white for a name no layout defined.
  glm::vec4 GetColorVariable(const std::string& name) const {
    auto found = m_colors.find(name);
    return found == m_colors.end() ? glm::vec4(1.0f) : found->second;
  }
  void SetColorVariable(const std::string& name, const glm::vec4& colour) { m_colors[name] = colour; }

 private:
  GUILoader() = default;
  std::string m_folder;
  std::vector<std::string> m_actorClasses;
  std::map<std::string, glm::vec4> m_colors;
};
