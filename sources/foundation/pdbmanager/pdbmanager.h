// PDBManager: the molecules (PDB structures) placed in a project.
//
// So far what the project calls: its two updates (the synchronous one in the frame, the other
// from the project's geometry job into the back buffer; nothing to draw yet) and the database
// hand-over, which keeps the accessor for the records that come with molecules.
// Thread safety: `Update` runs on a worker under the project's geometry lock; the rest on the
// frame thread.
#pragma once

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

class PDBManager {
 public:
  explicit PDBManager(Core* core) : m_core(core) {}
  PDBManager(const PDBManager&) = delete;
  PDBManager& operator=(const PDBManager&) = delete;

  void Update(GeometryRenderer*, BaseProject*) {}
  void UpdateSynchronous(GeometryRenderer*, BaseProject*) {}
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }
  // Places the molecules in the project's model space.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }

 private:
  Core* m_core;
  ProjectIO::DBAccessor m_db;
  glm::mat4 m_transform{1.0f};
};
