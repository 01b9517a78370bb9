// GUILoader: reads the in-world GUI layouts (XML) of the menus from its folder.
//
// So far it keeps the folder the layouts are read from ("Menus/" after start-up); the actor
// registry and the layout reader come with the GUI framework.
// Thread safety: the frame thread; the folder is set during start-up.
#pragma once

#include <string>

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

 private:
  GUILoader() = default;
  std::string m_folder;
};
