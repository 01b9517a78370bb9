// MeshManager: a project's surface meshes in its database and in its mesh set.
//
// Builds from masks (`CreateMeshes`) or from intensity levels (`CreateMeshByIntensity`) cut
// the region of interest into the project's blocks of one level (the mesh depth) and take
// each block through three stages: on a worker of the shared pool the block is read, grown by
// one voxel layer from its +x, +y, +z neighbours and given the mask labels over the same
// voxels; on the frame thread the mask-cull pass decides what is inside; on a worker again
// marching cubes stores the block's piece. The block that finds itself last welds the pieces
// (one mesh per mask id or level, or one in all, split into its connected components),
// smooths them, gives them normals and physical units, and hands each to `AddMesh` as
// "<project>_<date-time>_<id, level or index>.obj" (':' in the project name becomes '_'),
// which puts it into the set unsaved with its palette colour.
//
// Settings read when a build starts: "mcDepth" (0..2: the level is round(height * depth / 2)),
// "mcSmoothness", "mcConnectedComponents", "mcSimpl", "positiveMask", "watertight".
//
// Stored meshes (meshmanagerrecords.cpp): loads, saves, tags and opacities, transforms.
// Mesh files (meshmanagerio.cpp): OBJ export and model import run as one job at a time on the
// manager's IO thread; the progress getters may be read from any thread while it runs, and
// every job ends at 100 %.
// Shared state (meshmanagerupdate.cpp): the per-frame update adopts the session's tag
// opacities, global opacity, highest-tag rule and selected mesh from the world state.
//
// Ownership: the manager owns its piece store; builds, loads and saves keep the state they
// share with the manager alive while any of their tasks is queued, so the manager may go at
// any time: their completions then do nothing. The destructor waits for a running IO job.
// The cull program is not owned: it is a cached program that outlives every build.
// Thread safety: `CreateMeshes`, the setters and `Update` run on the frame thread (the thread
// of the GL context), which must run the shared pool's main-thread list (`TaskManager::Update`);
// `GetState`, the colour and opacity queries and the IO progress may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectimplinterface.h"

namespace QF {
class Shader;
class Texture;
}  // namespace QF
class MeshSet;
class SurfaceMesh;
class TaskManager;
namespace StateSync {
class WorldState;
}

// A review tag of the mesh manager, shared by the meshes that carry it.
struct MeshTag {
  std::string name;
  int32_t grade = 0;        // 0: ungraded
  float reviewTime = 0.0f;  // seconds under review
};

class Core;

class MeshManager {
 public:
  MeshManager();
  ~MeshManager();
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  // The project hands over its Core.
  void SetCore(Core* core) { m_core = core; }
  // The pool every mesh task runs on (the shared one); its completions run on the frame
  // thread before the projects update.
  TaskManager* GetTaskManager() const;
  // The mesh-selector menus' refresh requests: low byte the right hand's, high byte the left's.
  void SetMenuRefreshFlags(uint16_t flags) { m_menuRefreshFlags = flags; }
  uint16_t GetMenuRefreshFlags() const { return m_menuRefreshFlags; }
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
  bool CreateMeshes(std::shared_ptr<MeshSet> set, ProjectIO::Project project,
                    QF::Shader* cullProgram, std::vector<uint16_t> labels, int frame,
                    uint8_t bitLabels);
  // Starts a build of one mesh per intensity level of `intensities` (16-bit levels; 8-bit
  // volumes give theirs shifted left by 8, as their voxels read in 16 bits). The cull pass
  // keeps the region's voxels of channel `GetMeshChannel` by their own level, masks aside;
  // each level makes one mesh named and coloured by its level as mask builds are by id, and
  // connected components are not split. An empty list logs "No mesh was found." and ends.
  // Refusals and requirements as `CreateMeshes`.
  bool CreateMeshByIntensity(std::shared_ptr<MeshSet> set, ProjectIO::Project project,
                             QF::Shader* cullProgram, std::vector<uint16_t> intensities, int frame);
  // The octree level and smoothing passes of the next build (as set by the region tool; the
  // build reads "mcDepth" and "mcSmoothness" when these were never set).
  void SetMeshLevel(int level) { m_level = level; }
  int GetMeshLevel() const { return m_level; }
  void SetMeshSmoothness(int passes) { m_smoothness = passes; }
  int GetMeshSmoothness() const { return m_smoothness; }
  void SetIntensityRequestPending(bool pending) { m_intensityRequestPending = pending; }
  bool GetIntensityRequestPending() const { return m_intensityRequestPending; }
  // A build was asked for (the region tool's menu marks its intensity builds) and has not
  // started: the region tools wait for it as for a running build. It counts only while the
  // intensity request is pending, so a build that started at once, or whose request was
  // answered, leaves nothing to wait for.
  void SetBuildRequested(bool requested) { m_buildRequested = requested; }
  bool IsBuildRequested() const { return m_buildRequested && m_intensityRequestPending; }

