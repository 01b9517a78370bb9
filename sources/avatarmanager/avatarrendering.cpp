// The avatars on the GPU: the model check, buffer and texture upload, the draw with morph
// targets (mouth, expression, blink), and the seats of the meeting room.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

// The loader as the engine builds it: no image writing, no images outside the file.
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "avatarmanager/avatarmanager.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "roommanager/roommanager.h"

namespace {

// Checks glTF models, copies them into OpenGL objects and draws them with morph targets, and works
// out where remote users sit around the meeting table. ValidateModel has to pass before
// UploadBuffers, because upload and drawing index views, accessors, materials and nodes without
// checking them again. UploadBuffers fills the GpuModel kept under the model's name and marks
// which set of morph targets the model has. Draw then picks targets and weights, and DrawModel
// walks the node tree through DrawNode to DrawMesh, passing the chosen values along in members.
// Without a loaded OpenGL the walk still runs and records mesh names, but issues no GL calls. The
// seat functions share no state with the drawing; they depend on the room's chairs.
int ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return 1;
    case TINYGLTF_TYPE_VEC2:
      return 2;
    case TINYGLTF_TYPE_VEC3:
      return 3;
    case TINYGLTF_TYPE_VEC4:
      return 4;
    default:
      return 0;
  }
}

// Zero marks an unknown component type. ElementBytes passes that zero on, and CheckAccessor
// refuses the accessor because of it, so later size arithmetic has a real element size.
int ComponentBytes(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// The numbers are the glTF primitive modes, which equal the OpenGL ones, so DrawMesh can pass the
// mode straight to glDrawElements. Mode 3, a line strip, is refused along with anything outside 0
// to 6.
bool KnownMode(int mode) {
  return mode == 0 || mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 6;
}

// The sign is tested before the cast: -1, glTF's "none" in tinygltf, would otherwise become a huge
// size_t.
template <typename T>
bool InRange(int index, const std::vector<T>& list) {
  return index >= 0 && size_t(index) < list.size();
}

// Bytes of one element of an accessor (all its components), 0 for an unknown kind.
uint64_t ElementBytes(const tinygltf::Accessor& a) {
  const int components = tinygltf::GetNumComponentsInType(uint32_t(a.type));
  const int bytes = ComponentBytes(a.componentType);
  return components > 0 && bytes > 0 ? uint64_t(components) * uint64_t(bytes) : 0;
}

// Needs every view's buffer index and range checked beforehand, since the sparse part reads buffer
// bytes through the views. An accessor with neither a view nor sparse data passes.
bool CheckAccessor(const tinygltf::Model& m, const tinygltf::Accessor& a, std::string& why) {
  const uint64_t element = ElementBytes(a);
  if (element == 0) return why = "an accessor has an unknown type", false;
  if (a.bufferView >= 0) {
    if (!InRange(a.bufferView, m.bufferViews)) return why = "an accessor names no view", false;
    const tinygltf::BufferView& view = m.bufferViews[size_t(a.bufferView)];
    const uint64_t stride = view.byteStride ? view.byteStride : element;
    // The last element needs only its own bytes, not a whole stride. With a 100-byte view, offset
    // 4, and stride and element both 12, a count of 8 needs 7 * 12 + 12 = 96 bytes and fits in the
    // remaining 96; a count of 9 needs 108 and is refused. The offset is compared first so that
    // the subtraction cannot wrap, and a count of zero skips the test because count - 1 would
    // wrap.
    if (a.count > 0 && (a.byteOffset > view.byteLength ||
                        (a.count - 1) * stride + element > view.byteLength - a.byteOffset))
      return why = "an accessor runs past its view", false;
  }
  if (a.sparse.isSparse) {
    const auto& s = a.sparse;
    if (s.count < 0 || size_t(s.count) > a.count) return why = "a sparse count is too large", false;
    const int indexBytes = ComponentBytes(s.indices.componentType);
    // Only the unsigned types remain, as glTF requires for sparse indices. The loop below can
    // therefore widen each index by copying its bytes into a zeroed integer, with no sign to
    // extend.
    if (indexBytes == 0 || s.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        s.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        s.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        s.indices.componentType == TINYGLTF_COMPONENT_TYPE_INT)
      return why = "sparse indices of an unknown type", false;
    if (!InRange(s.indices.bufferView, m.bufferViews) ||
        !InRange(s.values.bufferView, m.bufferViews))
      return why = "sparse data names no view", false;
    const auto& iv = m.bufferViews[size_t(s.indices.bufferView)];
    const auto& vv = m.bufferViews[size_t(s.values.bufferView)];
    const uint64_t n = uint64_t(s.count);
    if (uint64_t(s.indices.byteOffset) > iv.byteLength ||
        n * uint64_t(indexBytes) > iv.byteLength - uint64_t(s.indices.byteOffset) ||
        uint64_t(s.values.byteOffset) > vv.byteLength ||
        n * element > vv.byteLength - uint64_t(s.values.byteOffset))
      return why = "sparse data runs past its view", false;
    const auto& buffer = m.buffers[size_t(iv.buffer)].data;
    // Each index is read here, not just its range of bytes, because UploadBuffers uses it to
    // compute a write position. For a count of 10, index 9 is the last one accepted.
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* at =
          buffer.data() + iv.byteOffset + s.indices.byteOffset + k * uint64_t(indexBytes);
      uint64_t index = 0;
      std::memcpy(&index, at, size_t(indexBytes));
      if (index >= a.count) return why = "a sparse index lies past the count", false;
    }
  }
  return true;
}

}  // namespace

