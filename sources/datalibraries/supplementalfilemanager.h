// SupplementalFileManager: moves supplemental files between users and folders.
//
// So far it is created and advanced in the application's order; transfers come with the data
// libraries.
// Thread safety: the frame thread.
#pragma once

#include <string>

class Core;

class SupplementalFileManager {
 public:
  explicit SupplementalFileManager(Core*) {}
  SupplementalFileManager(const SupplementalFileManager&) = delete;
  SupplementalFileManager& operator=(const SupplementalFileManager&) = delete;
  void Update() {}
  // The position of the slide on show in the active files list (-1: none).
  int GetSlideIndex() const { return m_slideIndex; }
  void SetSlideIndex(int index) { m_slideIndex = index; }
  // Opens the project a card belongs to; so far the path is kept.
  void LaunchOVC(const std::string& path) { m_launched = path; }
  const std::string& GetLastLaunched() const { return m_launched; }
  // The supplemental image on the room's TV; empty while none is shown.
  const std::string& GetDisplayImageName() const { return m_displayImageName; }
  void SetDisplayImageName(const std::string& name) { m_displayImageName = name; }

 private:
  int m_slideIndex = -1;
  std::string m_launched;
  std::string m_displayImageName;
};