  // Puts a new mesh into `set`: its box is registered as pending now (any thread); on the
  // frame thread the name gets palette colour `ordinal`, the mesh is uploaded keeping its CPU
  // copy, joins the set counted as unsaved, and the running task count goes down by one
  // ("A new mesh is pushed to video memory.", then "All new meshes loaded." at 0).
  // REQUIRES: the caller raised the task count by one for this mesh.
  void AddMesh(const std::shared_ptr<MeshSet>& set, const std::string& name,
               std::shared_ptr<SurfaceMesh> mesh, int ordinal);

  // The store the block passes fill.
  MeshPieceStore& GetPieceStore() { return *m_store; }

  // ---- Stored meshes (meshmanagerrecords.cpp) ----------------------------------------------
  // The project database that every mesh record read and write goes to; re-reads the stored
  // colours ("meshColors::", 0-255 components) and tag opacities ("tagOpacities::").
  // Also makes a tag for every name of "meshTags" with its "tagOpacities::" (1 when absent).
  // Damaged values are skipped with a warning naming the error.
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
  // Also sent to the session when the manager belongs to a core's project.
  void SetGlobalOpacity(float opacity);
  // With `persist` also stored as "tagOpacities::" + tag; the whole table goes to the session.
  void SetTagOpacity(const std::string& tag, float opacity, bool persist = false);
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
  // Stores the set's unsaved tail (its last unsaved-count meshes that are unsaved and hold
  // their CPU arrays) on the pool: one task per mesh writes geometry, box, meta and the
  // mesh's colour (its new-mesh colour, else (100, 100, 100)) and frees the CPU arrays; the
  // last one resets the set's unsaved count, clears the new-mesh colours and logs "New
  // meshes have been saved.". The task count is raised until every task ended.
  void SaveMeshSet(const std::shared_ptr<MeshSet>& set);
  // Drops the painted vertices and stores the mesh with its colour (black when it has none).
  // False when nothing was written. REQUIRES: the mesh's CPU arrays with all words.
  bool SavePaintedMesh(const std::shared_ptr<SurfaceMesh>& mesh);
  // Gives every target the source's "meshMaterials::" record; nothing when the source has no
  // texture or the manager is going.
  void CopyMaterialRecords(const std::string& source, const std::vector<std::string>& targets);
  // Deletes the seven per-mesh records of the name; an empty name deletes nothing.
  void DeleteMeshRecords(std::string name);

  // ---- Mesh files (meshmanagerio.cpp) ---------------------------------------------------
  // Meshes are stored and drawn in the volume's voxels counted from its corner (voxel i spans
  // i..i+1 on each axis). Files hold them in one of two frames:
  //  - `Physical`: the project's unit (that of "voxelSize", such as µm) with the origin at
  //    the first voxel's centre, as calibrated tools (skimage, VTK) write meshes of a stack;
  //  - `Voxels`: the stored frame itself, which files of earlier builds hold.
  // Exports begin with a comment line naming the frame ("# frame: physical ..." or
  // "# frame: voxels ..."); an OBJ file that names its frame so is read in it, any other
  // file in the manager's file frame (`Physical` unless set).
  enum class FileFrame : uint8_t { Physical, Voxels };
  void SetFileFrame(FileFrame frame) { m_fileFrame = frame; }
  FileFrame GetFileFrame() const { return m_fileFrame; }
  // file = (stored - offset) * scale; stored = file / scale + offset.
  struct FileMapping {
    glm::vec3 scale{1.0f};
    glm::vec3 offset{0.0f};
  };
  // The mapping of `frame` for the database's voxel size (an axis whose size is not a
  // positive finite number counts as 1).
  FileMapping GetFileMapping(FileFrame frame) const;
  // Moves the positions of a file being imported into the stored frame (the readers call it
  // before storing a mesh).
  void FileToStored(std::vector<glm::vec3>& positions) const;
  // Starts an OBJ export of names[i] to paths[i] (pairs up to the shorter list) on the IO
  // thread, after the previous job ended. Each file is the frame's comment line, then
  // "v %f %f %f" per vertex in the file frame, then "f %d %d %d" per triangle, written whole
  // or not at all; an extension becomes ".obj".
  void ExportMeshOBJs(std::vector<std::string> names, std::vector<std::string> paths);
  // The export job on the calling thread: true when every file was written; false when
  // cancelled or a file failed ("Mesh export failed: %s"). Ends at 100 % in every case.
  bool WriteMeshOBJs(const std::vector<std::string>& names, const std::vector<std::string>& paths);
  // Starts `ImportMeshFiles` on the IO thread, after the previous job ended.
  void ImportMeshOBJs(std::vector<std::string> paths);
  // Imports each file by extension (".fbx", ".obj", ".ng", ".stp", ".step", ".glb", any
  // case) into the database under its file name (':' becomes '_'). A file of another
  // format, one that is not there and one from which no mesh was stored are skipped, each
  // with a warning naming it and why ("Mesh file <path> skipped: ..."). False when cancelled
  // or when no mesh was stored. Ends at 100 %.
  bool ImportMeshFiles(const std::vector<std::string>& paths);
  bool ImportMeshOBJsSync(const std::vector<std::string>& paths) { return ImportMeshFiles(paths); }
  void CancelMeshIO() { m_ioCancel = true; }
  float GetMeshIOPercentage() const { return m_ioPercentage; }
  std::string GetMeshIOName() const;
  // (items started, item count).
  glm::ivec2 GetMeshIOItemizedProgress() const {
    return {m_ioItemIndex.load(), int(m_ioItemCount)};
  }
  // The meshes the last import stored, and the files it skipped (path, why).
  int GetMeshesImported() const { return m_ioStored; }
  std::vector<std::pair<std::string, std::string>> GetSkippedMeshFiles() const;
  // A reader of the running import has stored its mesh.
  void NoteImportedMesh() { ++m_ioStored; }
  // The database the IO jobs and readers write to (a copy of the injected accessor).
  ProjectIO::DBAccessor GetDB() const;