// Stops at the first problem and leaves its description in `why`, which is not touched on success.
// The order matters: buffers, then views, then accessors, since each step indexes what the step
// before has proved.
bool AvatarManager::ValidateModel(const tinygltf::Model& m, std::string& why) {
  for (const tinygltf::Buffer& buffer : m.buffers)
    if (!buffer.uri.empty() && buffer.data.empty())
      return why = "a buffer lies outside the file", false;
  // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. For a
  // 100-byte buffer, a view at 90 with length 20 is refused, since 20 exceeds the 10 bytes left.
  for (const tinygltf::BufferView& view : m.bufferViews) {
    if (!InRange(view.buffer, m.buffers)) return why = "a view names no buffer", false;
    const uint64_t size = m.buffers[size_t(view.buffer)].data.size();
    if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
      return why = "a view runs past its buffer", false;
  }
  for (const tinygltf::Accessor& a : m.accessors)
    if (!CheckAccessor(m, a, why)) return false;
  // Stricter than CheckAccessor: matrix accessors have a known element size and pass there, but
  // ComponentCount gives 0 for them. A vertex attribute pointer takes one to four components, so a
  // matrix cannot serve as an attribute.
  auto listedType = [&](int accessor) {
    return InRange(accessor, m.accessors) && ComponentCount(m.accessors[size_t(accessor)].type) > 0;
  };
  for (const tinygltf::Mesh& mesh : m.meshes)
    for (const tinygltf::Primitive& p : mesh.primitives) {
      if (!KnownMode(p.mode)) return why = "a primitive's mode is not drawn", false;
      // A negative index accessor or material means "none" and passes. DrawMesh skips a primitive
      // without indices and draws one without a material untextured.
      if (p.indices >= 0 && !listedType(p.indices)) return why = "bad index accessor", false;
      if (p.material >= int(m.materials.size()))
        return why = "a primitive names no material", false;
      for (const auto& [name, accessor] : p.attributes)
        if (!listedType(accessor)) return why = "bad attribute " + name, false;
      // DrawMesh fetches a target's accessor with at("POSITION"), which throws when the key is
      // missing, so the key has to be proved present here.
      for (const auto& target : p.targets) {
        auto position = target.find("POSITION");
        if (position == target.end() || !listedType(position->second))
          return why = "a morph target has no position", false;
        for (const auto& [name, accessor] : target)
          if (!listedType(accessor)) return why = "bad morph target " + name, false;
      }
    }
  for (const tinygltf::Texture& texture : m.textures)
    if (texture.source >= int(m.images.size())) return why = "a texture names no image", false;
  // glTexImage2D gets only a pointer and reads as many bytes as the dimensions imply. A 2 by 2
  // image with 4 components of 8 bits must hold exactly 16 bytes. An image without pixels passes,
  // and the upload skips it.
  for (const tinygltf::Image& image : m.images)
    if (!image.image.empty() && image.image.size() != size_t(image.width) * size_t(image.height) *
                                                          size_t(image.component) *
                                                          size_t(std::max(image.bits, 8) / 8))
      return why = "an image's size does not match its pixels", false;
  for (const tinygltf::Material& material : m.materials)
    if (material.pbrMetallicRoughness.baseColorTexture.index >= int(m.textures.size()) ||
        material.normalTexture.index >= int(m.textures.size()))
      return why = "a material names no texture", false;
  // The node tree: indices present, each node with one parent at most, no cycle.
  std::vector<int> parents(m.nodes.size(), -1);
  for (size_t n = 0; n < m.nodes.size(); ++n) {
    const tinygltf::Node& node = m.nodes[n];
    if (node.mesh >= int(m.meshes.size())) return why = "a node names no mesh", false;
    // A child that already has a parent is refused, which also catches the same child listed twice
    // by one node. Because of this, the walk below pushes each node at most once and must end.
    for (int child : node.children) {
      if (!InRange(child, m.nodes) || parents[size_t(child)] != -1 || size_t(child) == n)
        return why = "the node tree is not a tree", false;
      parents[size_t(child)] = int(n);
    }
  }
  // With one parent each, a node on a cycle is reached from no root: a walk down from the
  // roots reaches every node exactly when there is none. One pass over the nodes, however
  // they nest; the depth it finds bounds the drawing's recursion.
  std::vector<std::pair<int, int>> open;  // node, depth
  // Nodes without a parent are the roots and start at depth 1, so a chain of exactly kMaxNodeDepth
  // nodes is still accepted.
  for (size_t n = 0; n < m.nodes.size(); ++n)
    if (parents[n] == -1) open.emplace_back(int(n), 1);
  size_t reached = 0;
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    ++reached;
    if (depth > kMaxNodeDepth)
      return why = "the node tree is deeper than " + std::to_string(kMaxNodeDepth) + " levels",
             false;
    for (int child : m.nodes[size_t(node)].children) open.emplace_back(child, depth + 1);
  }
  // If node 0 has child 1 and node 1 has child 0, both have a parent and there is no root, so 0 of
  // 2 nodes are reached and the model is refused. DrawNode would recurse on such a cycle without
  // end.
  if (reached != m.nodes.size()) return why = "the node tree has a cycle", false;
  // DrawModel falls back to scene 0 when the default scene is not usable, so at least one scene
  // has to exist.
  if (m.scenes.empty()) return why = "the model has no scene", false;
  for (const tinygltf::Scene& scene : m.scenes)
    for (int node : scene.nodes)
      if (!InRange(node, m.nodes)) return why = "a scene names no node", false;
  return true;
}

