// QF::Mesh: a node of a model tree: its name, children, local transforms, cached world
// transform, visible flag and the render proxies that draw it.
// QF::MeshGeometry: one triangle list with interleaved vertices, first in client memory (as
// the scene loader fills it) and then in GL buffers.
//
// World transforms: a root (a node whose `m_root` is itself) answers its local transform 0
// and leaves its cache alone; any other node caches parent world x local 0 while it is not
// dirty. Whoever changes a local transform calls `SetDirty` on that node or an ancestor,
// which flags the whole subtree. Entries 1.. of a root's `m_localTransforms` are extra
// placements that the scene draw list turns into instances (QF::Scene).
// Geometry: `Upload` checks every index against the vertex count before anything reaches
// GL; a geometry with an index out of range is reported and then neither uploaded nor
// drawn, since the GPU would read past its vertex buffer. A geometry is uploaded once: a
// second `Upload` (two proxies sharing it) does nothing. Vertex formats inside a vertex:
// position 3 floats ("a_pos"), normal 3 signed bytes unnormalised ("a_normal"), colour 3
// floats, uv and uv2 2 floats each, alpha 1 float; an offset of -1 marks an absent one.
//
// Ownership: a node owns its children (deleting a node deletes its subtree) and its proxies;
// `AddChild` takes a node from wherever it was. Proxies share their geometry; a geometry
// owns its client arrays, attribute block, collision mesh and GL buffers.
// Thread safety: the frame thread (geometry: the thread that owns the GL context).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qfscene/qfvertexbuffer.h"

namespace QF {

class CollisionMesh;
class Shader;

// Per-vertex attributes kept apart from the interleaved block (for users that edit them).
struct MeshAttributes {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec3> colors;
  std::vector<glm::vec2> uvs;
  std::vector<glm::vec2> uv2s;
  std::vector<float> alphas;
};

class MeshGeometry {
 public:
  MeshGeometry();
  virtual ~MeshGeometry();
  MeshGeometry(const MeshGeometry&) = delete;
  MeshGeometry& operator=(const MeshGeometry&) = delete;

  // Binds the buffers, points the shader's attributes at the present ones, draws every
  // instance and disables the attributes again. Nothing for a geometry not drawable.
  virtual void Draw(const Shader& shader);
  virtual void Refresh() {}
  // The instance arrays are the caller's and must live until the next upload.
  virtual void SetInstanceMatrices(const glm::mat4* matrices) { m_instanceMatrices = matrices; }
  virtual void SetInstanceColors(const glm::vec4* colors) { m_instanceColors = colors; }
  virtual void SetInstanceCount(int32_t count) { m_instanceCount = count; }
  // Checks the indices and fills the GL buffers; frees the client arrays when asked. The
  // second argument is not used here.
  virtual void Upload(bool releaseClientData, bool instanced);
  virtual void UploadInstanceMatrices();
  virtual void UploadInstanceColors();
  virtual CollisionMesh* GetCollisionMesh() { return m_collisionMesh.get(); }
  virtual bool IsValid() { return true; }

  // True once indices were checked and uploaded; false for a geometry refused by `Upload`.
  bool IsUploaded() const { return m_uploaded; }
  bool IsDrawable() const { return m_uploaded && m_indicesValid; }
  // The index width the client arrays hold: 4, 2, or 0 without indices.
  int GetIndexSize() const { return m_rawIntIndices ? 4 : m_rawShortIndices ? 2 : 0; }

  std::unique_ptr<MeshAttributes> m_attributes;
  std::unique_ptr<CollisionMesh> m_collisionMesh;
  VertexBuffer m_vertexBuffer;
  std::unique_ptr<uint32_t[]> m_rawIntIndices;
  std::unique_ptr<uint16_t[]> m_rawShortIndices;
  const glm::mat4* m_instanceMatrices = nullptr;
  const glm::vec4* m_instanceColors = nullptr;
  std::unique_ptr<uint8_t[]> m_rawVertices;
  int32_t m_verticesCount = 0;
  int32_t m_indicesCount = 0;
  int32_t m_instanceCount = 1;
  int32_t m_stride = 0;
  int32_t m_positionOffset = -1;
  int32_t m_normalOffset = -1;
  int32_t m_colorOffset = -1;
  int32_t m_uvOffset = -1;
  int32_t m_uv2Offset = -1;
  int32_t m_alphaOffset = -1;

 private:
  // False (after the report) when an index is not below the vertex count.
  bool CheckIndices() const;

  bool m_uploaded = false;
  bool m_indicesValid = true;
};

class Mesh {
 public:
  // A root of its own tree (not instanced).
  Mesh() : Mesh(std::string(), false) {}
  explicit Mesh(std::string name) : Mesh(std::move(name), false) {}
  // A root; `instanced` marks a model drawn at several places at once.
  Mesh(std::string name, bool instanced);
  // A node of the tree whose root is `root`.
  Mesh(std::string name, Mesh* root);
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }

  // The first node of that exact name, depth-first in pre-order from this node, or null.
  Mesh* FindByName(const std::string& name);
  // Detaches `child` from its parent (or takes it when it has none), appends it and gives
  // its subtree this node's root. REQUIRES: `child` is not this node or an ancestor.
  void AddChild(Mesh* child);
  Mesh* GetParent() const { return m_parent; }
  Mesh* GetRoot() const { return m_root; }
  int GetChildCount() const { return int(m_children.size()); }
  // Null at or past the end. REQUIRES: index >= 0 (a negative one throws out_of_range).
  Mesh* GetChild(int index) const;
  const std::vector<std::unique_ptr<Mesh>>& GetChildren() const { return m_children; }
  // Empties the tree below this node and the node's own proxies.
  void Destroy();
  // Sets `root` as the root of this node and its subtree.
  void SetRoot(Mesh* root);
  // True marks the whole subtree; false this node alone.
  void SetInstanced(bool instanced);
  bool GetInstanced() const { return m_instanced; }

  // Local transform 0 (the identity while the list is empty).
  const glm::mat4& GetLocalMatrix() const;
  // Replaces local transform 0; the caller marks the node dirty.
  void SetLocalMatrix(const glm::mat4& local);
  // Flags this node and its descendants for a world-transform update.
  void SetDirty();
  bool IsDirty() const { return m_dirty; }
  // The world transform (see the header comment). The pointer is to this node's storage.
  const glm::mat4* GetWorldMatrix();
  bool GetVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }

  void AddProxy(const RenderProxy& proxy) { m_proxies.push_back(proxy); }
  std::vector<RenderProxy>& GetProxies() { return m_proxies; }
  // Uploads each proxy's geometry (releasing the client copies), then the children's when
  // `recursive`. REQUIRES: a current GL context for geometries that are not yet uploaded.
  void UpdateProxies(bool recursive = true);

  // Read and written directly by the loader, the draw list and a model's users.
  std::vector<glm::mat4> m_localTransforms{glm::mat4(1.0f)};
  bool m_dirty = true;
  bool m_visible = true;
  std::string m_name;
  std::vector<RenderProxy> m_proxies;
  glm::vec3 m_boundsMin{1e12f};
  glm::vec3 m_boundsMax{-1e24f};

 private:
  Mesh* m_root;
  Mesh* m_parent = nullptr;
  std::vector<std::unique_ptr<Mesh>> m_children;
  glm::mat4 m_worldTransform{1.0f};
  bool m_instanced = false;
};

}  // namespace QF
