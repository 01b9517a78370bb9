// SurfaceMesh: one triangle mesh of a project: its interleaved vertex words and indices
// (kept on the CPU while needed), the GL buffers it is drawn from, a collision mesh for ray
// and box queries, an optional 3-D material texture, its own transform, its bounds in mesh
// and world space and the flags the mesh set and tools use.
//
// Vertex layout: 4 to 7 32-bit words per vertex: position x, y, z (float); a packed normal
// (bytes 0-2 signed normal × 127, byte 3 the material index, the word's sign bit the painted
// flag); with colours one word of red, green, blue and the material index; with texture
// coordinates two floats u, v after everything else. Indices are 16-bit up to 65,535
// vertices, 32-bit beyond.
//
// The CPU copy keeps its own stride (`GetCpuFloatsPerVertex`): a positions-only read-back
// holds four words per vertex while the GPU buffer keeps its layout.
//
// Load: the record constructor checks the record before it sizes anything; a damaged
// record leaves an empty mesh with `GetLoadError` set and nothing thrown.
//
// Ownership: shared through std::shared_ptr by the mesh set and tools. GL names are deleted
// on the thread that owns the context: a mesh whose last owner lets go elsewhere posts the
// deletion to the shared pool's frame-thread list.
// Thread safety: construction, SetGeometry, BuildCollisionMesh and the saves on one worker
// before the mesh is shared; everything GL and every change after the mesh set holds it on
// the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/meshset/meshrecords.h"
#include "qfframework/qfscene/qfidrawablemesh.h"
#include "qfframework/qfscene/qfvertexbuffer.h"

namespace QF {
class Texture;
}
namespace ProjectIO {
class DBAccessor;
}
class MeshManager;
class Raster;
class TaskManager;
struct MarchingCubesMesh;
struct MeshTag;

class SurfaceMesh : public QF::IDrawableMesh {
 public:
  // Load constructor (a worker): checks and decoding only. Damaged records: see the header
  // comment; a set cancel flag stops before decoding and leaves no geometry. The collision
  // mesh, which costs far more than decoding, is the loader's next step on the same worker
  // (`BuildCollisionMesh`), so that callers that only read or re-save records skip it.
  SurfaceMesh(const MeshRecord& record, const std::string& name, const bool& cancel);
  // A new mesh: four words per vertex, visible and unsaved, no geometry.
  explicit SurfaceMesh(const std::string& name);
  struct ImportTag {};
  // An import mesh: as a new mesh but not unsaved; it is written, never drawn.
  SurfaceMesh(const std::string& name, ImportTag);
  ~SurfaceMesh() override;
  SurfaceMesh(const SurfaceMesh&) = delete;
  SurfaceMesh& operator=(const SurfaceMesh&) = delete;

  // Empty when the record loaded; else why it was refused.
  const std::string& GetLoadError() const { return m_loadError; }

  // Geometry.
  void SetGeometry(const MarchingCubesMesh& mesh, const bool& cancel);
  void SetVertices(std::vector<float>& vertices, int floatsPerVertex);
  void AllocateVertices(int count);
  void SetIndices32(std::vector<uint32_t>& indices);
  void SetIndices16(std::vector<uint16_t>& indices);
  void AllocateIndices32(int count);
  void AllocateIndices16(int count);
  void SetLocalBounds(const glm::vec3& min, const glm::vec3& max);
  // REQUIRES: the frame thread with the context current.
  void Upload(bool releaseCpuCopy) override;
  // REQUIRES: the frame thread; the CPU arrays are absent.
  void ReadBack(bool positionsAndNormalsOnly);
  void ReleaseCpuGeometry();
  void BuildCollisionMesh(bool cancelled);
  void ResetCollisionMesh();
  // The collision mesh of the CPU arrays as a new object that the mesh does not hold yet (null
  // when the arrays are short), so that a worker can build it while the frame thread still
  // picks with the old one; `SetCollisionMesh` swaps it in on the frame thread.
  std::unique_ptr<QF::CollisionMesh> MakeCollisionMesh() const;
  void SetCollisionMesh(std::unique_ptr<QF::CollisionMesh> mesh);
  // Builds the collision mesh of the CPU arrays on a worker of `pool` and swaps it in on the
  // frame thread (the pool's `Update`), so that a large new mesh draws and saves at once while
  // picking still finds nothing on it. The worker reads the arrays in place: until the swap a
  // release of them (after a save) waits for it, and a read-back keeps them as they are.
  // REQUIRES: the CPU arrays are present; called before the mesh is shared, or on the frame
  // thread.
  static void BuildCollisionMeshOn(const std::shared_ptr<SurfaceMesh>& mesh, TaskManager& pool);
  // True from BuildCollisionMeshOn until its swap.
  bool IsCollisionMeshPending() const { return m_collisionPending; }
  // Painting. Painted vertices carry the sign bit of word 3 on the card. `ApplyBrush` runs
  // `program` once over the vertex buffer: "EditMesh.cs" for meshes of four words per vertex
  // (others are refused with an error), built with EDIT_MESH_WORDS for any stride. With
  // `reset` every flag is cleared (nothing happens when none is set), else vertices within
  // |stroke.w| of stroke.xyz (mesh space) are flagged (w > 0) or unflagged; `counter` (a
  // storage buffer, sized here to 256 integers 16 apart) ends holding the painted count as
  // their sum, which is read back. Without OpenGL 4.3 compute it only clears the pending flag
  // ("Mesh painting needs OpenGL 4.3 compute shaders.", once).
  // REQUIRES: the frame thread with the context current.
  void ApplyBrush(QF::Shader* program, const glm::vec4& stroke, uint32_t counter, bool reset);
  // The side g of the cube of 64-vertex groups: the least g with g^3 >= ceil(count / 64).
  static int BrushGroupCount(int vertexCount);
  // Drops the painted vertices and every triangle using one from the CPU arrays (read back
  // with all words), renumbering the rest; indices become 16-bit when the kept vertices
  // allow. The local box becomes that of the kept vertices. A CPU copy that lacks words is
  // refused ("E: Painted vertices need the full vertex words.") and nothing changes.
  void RemovePaintedVertices();

