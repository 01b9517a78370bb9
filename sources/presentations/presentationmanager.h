// PresentationManager: plays presentations (items that open projects and views).
//
// So far it keeps its state (0 idle, 1 playing) and the current presentation's items as plain
// values; loading and playing presentations come with the presentations.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

class Core;

class PresentationManager {
 public:
  explicit PresentationManager(Core*) {}
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;
  // One item of a presentation: the project it shows.
  struct Item {
    std::string projectName;
    std::string projectHash;
  };

  void Update(float) {}
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  const std::vector<Item>& GetCurrentPresentation() const { return m_items; }
  void SetCurrentPresentation(std::vector<Item> items) { m_items = std::move(items); }

 private:
  int m_state = 0;
  std::vector<Item> m_items;
};
