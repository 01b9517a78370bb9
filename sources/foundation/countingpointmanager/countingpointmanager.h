// The counting-point manager keeps the counted points of a project. So far its point record
// (the binary layout of a point is shared by the project database, multi-user packets and
// library files), the temporary points that automatic counting hands over (the count's
// result, shown until the user keeps or drops it), the visibility of the count and the mode
// the project's update reads. Drawing the points comes with the counting tools; until then the
// per-frame update draws nothing.
// Thread safety: the temporary points and their flags are guarded by one mutex; automatic
// counting inserts them from a worker thread while the frame thread draws.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class RoomManager;

class CountingPointManager {
 public:
  struct ColorPoint {
    glm::vec3 position{0.0f};
    int color = 0;
    int uniqueID = 0;
  };

  void InjectCore(Core* core) { m_core = core; }
  // Once per frame from the owning project's update, drawing into `renderer`.
  void Update(float /*seconds*/, GeometryRenderer* /*renderer*/, RoomManager* /*room*/,
              BaseProject* /*project*/) {}
  // The manager's mode: 1 while counted points are being proofread.
  int GetState() const { return m_state; }

  // Appends each point, clamped into the box (first: minimum, second: maximum) per axis, to
  // the temporary points; the count is shown and the menus are flagged as changed.
  void InsertTempPoints(const std::vector<glm::vec3>& points,
                        const std::pair<glm::vec3, glm::vec3>& box);
  void SetDrawTempPoints(bool draw);
  bool GetDrawTempPoints() const;
  // Shows the last temporary points when asked, some exist and the setting
  // "showLastCountResult" is on.
  void SetDrawLastTempPoints(bool draw);
  bool GetDrawLastTempPoints() const;
  int GetTempPointCount() const;
  // A copy of the temporary points.
  std::vector<glm::vec3> GetTempPoints() const;
  bool GetShowCount() const;
  // Shows or hides the counting points; the menus learn of it through `menusDirty`.
  void SetShowCount(bool show, std::pair<bool, bool> menusDirty = {true, true});
  // Whether the menus must show a change; (main menu, counting menu).
  std::pair<bool, bool> GetAreMenusDirty() const;

  // The project's database; the records are read with the manager's tools.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  Core* m_core = nullptr;
  int m_state = 0;
  ProjectIO::DBAccessor m_db;
  mutable std::mutex m_countMutex;
  std::vector<glm::vec3> m_tempPoints;
  std::vector<glm::vec3> m_lastTempPoints;
  bool m_drawTempPoints = false;
  bool m_drawLastTempPoints = false;
  bool m_showCount = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
};
