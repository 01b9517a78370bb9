/*
 * Checks a triangle list's indices, moves it into GL buffers and draws it instanced, and keeps the
 * node tree whose world transforms place such geometry. Geometry goes one way: client arrays are
 * filled, Upload checks and copies them once, and Draw works from the buffers alone. In the tree,
 * AddChild links a node to its parent and root, SetDirty pushes invalidation down to the
 * descendants, and GetWorldMatrix pulls fresh matrices through the parents on demand.
 */
#include "qfframework/qfscene/qfmesh.h"

#include <algorithm>
#include <stdexcept>

#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qfshader/qfshader.h"

namespace QF {

namespace {

constexpr const char* kMeshSource = "sources/qfframework/qfscene/qfmesh";

// Serves both index widths and stops at the first bad index. With 4 vertices, index 3 passes and 4
// fails; a count of zero passes without reading the array.
template <typename Index>
bool IndicesInRange(const Index* indices, int32_t count, int32_t vertices, int level,
                    const char* condition, int line) {
  for (int32_t i = 0; i < count; ++i) {
    // As unsigned: a negative count of vertices admits nothing.
    if (uint32_t(indices[i]) >= uint32_t(std::max(vertices, 0))) {
      PrintFunc(level, "%s", condition);
      PrintFuncNoLevel("File:%s\nline:%d\n", kMeshSource, line);
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- MeshGeometry --------------------------------------------------------------------------

MeshGeometry::MeshGeometry() = default;

MeshGeometry::~MeshGeometry() {
  m_vertexBuffer.Release();
}

// 32-bit indices take precedence over 16-bit ones, the order Upload follows too, so the array
// checked is the array sent. A geometry without indices passes.
bool MeshGeometry::CheckIndices() const {
  if (m_rawIntIndices)
    return IndicesInRange(m_rawIntIndices.get(), m_indicesCount, m_verticesCount, 1,
                          "m_rawIntIndices[i] < 0 || m_rawIntIndices[i] >= m_verticesCount", 46);
  if (m_rawShortIndices)
    return IndicesInRange(m_rawShortIndices.get(), m_indicesCount, m_verticesCount, 2,
                          "m_rawShortIndices[i] < 0 || m_rawShortIndices[i] >= m_verticesCount",
                          62);
  return true;
}

void MeshGeometry::Upload(bool releaseClientData, bool) {
  // A geometry shared by several proxies is uploaded by the first; its client arrays may be
  // gone by the second.
  if (m_uploaded) return;
  // Set before the check, so a refused geometry is not tried again: its client arrays may be gone
  // by then, and with no index array left the check would pass.
  m_uploaded = true;
  m_indicesValid = CheckIndices();
  if (m_indicesValid) {
    m_vertexBuffer.Create();
    m_vertexBuffer.CreateInstanceTextures();
    if (m_rawIntIndices)
      m_vertexBuffer.Upload(m_rawVertices.get(), m_verticesCount, m_stride, m_rawIntIndices.get(),
                            m_indicesCount, 4);
    else if (m_rawShortIndices)
      m_vertexBuffer.Upload(m_rawVertices.get(), m_verticesCount, m_stride, m_rawShortIndices.get(),
                            m_indicesCount, 2);
    m_vertexBuffer.Unbind();
  }
  // The arrays go even when the indices were refused. Draw does not read them, but GetIndexSize
  // answers 0 from here on.
  if (releaseClientData) {
    m_rawIntIndices.reset();
    m_rawShortIndices.reset();
    m_rawVertices.reset();
  }
}

// Passes the current instance count along with the caller's array, so the count must be set first.
// Without an array nothing is uploaded.
void MeshGeometry::UploadInstanceColors() {
  if (!m_instanceColors) return;
  m_vertexBuffer.UploadInstanceColors(&(*m_instanceColors)[0], m_instanceCount);
}

void MeshGeometry::UploadInstanceMatrices() {
  if (!m_instanceMatrices) return;
  m_vertexBuffer.UploadInstanceMatrices(&(*m_instanceMatrices)[0][0], m_instanceCount);
}

void MeshGeometry::Draw(const Shader& shader) {
  if (!IsDrawable() || !GL::IsLoaded()) return;
  struct Attribute {
    int location;
    int offset;
    GLint components;
    GLenum type;
  };
  // Normals are passed as signed bytes without normalising, so a stored 127 reaches the shader as
  // 127.0 and not as 1.0.
  const Attribute attributes[] = {
      {shader.m_aPos.location, m_positionOffset, 3, GL_FLOAT},
      {shader.m_aNormal.location, m_normalOffset, 3, GL_BYTE},
      {shader.m_aColor.location, m_colorOffset, 3, GL_FLOAT},
      {shader.m_aUV.location, m_uvOffset, 2, GL_FLOAT},
      {shader.m_aUV2.location, m_uv2Offset, 2, GL_FLOAT},
      {shader.m_aAlpha.location, m_alphaOffset, 1, GL_FLOAT},
  };
  m_vertexBuffer.Bind();
  bool enabled[6] = {};
  for (size_t i = 0; i < 6; ++i) {
    const Attribute& a = attributes[i];
    // Skips an attribute that the program does not use or the vertex format lacks; with its array
    // disabled, GL feeds the shader the attribute's current constant value.
    if (a.location == -1 || a.offset == -1) continue;
    glEnableVertexAttribArray(GLuint(a.location));
    // The last argument is a byte offset into the bound vertex buffer, not a client address, which
    // is why Bind comes before this loop.
    glVertexAttribPointer(GLuint(a.location), a.components, a.type, GL_FALSE, m_stride,
                          reinterpret_cast<const void*>(intptr_t(a.offset)));
    // Divisor 0 advances the attribute per vertex; a divisor left at this location by another draw
    // would make it advance per instance.
    glVertexAttribDivisor(GLuint(a.location), 0);
    enabled[i] = true;
  }
  m_vertexBuffer.BindInstanceColors();
  m_vertexBuffer.BindInstanceMatrices();
  m_vertexBuffer.SetInstanceCount(m_instanceCount);
  m_vertexBuffer.DrawInstanced();
  m_vertexBuffer.Unbind();
  m_vertexBuffer.UnbindTextureBuffer();
  m_vertexBuffer.UnbindTextureBuffer();
  for (size_t i = 6; i-- > 0;)
    if (enabled[i]) glDisableVertexAttribArray(GLuint(attributes[i].location));
}

// ---- Mesh ----------------------------------------------------------------------------------

Mesh::Mesh(std::string name, bool instanced)
    : m_name(std::move(name)), m_root(this), m_instanced(instanced) {}

Mesh::Mesh(std::string name, Mesh* root) : m_name(std::move(name)), m_root(root) {}

Mesh* Mesh::FindByName(const std::string& name) {
  if (m_name == name) return this;
  for (const std::unique_ptr<Mesh>& child : m_children) {
    if (Mesh* found = child->FindByName(name)) return found;
  }
  return nullptr;
}

Mesh* Mesh::GetChild(int index) const {
  if (index < 0) throw std::out_of_range("Mesh::GetChild: negative index");
  return size_t(index) < m_children.size() ? m_children[size_t(index)].get() : nullptr;
}

void Mesh::AddChild(Mesh* child) {
  if (!child || child == this) return;
  std::unique_ptr<Mesh> owned;
  if (Mesh* parent = child->m_parent) {
    auto& siblings = parent->m_children;
    const auto at =
        std::find_if(siblings.begin(), siblings.end(),
                     [child](const std::unique_ptr<Mesh>& m) { return m.get() == child; });
    // The pointer is moved out before the erase, which would otherwise delete the child and its
    // subtree.
    owned = std::move(*at);
    siblings.erase(at);
    child->m_parent = nullptr;
  } else {
    // A node without a parent becomes owned here, so the caller must not delete it or keep it in
    // another owner.
    owned.reset(child);
  }
  child->SetRoot(child);
  child->m_parent = this;
  m_children.push_back(std::move(owned));
  child->SetRoot(m_root);
  // The cached world matrices in the subtree were computed under the old parent, so they must be
  // recomputed.
  child->SetDirty();
}

void Mesh::SetRoot(Mesh* root) {
  m_root = root;
  for (const std::unique_ptr<Mesh>& child : m_children) child->SetRoot(root);
}

void Mesh::SetInstanced(bool instanced) {
  m_instanced = instanced;
  if (!instanced) return;
  for (const std::unique_ptr<Mesh>& child : m_children) child->SetInstanced(true);
}

// Deletes the whole subtree, so pointers to its nodes dangle afterwards. This node keeps its name,
// transforms and place in its parent.
void Mesh::Destroy() {
  m_children.clear();
  m_proxies.clear();
}

// Must reach every descendant, because GetWorldMatrix trusts a clean node's cache without looking
// at its ancestors.
void Mesh::SetDirty() {
  m_dirty = true;
  for (const std::unique_ptr<Mesh>& child : m_children) child->SetDirty();
}

// The identity is static so that a reference to it stays valid after the return.
const glm::mat4& Mesh::GetLocalMatrix() const {
  static const glm::mat4 kIdentity(1.0f);
  return m_localTransforms.empty() ? kIdentity : m_localTransforms.front();
}

void Mesh::SetLocalMatrix(const glm::mat4& local) {
  if (m_localTransforms.empty())
    m_localTransforms.push_back(local);
  else
    m_localTransforms.front() = local;
}

// A root returns before the flag is cleared, so while dirty it answers its current local matrix.
// Another node recurses upwards: with a parent moved 10 along x and a local move of 2, it caches a
// move of 12.
const glm::mat4* Mesh::GetWorldMatrix() {
  if (!m_dirty) return &m_worldTransform;
  // A root whose placements were all cleared (an instanced model between frames) stands at
  // the identity.
  if (m_root == this || !m_parent) return &GetLocalMatrix();
  m_worldTransform = *m_parent->GetWorldMatrix() * GetLocalMatrix();
  m_dirty = false;
  return &m_worldTransform;
}

void Mesh::UpdateProxies(bool recursive) {
  for (RenderProxy& proxy : m_proxies) proxy.UploadGeometry(m_instanced);
  if (!recursive) return;
  for (const std::unique_ptr<Mesh>& child : m_children) child->UpdateProxies(true);
}

}  // namespace QF