// Needs the OpenGL functions loaded, and otherwise leaves the record as it is. Resetting the
// record afterwards makes a second call harmless: it finds no names left to delete.
void AvatarManager::ReleaseGpu(GpuModel& gpu) {
  if (!QF::GL::Detail::g_loaded.load()) return;
  for (auto& [index, buffer] : gpu.buffers) glDeleteBuffers(1, &buffer);
  if (!gpu.textures.empty()) glDeleteTextures(GLsizei(gpu.textures.size()), gpu.textures.data());
  if (gpu.vertexArray) glDeleteVertexArrays(1, &gpu.vertexArray);
  gpu = GpuModel();
}

// Expects a model that ValidateModel accepted, and changes it: the asset's minVersion becomes a
// marker, and some sparse accessors get a new view index. The marker is set before the OpenGL
// check because ChooseTargets reads it even when nothing is uploaded.
void AvatarManager::UploadBuffers(const std::string& name, tinygltf::Model& model) {
  const bool seven = !model.meshes.empty() && !model.meshes[0].primitives.empty() &&
                     model.meshes[0].primitives[0].targets.size() == 7;
  model.asset.minVersion = seven ? "2.0" : "1.8";
  GpuModel& gpu = m_gpu[name];
  // Loading again under the same name reuses the map entry, so the old objects are deleted before
  // their names are overwritten; otherwise they would stay allocated.
  ReleaseGpu(gpu);
  if (!QF::GL::Detail::g_loaded.load()) return;

  // Overwrites the elements listed by the sparse indices in `out`, which already holds the base
  // values. Elements lie packed: with a byte offset of 0 and three floats per element, index 3
  // lands at byte 36. A write that would pass the end is dropped even where the assert does
  // nothing.
  auto writeSparse = [&model](const tinygltf::Accessor& a, uint8_t* out, uint64_t outSize) {
    const auto& s = a.sparse;
    const auto& iv = model.bufferViews[size_t(s.indices.bufferView)];
    const auto& vv = model.bufferViews[size_t(s.values.bufferView)];
    const uint8_t* indices =
        model.buffers[size_t(iv.buffer)].data.data() + iv.byteOffset + s.indices.byteOffset;
    const uint8_t* values =
        model.buffers[size_t(vv.buffer)].data.data() + vv.byteOffset + s.values.byteOffset;
    const uint64_t element = ElementBytes(a);
    const int indexBytes = ComponentBytes(s.indices.componentType);
    for (int k = 0; k < s.count; ++k) {
      uint64_t index = 0;
      std::memcpy(&index, indices + uint64_t(k) * uint64_t(indexBytes), size_t(indexBytes));
      const uint64_t at = a.byteOffset + index * element;
      OVASSERT(at + element <= outSize, "%s", "sparse write inside the buffer");
      if (at + element <= outSize) std::memcpy(out + at, values + uint64_t(k) * element, element);
    }
  };
  for (size_t i = 0; i < model.bufferViews.size(); ++i) {
    const tinygltf::BufferView& view = model.bufferViews[i];
    // A view's target is optional in glTF and reads as 0 when absent, which is no valid GL binding
    // point, so the array buffer target stands in.
    const GLenum target = view.target ? GLenum(view.target) : GLenum(GL_ARRAY_BUFFER);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    const uint8_t* bytes = model.buffers[size_t(view.buffer)].data.data() + view.byteOffset;
    const tinygltf::Accessor* sparse = nullptr;
    for (const tinygltf::Accessor& a : model.accessors)
      if (a.bufferView == int(i) && a.sparse.isSparse) {
        sparse = &a;
        break;
      }
    if (sparse) {
      // The sparse values go into a copy, so the bytes kept in the model stay as they were loaded.
      std::vector<uint8_t> copy(bytes, bytes + view.byteLength);
      writeSparse(*sparse, copy.data(), copy.size());
      glBufferData(target, GLsizeiptr(copy.size()), copy.data(), GL_STATIC_DRAW);
    } else {
      glBufferData(target, GLsizeiptr(view.byteLength), bytes, GL_STATIC_DRAW);
    }
    glBindBuffer(target, 0);
    gpu.buffers[int(i)] = buffer;
  }
  // Sparse accessors without a view get buffers keyed past the real views: with 5 views, the keys
  // are 5, 6 and so on. Such a key fails InRange against bufferViews, which is how DrawMesh
  // recognises these buffers and uses a stride of 12.
  int extra = int(model.bufferViews.size());
  for (tinygltf::Accessor& a : model.accessors) {
    if (a.bufferView >= 0 || !a.sparse.isSparse) continue;
    // Without a base view, glTF takes the base values as zero. The 12 bytes per element match
    // three floats, and the offset is cleared because the data now starts at the beginning of its
    // own buffer.
    std::vector<uint8_t> zeros(a.count * 12, 0);
    a.byteOffset = 0;
    writeSparse(a, zeros.data(), zeros.size());
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    a.bufferView = extra;
    gpu.buffers[extra++] = buffer;
  }
  // Stays parallel to model.textures, so a material's texture index can be used directly. A
  // texture without a source or pixels keeps its generated name but gets no image.
  gpu.textures.assign(model.textures.size(), 0);
  if (!gpu.textures.empty()) glGenTextures(GLsizei(gpu.textures.size()), gpu.textures.data());
  glActiveTexture(GL_TEXTURE0 + 10);
  for (size_t t = 0; t < model.textures.size(); ++t) {
    const int source = model.textures[t].source;
    if (source < 0) continue;
    const tinygltf::Image& image = model.images[size_t(source)];
    if (image.image.empty()) continue;
    glBindTexture(GL_TEXTURE_2D, gpu.textures[t]);
    // No mipmaps are uploaded, and GL's default minifying filter needs them; with that default the
    // texture would be incomplete and not sample its image.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    const GLenum format = image.component == 1   ? GL_RED
                          : image.component == 2 ? GL_RG
                          : image.component == 3 ? GL_RGB
                                                 : GL_RGBA;
    // The rows are tightly packed. An RGB image 3 pixels wide has 9 bytes a row, but with the
    // default alignment of 4 GL would step 12 and skew the picture. The default is put back after
    // each image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, format,
                 image.bits == 16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, image.image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  // Made last; DrawModel and DrawMesh take a nonzero name as the sign that this model has been
  // uploaded.
  glGenVertexArrays(1, &gpu.vertexArray);
}

glm::vec4 AvatarManager::GetHeadWeights() const {
  return glm::vec4(std::fabs(m_mouth * m_weights.x), m_weights.y, m_weights.z, m_weights.w);
}

// Target i and weight i belong together: DrawMesh binds target i as "TARGET_i", and the weights go
// out as one vector. Slot 0 is the mouth and slot 1 is the one Blink drives. The two index sets
// fit the two kinds of model marked by UploadBuffers; an index beyond the mesh's targets is
// skipped while drawing.
void AvatarManager::ChooseTargets(const tinygltf::Model& model, Avatar::Emotion emotion) {
  const bool kind2 = model.asset.minVersion == "2.0";
  switch (int(emotion)) {
    case 1:
    case 4:
      m_targets = kind2 ? glm::ivec4(0, 6, 1, 0) : glm::ivec4(0, 2, 1, 0);
      m_weights = glm::vec4(2.0f, 0.0f, 0.45f, 0.0f);
      break;
    case 2:
      m_targets = kind2 ? glm::ivec4(0, 6, 5, 2) : glm::ivec4(0, 2, 30, 40);
      m_weights = glm::vec4(2.0f, 0.0f, 0.5f, 0.5f);
      break;
    case 3:
      m_targets = kind2 ? glm::ivec4(0, 5, 3, 4) : glm::ivec4(0, 30, 41, 42);
      m_weights = glm::vec4(2.0f, 0.75f, 0.5f, 0.5f);
      // Blink writes weight y, so it would replace the fixed 0.75 here; the same holds for the 1.0
      // of case 5.
      return;  // no blink
    case 5:
      m_targets = kind2 ? glm::ivec4(0, 6, 0, 0) : glm::ivec4(0, 2, 0, 0);
      m_weights = glm::vec4(2.0f, 1.0f, 0.0f, 0.0f);
      return;  // no blink
    default:
      m_targets = kind2 ? glm::ivec4(0, 6, 0, 0) : glm::ivec4(0, 2, 0, 0);
      break;
  }
  Blink(m_drawSlot);
}

// The first call for a slot only starts its timer, at 5 seconds or more, and leaves the weight
// alone.
void AvatarManager::Blink(int slot) {
  auto timer = m_blinkTimers.find(slot);
  if (timer == m_blinkTimers.end()) {
    m_blinkTimers[slot] = float(std::rand()) * 10.0f / 32767.0f + 5.0f;
    return;
  }
  // A triangle over the timer's last 0.4 seconds: at 0.4 the weight is 0, at 0.2 it is 1, and at 0
  // it is 0 again. Any larger value is cut off by the min and gives 0, so the eyes stay open
  // between blinks.
  m_weights.y = 1.0f - std::min(std::fabs(1.0f - 5.0f * timer->second), 1.0f);
}

void AvatarManager::Draw(QF::Camera* camera, int slot, glm::mat4 transform, float mouthOpen,
                         Avatar::Emotion emotion) {
  m_drawSlot = slot;
  m_modelMatrix = transform;
  // Doubling before the clamp means that an opening of 0.5 already gives the full 1, while 0.3
  // gives 0.6.
  m_mouth = std::clamp(2.0f * mouthOpen, 0.0f, 1.0f);
  m_drawnMeshes.clear();
  std::string name;
  if (slot < 0) {
    name = "avatar";
    m_models.try_emplace(name);  // an empty entry until the own avatar loads
  } else if (slot < kSlots) {
    name = m_slotModels[size_t(slot)];
  }
  auto found = m_models.find(name);
  // Covers an empty slot, a slot number past kSlots and a model that has not loaded yet. Returning
  // here leaves the drawn-mesh list empty and the earlier targets and weights in place.
  if (name.empty() || found == m_models.end() || !found->second) return;
  tinygltf::Model& model = *found->second;
  ChooseTargets(model, emotion);
  const bool gl = QF::GL::Detail::g_loaded.load();
  if (gl) {
    // Done once, on the first draw with OpenGL. A location of -1, from a missing program or an
    // attribute the shader does not use, makes DrawMesh skip that attribute.
    if (!m_program) {
      m_program = QF::ShaderManager::GetInstance().GetProgram("Avatar.fs", "Avatar.vs", "");
      const char* names[][2] = {{"POSITION", "a_pos"},     {"NORMAL", "a_normal"},
                                {"TEXCOORD_0", "a_uv"},    {"TARGET_0", "a_target0"},
                                {"TARGET_1", "a_target1"}, {"TARGET_2", "a_target2"},
                                {"TARGET_3", "a_target3"}};
      for (auto& [attribute, variable] : names)
        m_attributes[attribute] =
            m_program->GetProgramID() >= 0
                ? glGetAttribLocation(GLuint(m_program->GetProgramID()), variable)
                : -1;
    }
    m_program->Use();
    if (camera) {
      const glm::mat4 vp = camera->GetProjectionMatrix() * camera->GetViewMatrix();
      const glm::vec3 eye = camera->GetPosition();
      const int32_t uVP = m_program->GetUniform("u_VP").location;
      const int32_t uEye = m_program->GetUniform("u_eyePosition").location;
      if (uVP >= 0) glUniformMatrix4fv(uVP, 1, GL_FALSE, glm::value_ptr(vp));
      if (uEye >= 0) glUniform3fv(uEye, 1, glm::value_ptr(eye));
    }
    // While this is off, the shader's colours reach the framebuffer without sRGB conversion. It is
    // switched on again after the model whatever the state was before, so callers get it back
    // enabled.
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  DrawModel(name, model);
  if (gl) glEnable(GL_FRAMEBUFFER_SRGB);
}

void AvatarManager::DrawModel(const std::string& name, tinygltf::Model& model) {
  OVASSERT(model.scenes.size() > 0, "%s", "model.scenes.size() > 0");
  if (model.scenes.empty()) return;
  const GpuModel& gpu = m_gpu[name];
  const int sceneIndex = model.defaultScene >= 0 && size_t(model.defaultScene) < model.scenes.size()
                             ? model.defaultScene
                             : 0;
  // Cleared for each model, or a mesh index left by another avatar would be drawn from this one's
  // list.
  m_deferredMesh = -1;
  glm::mat4 turn(1.0f);
  // Negating both x and z is a half turn about the y axis, not a mirroring, so triangle winding is
  // kept. With the shift, the point (1, 2, 3) becomes (-1, 1.352, -3) before the caller's
  // transform applies.
  turn[0][0] = -1.0f;
  turn[2][2] = -1.0f;
  turn[3] = glm::vec4(0.0f, -0.648f, 0.0f, 1.0f);
  const glm::mat4 root = m_modelMatrix * turn;
  const bool gl = QF::GL::Detail::g_loaded.load() && gpu.vertexArray;
  if (gl) glBindVertexArray(gpu.vertexArray);
  for (int node : model.scenes[size_t(sceneIndex)].nodes) DrawNode(model, gpu, node, root);
  // Blending mixes with what is already in the framebuffer, so this mesh has to come after the
  // opaque ones gathered in the walk.
  if (m_deferredMesh >= 0) {
    if (gl) {
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    DrawMesh(model, gpu, m_deferredMesh, m_deferredMatrix);
    if (gl) glDisable(GL_BLEND);
  }
  if (gl) glBindVertexArray(0);
}

// Recursion goes one level per node level and relies on ValidateModel's depth limit and its
// refusal of cycles.
void AvatarManager::DrawNode(tinygltf::Model& model, const GpuModel& gpu, int index,
                             const glm::mat4& parent) {
  const tinygltf::Node& node = model.nodes[size_t(index)];
  glm::mat4 local(1.0f);
  // glTF stores matrices by column and glm indexes by column first, so element 13 goes to column
  // 3, row 1, the y translation. Without a full matrix, the separate parts are combined so that
  // scale acts first, then rotation, then translation; an absent part changes nothing.
  if (node.matrix.size() == 16) {
    for (int i = 0; i < 16; ++i) local[i / 4][i % 4] = float(node.matrix[size_t(i)]);
  } else {
    if (node.translation.size() == 3)
      local = glm::translate(
          local, glm::vec3(node.translation[0], node.translation[1], node.translation[2]));
    // glTF stores a quaternion as x, y, z, w, while this glm constructor takes w first, hence
    // element 3 in front.
    if (node.rotation.size() == 4)
      local *= glm::mat4_cast(glm::quat(float(node.rotation[3]), float(node.rotation[0]),
                                        float(node.rotation[1]), float(node.rotation[2])));
    if (node.scale.size() == 3)
      local = glm::scale(local, glm::vec3(node.scale[0], node.scale[1], node.scale[2]));
  }
  // The node's transform applies on the left of its parent's.
  const glm::mat4 world = local * parent;
  if (node.mesh >= 0) {
    const tinygltf::Mesh& mesh = model.meshes[size_t(node.mesh)];
    const int material = mesh.primitives.empty() ? -1 : mesh.primitives[0].material;
    if (material >= 0 && model.materials[size_t(material)].alphaMode == "BLEND") {
      m_deferredMesh = node.mesh;
      m_deferredMatrix = world;
    } else {
      DrawMesh(model, gpu, node.mesh, world);
    }
  }
  for (int child : node.children) DrawNode(model, gpu, child, world);
}

// Draws the mesh's first primitive, and nothing for a mesh without indices. The name is recorded
// before the OpenGL check, so GetDrawnMeshes also works without a context.
void AvatarManager::DrawMesh(tinygltf::Model& model, const GpuModel& gpu, int index,
                             const glm::mat4& world) {
  const tinygltf::Mesh& mesh = model.meshes[size_t(index)];
  if (mesh.name == "Wolf3D_Hands" || mesh.primitives.empty()) return;
  const tinygltf::Primitive& primitive = mesh.primitives[0];
  if (primitive.indices < 0) return;
  const bool head = mesh.name == "Wolf3D_Head" && !primitive.targets.empty();
  m_drawnMeshes.push_back(mesh.name);
  if (!QF::GL::Detail::g_loaded.load() || !gpu.vertexArray || !m_program) return;

  auto bufferOf = [&gpu](int view) {
    auto it = gpu.buffers.find(view);
    return it == gpu.buffers.end() ? 0u : it->second;
  };
  std::vector<GLint> enabled;
  // glVertexAttribPointer remembers the buffer bound at the time of the call, so the bind has to
  // come first. The last argument is then a byte offset into that buffer, not an address.
  auto point = [&](GLint location, const tinygltf::Accessor& a, GLsizei stride) {
    glBindBuffer(GL_ARRAY_BUFFER, bufferOf(a.bufferView));
    glVertexAttribPointer(GLuint(location), ComponentCount(a.type), GLenum(a.componentType),
                          a.normalized ? GL_TRUE : GL_FALSE, stride,
                          reinterpret_cast<const void*>(uintptr_t(a.byteOffset)));
    glEnableVertexAttribArray(GLuint(location));
    enabled.push_back(location);
  };
  for (const auto& [name, accessorIndex] : primitive.attributes) {
    const tinygltf::Accessor& a = model.accessors[size_t(accessorIndex)];
    auto location = m_attributes.find(name);
    if (location == m_attributes.end() || location->second < 0) continue;
    const int stride = InRange(a.bufferView, model.bufferViews)
                           ? a.ByteStride(model.bufferViews[size_t(a.bufferView)])
                           : 12;  // a sparse accessor's own buffer
    OVASSERT(stride != -1, "%s", "byteStride != -1");
    if (stride >= 0) point(location->second, a, stride);
  }
  if (head) {
    for (int i = 0; i < 4; ++i) {
      const int target = m_targets[i];
      if (target < 0 || size_t(target) >= primitive.targets.size()) continue;
      const tinygltf::Accessor& a =
          model.accessors[size_t(primitive.targets[size_t(target)].at("POSITION"))];
      // Sparse data was written packed by UploadBuffers, so its step is 12 bytes, three floats,
      // whatever stride the view gives.
      const int stride = a.sparse.isSparse || !InRange(a.bufferView, model.bufferViews)
                             ? 12
                             : a.ByteStride(model.bufferViews[size_t(a.bufferView)]);
      auto location = m_attributes.find("TARGET_" + std::to_string(i));
      if (location != m_attributes.end() && location->second >= 0 && stride >= 0)
        point(location->second, a, stride);
    }
  }
  const tinygltf::Accessor& indices = model.accessors[size_t(primitive.indices)];
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferOf(indices.bufferView));
  auto setMatrix = [this](const char* name, const glm::mat4& m) {
    const int32_t location = m_program->GetUniform(name).location;
    if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m));
  };
  auto setInt = [this](const char* name, int value) {
    const int32_t location = m_program->GetUniform(name).location;
    if (location >= 0) glUniform1i(location, value);
  };
  setMatrix("u_W", world);
  // These numbers must match the texture units bound below: 10 for the base colour and 11 for the
  // normal map.
  setInt("u_texture", 10);
  setInt("u_normalTexture", 11);
  const int32_t uT = m_program->GetUniform("u_t").location;
  // A uniform keeps its value between draws, so other meshes are given zeros explicitly; otherwise
  // they would inherit the weights of a head drawn before them.
  const glm::vec4 weights = head ? GetHeadWeights() : glm::vec4(0.0f);
  if (uT >= 0) glUniform4fv(uT, 1, glm::value_ptr(weights));
  int normal = -1, base = -1;
  if (primitive.material >= 0) {
    const tinygltf::Material& material = model.materials[size_t(primitive.material)];
    normal = material.normalTexture.index;
    base = material.pbrMetallicRoughness.baseColorTexture.index;
  }
  setInt("u_useNormalTexture", normal >= 0 ? 1 : 0);
  if (normal >= 0) {
    glActiveTexture(GL_TEXTURE0 + 11);
    glBindTexture(GL_TEXTURE_2D, gpu.textures[size_t(normal)]);
  }
  glActiveTexture(GL_TEXTURE0 + 10);
  glBindTexture(GL_TEXTURE_2D, base >= 0 ? gpu.textures[size_t(base)] : 0);
  glDrawElements(GLenum(primitive.mode), GLsizei(indices.count), GLenum(indices.componentType),
                 reinterpret_cast<const void*>(uintptr_t(indices.byteOffset)));
  RenderStatistics::CountDrawCall();
  // The exact number for a triangle list; for strips, fans, lines and points it is only count / 3.
  RenderStatistics::AddTriangles(int32_t(indices.count / 3));
  glBindTexture(GL_TEXTURE_2D, 0);
  if (normal >= 0) {
    glActiveTexture(GL_TEXTURE0 + 11);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // All meshes of the model share one vertex array object. An attribute left enabled would make a
  // later mesh that lacks it read from this mesh's buffer.
  for (GLint location : enabled) glDisableVertexAttribArray(GLuint(location));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- Seats ----------------------------------------------------------------------------------

glm::vec3 GetTableCenter() {
  return glm::vec3(0.0f, -0.9f, 1.3f);
}

// Seats 1 to 9 go through the table, so seat 3 takes chair 9; any other number takes chair 2. The
// result is the chair's translation raised by 1.1 along z. With no room, or too few transforms for
// the chosen chair, it is the origin.
glm::vec3 GetSeatPosition(int seat, RoomManager* room) {
  if (!room || room->GetChairCount() != 10) return glm::vec3(0.0f);
  const std::vector<glm::mat4> chairs = room->GetChairTransforms();
  static const int kChairOfSeat[10] = {2, 8, 6, 9, 5, 7, 4, 0, 3, 1};
  const int chair = seat >= 1 && seat <= 9 ? kChairOfSeat[seat] : 2;
  if (size_t(chair) >= chairs.size()) return glm::vec3(0.0f);
  return glm::vec3(chairs[size_t(chair)][3]) + glm::vec3(0.0f, 0.0f, 1.1f);
}

namespace {

glm::mat4 SeatTurn(int& seat, int ownSeat, RoomManager* room, glm::vec3& position) {
  // Closes the gap left by the own seat: with own seat 2, seat 5 becomes 4, while with own seat 7
  // it stays 5. The reference only changes the caller's by-value copy, and the tests below use the
  // lowered number.
  if (ownSeat < seat) --seat;
  position = GetSeatPosition(seat, room);
  const glm::vec3 c = GetTableCenter();
  const float dx = c.x - position.x, dy = c.y - position.y;
  const float length = std::sqrt(dy * dy + dx * dx);
  const float k = seat < 5 ? 1.1780972f : -1.4137167f;
  const float m = seat <= 5 ? float(M_PI) : 0.0f;
  // dx / length lies between -1 and 1 and scales k. For seat 4 with dx = -3 and dy = -4, the
  // length is 5 and the angle is -0.6 * 1.178 + 3.142, about 2.43 radians. A seat exactly at the
  // table centre would divide by zero, so its ratio is taken as 0.
  const float angle = (length > 0.0f ? dx / length : 0.0f) * k + m;
  return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 0.0f, 1.0f));
}

}  // namespace

void GetSeatHeadTransform(glm::mat4& transform, int seat, int ownSeat, RoomManager* room) {
  glm::vec3 position;
  transform = SeatTurn(seat, ownSeat, room, position) * transform;
  // Replaces the whole translation, so the head's own tracked offset is dropped and only its
  // orientation, turned to the table, remains.
  transform[3] = glm::vec4(position, 1.0f);
}

void GetSeatHandTransform(glm::mat4& transform, int seat, int ownSeat, RoomManager* room) {
  glm::vec3 position;
  const glm::mat4 turn = SeatTurn(seat, ownSeat, room, position);
  // Unlike the head, the hand keeps its offset: it is turned about the origin first and then moved
  // to the seat. With a half turn, a hand at x = 0.2 ends up 0.2 to the other side of the seat
  // position.
  transform = glm::translate(glm::mat4(1.0f), position) * (turn * transform);
}
