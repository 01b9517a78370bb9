// CutPlaneManager: what a project's cut-plane menus need around its planes: the colour of each
// of the ten planes (colour i colours plane i, RGBA on a 0-255 scale) and the two refresh flags
// (first: the right-hand menu must rebuild its list; second: the left-hand one).
//
// The planes themselves live in the project's octree driver. Deleting a plane recycles its
// colour to the end of the list, so that the planes moving down keep theirs.
// Ownership: the project owns it through a shared pointer. Thread safety: the frame thread.
#pragma once

#include <utility>
#include <vector>

#include <glm/vec4.hpp>

class Core;

namespace ProjectIO {
class DBAccessor;
}

class CutPlaneManager {
 public:
  static constexpr int kPlaneCount = 10;

  // Both flags set (both menus build their lists on first use); the ten default colours.
  explicit CutPlaneManager(Core* core);
  CutPlaneManager(const CutPlaneManager&) = delete;
  CutPlaneManager& operator=(const CutPlaneManager&) = delete;

  std::pair<bool, bool> GetFlags() const { return m_flags; }
  void SetFlags(std::pair<bool, bool> flags) { m_flags = flags; }
  // The colour of plane `index`; transparent black for an index outside the list.
  glm::vec4 GetColor(int index) const;
  const std::vector<glm::vec4>& GetColors() const { return m_colors; }
  // Moves the colour at `index` to the end of the list; nothing for an index outside 0-9 or
  // the list.
  void RecycleColor(int index);
  // Restores the colours from the current experiment's "cutPlanesColorList"; a missing or
  // empty record keeps the current ones. A damaged record throws the serialisation error,
  // with nothing changed.
  void InjectDB(const ProjectIO::DBAccessor& db);

 private:
  Core* m_core;
  std::pair<bool, bool> m_flags{true, true};
  std::vector<glm::vec4> m_colors;
};
