// CountProofreader: the review of automatically counted points, point by point.
//
// So far what the project calls: the per-frame update while counting points are being
// proofread (nothing to draw yet) and the database hand-over, which keeps the accessor.
// Thread safety: the frame thread.
#pragma once

#include "projectfileio/dbaccessor.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;

class CountProofreader {
 public:
  CountProofreader() = default;
  CountProofreader(const CountProofreader&) = delete;
  CountProofreader& operator=(const CountProofreader&) = delete;

  void Update(float, GeometryRenderer*, RoomManager*, BaseProject*) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
};
