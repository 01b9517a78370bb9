// MeshReviewPointManager: the review points placed on a project's meshes.
//
// So far what the project calls: the per-frame update (nothing to draw yet) and the database
// hand-over, which keeps the accessor for the records that come with mesh review.
// Thread safety: the frame thread.
#pragma once

#include "projectfileio/dbaccessor.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;

class MeshReviewPointManager {
 public:
  explicit MeshReviewPointManager(int kind) : m_kind(kind) {}
  MeshReviewPointManager(const MeshReviewPointManager&) = delete;
  MeshReviewPointManager& operator=(const MeshReviewPointManager&) = delete;

  void Update(GeometryRenderer*, RoomManager*, BaseProject*) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  int m_kind;
  ProjectIO::DBAccessor m_db;
};
