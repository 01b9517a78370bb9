// MeshManager: a project's surface-mesh builds from its masks.
//
// A build (`CreateMeshes`) cuts the region of interest into the project's blocks of one level
// (the mesh depth), and takes each block through three stages: on a worker of the shared pool
// the block is read, grown by one voxel layer from its +x, +y, +z neighbours and given the
// mask labels over the same voxels; on the frame thread the mask-cull pass decides what is
// inside; on a worker again marching cubes stores the block's piece. The block that finds
// itself last welds the pieces (one mesh per mask id, or one in all, split into its connected
// components), smooths them, gives them normals and physical units, and hands each to the
// mesh sink as "<project>_<date-time>_<id or index>.obj".
//
// Settings read when a build starts: "mcDepth" (0..2: the level is round(height * depth / 2)),
// "mcSmoothness", "mcConnectedComponents", "mcSimpl", "positiveMask", "watertight".
//
// Ownership: the manager owns its piece store; a build keeps the store, the project and its
// own state alive while any of its tasks is queued, so the manager may go at any time (the
// build then finishes without handing anything over). The cull program is not owned: it is a
// cached program that outlives every build.
// Thread safety: `CreateMeshes` and the setters run on the frame thread (the thread of the
// GL context), which must run the shared pool's main-thread list (`TaskManager::Update`);
// `GetState` may be read from any thread. The sink is called on a worker of the shared pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectimplinterface.h"

namespace QF {
class Shader;
}
class MeshSet;
class SurfaceMesh;

// A review tag of the mesh manager, shared by the meshes that carry it.
struct MeshTag {
  std::string name;
  int32_t grade = 0;  // 0: ungraded
  float reviewTime = 0.0f;  // seconds under review
};

class Core;

class MeshManager {
 public:
  // Receives every finished mesh with its name. The mesh set replaces the default, which
  // drops the meshes.
  using MeshSink = std::function<void(std::string, std::shared_ptr<MarchingCubesMesh>)>;

  MeshManager();
  ~MeshManager();
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  void SetMeshSink(MeshSink sink);
  // The project hands over its Core.
  void SetCore(Core* core) { m_core = core; }
  // Per frame; nothing to advance until meshes are built in the background here.
  void Update() {}
  // The manager's two flags; a closing project sets both before it lets the manager go.
  void SetFlags(std::pair<bool, bool> flags) { m_flags = flags; }
  std::pair<bool, bool> GetFlags() const { return m_flags; }
  // The normalised region to mesh ((0,0,0)-(1,1,1) at first).
  void SetMeshRoi(const Box& roi);
  Box GetMeshRoi() const { return m_roi; }
  // The image channel whose values the cull pass thresholds.
  void SetMeshChannel(int channel) { m_channel = channel; }
  int GetMeshChannel() const { return m_channel; }
  // Cull only: the label form keeps every labelled voxel of the region, whatever its value.
  void SetSegmentationMode(bool cullOnly) { m_cullOnly = cullOnly; }
  bool GetSegmentationMode() const { return m_cullOnly; }

  // True while a build is under way or a mesh task (load, save) is counted as running.
  bool GetState() const;
  // Adds `delta` (negative to lower) to the running mesh-task count.
  void AdjustTaskCount(int delta);

  // Starts a build of `frame` over the labels `labels` (masks ids; bit mode when `bitLabels`
  // is 1: id k is inside where bit k - 1 is set) and returns at once. Refused (false,
  // nothing started): a build is under way, the project is empty, or the context lacks the
  // compute and read-back functions the cull pass needs ("E: Mesh build needs OpenGL 4.3
  // compute shaders.", logged once per manager). A build that finds no block or no triangle
  // logs "No mesh was found." and ends.
  // REQUIRES: the frame thread, with the GL context current; `cullProgram` set up by the
  // caller (its thresholds) and alive until the build ends.
  bool CreateMeshes(ProjectIO::Project project, QF::Shader* cullProgram,
                    std::vector<uint16_t> labels, int frame, uint8_t bitLabels);

  // The store the block passes fill.
  MeshPieceStore& GetPieceStore() { return *m_store; }

  // ---- Stored meshes (meshmanagerrecords.cpp) ----------------------------------------------
  // The project database that every mesh record read and write goes to; re-reads the stored
  // colours ("meshColors::", 0-255 components) and tag opacities ("tagOpacities::").
  void InjectDB(ProjectIO::DBAccessor db);
  // Sets the set's transform from "meshTransform" (identity when absent), registers every
  // "meshBoundingBoxes::" record as a pending box (or, when there is none, every
  // "meshes::" key as a pending name) and queues one load per pending name on the shared
  // pool: the record is read and checked on a worker; on the frame thread the mesh gets its
  // material texture and "meshTransform::" record, is uploaded (releasing its CPU copy) and
  // added to the set. A damaged or absent record leaves the set's pending list all the same
  // ("Mesh record %s is damaged: %s"). Loading also writes missing box and meta records.
  // REQUIRES: the frame thread runs the shared pool's `Update`; the set outlives nothing:
  // completions whose set has gone do nothing.
  void LoadMeshList(const std::shared_ptr<MeshSet>& set);
  // Makes loads not yet decoded stop early (their meshes never arrive).
  void CancelLoads();

  // RGB 0-1 for drawing: the stored colour, else the colour given to the new mesh, else
  // (0.8, 0.8, 0.8), which is then kept for the name.
  glm::vec3 GetMeshColor(const SurfaceMesh& mesh);
  // The global surface opacity combined with the mesh's tag opacities (a tag not in the table
  // enters with 1): the highest with the setting "useHighestMeshTagOpacity", else the lowest;
  // at most 1.
  float GetMeshOpacity(const SurfaceMesh& mesh);
  float GetGlobalOpacity() const;
  void SetGlobalOpacity(float opacity);
  void SetTagOpacity(const std::string& tag, float opacity);
  std::map<std::string, float> GetTagOpacities() const;
  // The tag names of "meshSpecificTags::" + name.
  std::vector<std::string> GetMeshSpecificTags(const SurfaceMesh& mesh) const;
  std::map<std::string, std::shared_ptr<MeshTag>> GetTags() const;
  // The manager's tag of that name, made when new.
  std::shared_ptr<MeshTag> GetOrAddTag(const std::string& name);
  // Colours (0-255) of new, unsaved meshes by name.
  void SetNewMeshColor(const std::string& name, const glm::vec3& color);
  void ClearNewMeshColors();
  // "meshTransform::" + name and "meshTransform". False (nothing written) without a database,
  // for a name that cannot be stored, or when the write fails.
  bool SaveMeshTransform(const glm::mat4& matrix, const std::string& name);
  bool SaveMeshSetTransform(const glm::mat4& matrix);

  struct Build;
  // The state stored meshes and their load tasks share with the manager.
  struct Records;

 private:
  std::pair<bool, bool> m_flags{false, false};
  struct Shared;
  static std::shared_ptr<Records> NewRecords(std::weak_ptr<Shared> shared);
  static void AdjustShared(const std::shared_ptr<Shared>& shared, int delta);
  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<Records> m_records;
  std::shared_ptr<MeshPieceStore> m_store;
  Box m_roi{glm::vec3(0.0f), glm::vec3(1.0f)};
  Core* m_core = nullptr;
  int m_channel = 0;
  bool m_cullOnly = false;
  bool m_reportedNoCompute = false;
};