  // Queries and drawing.
  // REQUIRES: the frame thread, the program in use.
  void Draw(QF::Shader* program) override;
  QF::CollisionMesh* GetCollisionMesh() override { return m_collisionMesh.get(); }
  float RayDistance(const glm::vec3& origin, const glm::vec3& direction) const;
  bool IsOutsideBox(const glm::vec3& min, const glm::vec3& max) const;
  void UpdateViewBounds(const glm::vec3& viewer, const glm::mat4& world);
  void GetLocalBounds(glm::vec3& min, glm::vec3& max) const;
  void GetWorldBounds(glm::vec3& min, glm::vec3& max) const;
  float GetCentreDistance() const { return m_centreDistance2; }
  float GetBoxDistance() const { return m_boxDistance2; }
  const glm::mat4& GetTransform() const { return m_transform; }
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  std::string GetName() const { return m_name; }
  int32_t GetVertexCount() const { return m_vertexCount; }
  int32_t GetIndexCount() const { return m_indexCount; }
  // The GPU layout's words per vertex.
  int32_t GetFloatsPerVertex() const { return m_floatsPerVertex; }
  // The CPU array's words per vertex.
  int32_t GetCpuFloatsPerVertex() const { return m_cpuFloatsPerVertex; }
  bool HasShortIndices() const { return m_vertexBuffer.GetIndexSize() == 2; }
  bool HasVertexColors() const { return m_hasVertexColors; }
  bool HasTexture() const { return m_hasTexture; }
  void SetHasVertexColors(bool on) { m_hasVertexColors = on; }
  void SetHasTexture(bool on) { m_hasTexture = on; }
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool on) { m_visible = on; }
  bool IsHighlighted() const { return m_highlighted; }
  void SetHighlighted(bool on) { m_highlighted = on; }
  bool IsEditPending() const { return m_editPending; }
  void SetEditPending(bool on) { m_editPending = on; }
  bool IsUnsaved() const { return m_unsaved; }
  void SetUnsaved(bool on) { m_unsaved = on; }
  int32_t GetPaintedVertexCount() const { return m_paintedVertexCount; }
  std::vector<std::shared_ptr<MeshTag>> GetTags() const { return m_tags; }
  void SetTags(std::vector<std::shared_ptr<MeshTag>> tags) { m_tags = std::move(tags); }
  const glm::vec3& GetColor() const { return m_color; }
  void SetColor(const glm::vec3& color) { m_color = color; }
  float GetOpacity() const { return m_opacity; }
  void SetOpacity(float opacity) { m_opacity = opacity; }
  const std::vector<std::string>& GetTagNames() const { return m_tagNames; }
  void SetTagNames(std::vector<std::string> names) { m_tagNames = std::move(names); }
  const QF::VertexBuffer& GetVertexBuffer() const { return m_vertexBuffer; }

  // CPU arrays (empty when absent).
  const std::vector<float>& GetVertices() const { return m_vertices; }
  std::vector<float>& Vertices() { return m_vertices; }
  const std::vector<uint32_t>& GetIndices32() const { return m_indices32; }
  const std::vector<uint16_t>& GetIndices16() const { return m_indices16; }
  std::vector<uint32_t>& Indices32() { return m_indices32; }
  std::vector<uint16_t>& Indices16() { return m_indices16; }

  // Material.
  // REQUIRES: the frame thread.
  void LoadMaterialTexture(const MeshMaterialRecord& record);
  void CopyMaterialFrom(const std::shared_ptr<SurfaceMesh>& other);
  const std::shared_ptr<QF::Texture>& GetMaterialTexture() const { return m_materialTexture; }
  float GetMaterialLayerCount() const { return m_materialLayerCount; }

  // Records. Every save writes its records in one batch and returns false (nothing written)
  // for a name that cannot be stored ("Mesh name cannot be stored: %s"), a closed
  // database or a failed write.
  // Positions, colours (three bytes per vertex, used with vertex colours), texture
  // coordinates (two per vertex, with texture) and material indices (may be empty). The
  // index array and flags are set before. An index outside the vertices writes nothing.
  bool SaveImportedMesh(ProjectIO::DBAccessor& db, const std::vector<glm::vec3>& positions,
                        const std::vector<uint8_t>& colors, const std::vector<float>& uvs,
                        const std::vector<uint8_t>& materials);
  // Bakes a non-identity transform into the CPU vertices (recomputing the box), then writes
  // geometry, box, meta and colour (0-255 components).
  // REQUIRES: the CPU arrays are present.
  bool Save(ProjectIO::DBAccessor& db, glm::vec3 min, glm::vec3 max, const glm::vec3& color,
            const glm::mat4& transform);
  bool SaveWithBounds(ProjectIO::DBAccessor& db, const glm::vec3& color,
                      const glm::mat4& transform);
  bool SaveMaterialTexture(const Raster& raster, ProjectIO::DBAccessor& db);

  // Model import (meshimport.cpp, objreader.cpp, meshtextureimages.cpp). Each reader
  // gathers all geometry of one file into this mesh and stores its records (and texture)
  // in the manager's database under the mesh's name. Files are outside input: a bad count,
  // an index past the vertices or an accessor outside its buffer stores nothing, with the
  // reader's warning and a "File:%s\nline:%d\n" line. REQUIRES: an import mesh.
  void ImportFBX(const std::string& path, MeshManager* manager);
  void ImportOBJ(const std::string& path, MeshManager* manager);
  void ImportNgmesh(const std::string& path, MeshManager* manager);
  void ImportSTEP(const std::string& path, MeshManager* manager);
  void ImportGLB(const std::string& path, MeshManager* manager);
  // One texture layer per path (an empty path: a zero layer) from PNG or JPEG files; with
  // several they are resized to the largest width (a multiple of 4) and height.
  void ImportTextureImages(const std::vector<std::string>& paths, MeshManager* manager);

 private:
  bool CheckIndices() const;
  // Takes `indices` as the mesh's index array for `vertexCount` vertices: 16-bit when the
  // count allows, else 32-bit.
  void SetImportIndices(const std::vector<uint32_t>& indices, int32_t vertexCount);
  // Stores the import lists and releases the CPU arrays; false when nothing was stored.
  bool StoreImport(MeshManager* manager, const std::vector<glm::vec3>& positions,
                   const std::vector<uint8_t>& colors, const std::vector<float>& uvs,
                   const std::vector<uint8_t>& materials);
  bool WriteGeometry(ProjectIO::DBAccessor& db, const glm::vec3& min, const glm::vec3& max,
                     const glm::vec3* color);

  glm::vec3 m_color{0.0f};
  std::vector<std::string> m_tagNames;
  float m_opacity = 0.0f;
  std::unique_ptr<QF::CollisionMesh> m_collisionMesh;
  // A worker builds the collision mesh from the CPU arrays (BuildCollisionMeshOn); a release
  // asked for meanwhile happens at the swap.
  bool m_collisionPending = false;
  bool m_releaseAfterCollision = false;
  QF::VertexBuffer m_vertexBuffer;
  std::string m_name;
  std::shared_ptr<QF::Texture> m_materialTexture;
  std::vector<float> m_vertices;
  std::vector<uint32_t> m_indices32;
  std::vector<uint16_t> m_indices16;
  int32_t m_vertexCount = 0;
  int32_t m_indexCount = 0;
  int32_t m_floatsPerVertex = 4;
  int32_t m_cpuFloatsPerVertex = 4;
  glm::vec3 m_localMin{0.0f}, m_localMax{0.0f};
  glm::vec3 m_centre{0.0f}, m_halfExtent{0.0f};
  glm::mat4 m_transform{1.0f};
  glm::vec3 m_worldMin{1e12f}, m_worldMax{-1e24f};
  bool m_visible = true;
  bool m_unsaved = false;
  bool m_highlighted = false;
  bool m_hasVertexColors = false;
  bool m_hasTexture = false;
  bool m_editPending = false;
  int32_t m_paintedVertexCount = 0;
  float m_centreDistance2 = 0.0f;
  float m_boxDistance2 = 0.0f;
  float m_materialLayerCount = 1.0f;
  std::vector<std::shared_ptr<MeshTag>> m_tags;
  std::string m_loadError;
};
