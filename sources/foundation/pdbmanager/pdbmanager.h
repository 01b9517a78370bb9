// PDBManager: the protein structures placed in a project. It loads the structures its
// project's database lists ("pdb::" + name records; each structure from its
// "embeddedPDBs::" record, else from name + ".bin" in `ProgramData`), draws them beside the
// volume as ball-and-stick models coloured by element or by chain (the setting
// "pdbChainColoring"), and, while "enablePDBInteraction" is on, makes every residue atom a
// grabbable point whose hover or selection shows its residue enlarged with a label.
//
// Each manager registers its atoms in an object-scene group of its own ("PDB" + a number), so
// one project closing keeps another's atoms. Names from the database must be one path
// component; an unreadable structure is logged ("Could not read structure <name>: <what>")
// and skipped, and the project opens without it. More than 1,000,000 atoms in one load turn
// interaction off in the saved settings and, for the manager's life, leave out bonds far
// from the viewer.
// Thread safety: `Update` runs on a worker under the project's geometry lock; everything
// else on the frame thread. `Update` holds the structure list while it draws, so a reload
// (`InjectDB`) waits for it; the highlight that the interaction callbacks write is copied
// under the manager's mutex, and the labels drawn on the frame thread are those the last
// `Update` found.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/pdbmanager/molecularstructure.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class InteractiveObject;

class PDBManager {
 public:
  // `core` may be null (no object scene, no labels, no viewer).
  explicit PDBManager(Core* core);
  ~PDBManager();
  PDBManager(const PDBManager&) = delete;
  PDBManager& operator=(const PDBManager&) = delete;

  // Loads the structures the database lists (dropping those of an earlier call) and keeps
  // the accessor.
  void InjectDB(ProjectIO::DBAccessor db);
  // Draws every structure into `renderer` and places the atoms' objects; returns the value
  // of "enablePDBInteraction" it read. `project` may be null (identity placement).
  bool Update(GeometryRenderer* renderer, BaseProject* project);
  // Draws the label of each structure with a hovered or selected atom.
  void UpdateSynchronous(GeometryRenderer* renderer, BaseProject* project);
  // The atom's element colour, or its chain's colour while chain colouring is on.
  glm::ivec3 GetAtomColor(const Atom& atom) const;
  bool HasPDBs() const { return !m_structures.empty(); }
  // Places the molecules in the project's model space.
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }
  // One stick between the bond's atoms, with a sphere at each end.
  void DrawBond(const Bond& bond, GeometryRenderer* renderer, const glm::mat4& model, float width,
                float cut, const glm::vec3& viewer);

  // The loaded structures, their object-scene group and the large-structure mode.
  const std::vector<std::unique_ptr<MolecularStructure>>& GetStructures() const {
    return m_structures;
  }
  const std::string& GetObjectGroup() const { return m_group; }
  bool IsLargeStructure() const { return m_largeStructure; }

  // The information text of an atom: "Atom: NAME\nSerial: N\nResidue: RES \nSequence: N\n
  // Chain: C " (no final line feed).
  static std::string GetAtomInfoText(const Atom& atom);

 private:
  void DropStructures();
  void InstallInteraction(MolecularStructure& structure,
                          std::vector<std::shared_ptr<InteractiveObject>>& objects);
  std::vector<std::shared_ptr<InteractiveObject>> CollectObjects(
      const MolecularStructure& structure) const;

  Core* m_core;
  ProjectIO::DBAccessor m_db;
  std::vector<std::unique_ptr<MolecularStructure>> m_structures;
  glm::mat4 m_transform{1.0f};
  float m_atomScale = 0.3f;
  float m_bondScale = 0.1f;
  std::atomic<bool> m_interactionEnabled{false};
  std::atomic<bool> m_chainColoring{false};
  std::atomic<bool> m_largeStructure{false};
  std::string m_group;
  // The structure list: held by `Update` (on the worker) for its whole run and by whatever
  // replaces the list.
  std::mutex m_structuresMutex;
  // The structures' highlight fields and the labels `Update` leaves for `UpdateSynchronous`.
  mutable std::mutex m_mutex;
  struct Label {
    std::string text;
    glm::vec3 position{0.0f};  // in the project's model space
  };
  std::vector<Label> m_labels;
};

namespace ProjectIO {
// The records under `prefix` whose values are not empty, by full key; a value that is no
// whole matrix reads as the identity.
std::map<std::string, glm::mat4> ReadMat4Records(const DBAccessor& db, const std::string& prefix);
// The structure stored under `key`; false (structure untouched) when the key is absent.
// Throws as LoadMolecularStructure does for damaged bytes.
bool ReadMolecularStructure(const DBAccessor& db, const std::string& key,
                            MolecularStructure& structure);
}  // namespace ProjectIO
