// PointTraceManager: a project's point traces (single points placed while tracing).
//
// So far what the project calls: the visibility the voice command toggles, the per-frame
// update (nothing to draw yet) and the database hand-over, which keeps the accessor for the
// records that come with tracing.
// Thread safety: the frame thread.
#pragma once

#include "projectfileio/dbaccessor.h"

class BaseProject;
class GeometryRenderer;

class PointTraceManager {
 public:
  PointTraceManager() = default;
  PointTraceManager(const PointTraceManager&) = delete;
  PointTraceManager& operator=(const PointTraceManager&) = delete;

  bool GetShowPoints() const { return m_showPoints; }
  void SetShowPoints(bool show) { m_showPoints = show; }
  void Update(GeometryRenderer*, BaseProject*) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
  bool m_showPoints = true;
};