  // ---- Per frame and shared state (meshmanagerupdate.cpp) --------------------------------
  // Runs on the frame thread once per frame: adopts the world state's shared values when a
  // peer or a narration changed it (a damaged section changes nothing, one warning per
  // change), then clears both hovers.
  void Update();
  // The update's shared part with the world state given: section 16 (tag opacities), the
  // global opacity and highest-tag flag, section 29 (the selected mesh's name, looked up in
  // `set`). A damaged section or a non-finite value changes nothing.
  void ApplyWorldState(const StateSync::WorldState& state, MeshSet* set);
  void SetSelectedMesh(std::shared_ptr<SurfaceMesh> mesh);
  std::shared_ptr<SurfaceMesh> GetSelectedMesh() const { return m_selectedMesh; }
  void SetHoveredMesh(std::shared_ptr<SurfaceMesh> mesh, bool rightHand);
  std::shared_ptr<SurfaceMesh> GetHoveredMesh(bool rightHand) const {
    return m_hoveredMeshes[rightHand ? 0 : 1];
  }
  void SetLabelTexture(std::shared_ptr<QF::Texture> texture) {
    m_labelTexture = std::move(texture);
  }
  std::shared_ptr<QF::Texture> GetLabelTexture() const { return m_labelTexture; }
  void SetLabelSize(const glm::ivec2& size) { m_labelSize = size; }
  glm::ivec2 GetLabelSize() const { return m_labelSize; }

  struct Build;
  // The end of a build (workers): hand one mesh over, weld the pieces.
  static void HandOver(const std::shared_ptr<Build>& build, const std::string& name,
                       const MarchingCubesMesh& geometry, int ordinal);
  static void Weld(const std::shared_ptr<Build>& build);
  // The state stored meshes and their load tasks share with the manager.
  struct Records;

 private:
  // What the manager and its tasks share: the busy state, and whether the manager still
  // lives (the destructor clears it; completions that find it clear do nothing).
  struct Shared {
    mutable std::mutex mutex;
    bool building = false;
    bool alive = true;
    int taskCount = 0;
  };
  static void AddMeshTo(const std::shared_ptr<Records>& records,
                        const std::shared_ptr<Shared>& shared, const std::shared_ptr<MeshSet>& set,
                        const std::string& name, std::shared_ptr<SurfaceMesh> mesh, int ordinal);
  void StartIOJob(std::function<void()> job);
  bool StartBuild(std::shared_ptr<MeshSet> set, ProjectIO::Project project, QF::Shader* cullProgram,
                  std::vector<uint16_t> labels, int frame, uint8_t bitLabels, bool byIntensity);
  bool HighestTagRule() const;

  uint16_t m_menuRefreshFlags = 0x0101;
  int m_level = -1;       // -1: from "mcDepth"
  int m_smoothness = -1;  // -1: from "mcSmoothness"
  bool m_intensityRequestPending = false;
  bool m_buildRequested = false;
  // IO progress: written by the IO thread, read anywhere.
  std::atomic<float> m_ioPercentage{0.0f};
  std::atomic<uint32_t> m_ioItemCount{0};
  std::atomic<int32_t> m_ioItemIndex{0};
  std::atomic<int64_t> m_ioWorkTotal{0};
  std::atomic<int64_t> m_ioWorkDone{0};
  std::atomic<bool> m_ioCancel{false};
  std::atomic<int> m_ioStored{0};
  mutable std::mutex m_ioNameMutex;  // guards the name and the skipped files
  std::string m_ioName;
  std::vector<std::pair<std::string, std::string>> m_ioSkipped;
  std::shared_ptr<std::thread> m_ioThread;
  FileFrame m_fileFrame = FileFrame::Physical;
  // The frame of the file being imported (IO thread only).
  FileMapping m_importMapping;
  // Per-frame shared state.
  std::shared_ptr<SurfaceMesh> m_hoveredMeshes[2];  // right, left
  std::shared_ptr<SurfaceMesh> m_selectedMesh;
  std::shared_ptr<QF::Texture> m_labelTexture;
  glm::ivec2 m_labelSize{0};
  bool m_useHighestTagOpacity = false;
  uint64_t m_lastStateWarning = 0;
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
