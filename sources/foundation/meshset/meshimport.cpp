// Model-file readers of the surface mesh: ngmesh, STEP (Open CASCADE, in its module), binary glTF
// (tinygltf) and binary FBX (the platform's narrow reader). Each gathers all geometry of one
// file into the mesh and stores it through `SaveImportedMesh`; the files are outside input
// and every count, index and offset is checked against what the file holds.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

// The loader's implementation lives here; images decode with the system's stb_image, and no
// file outside the GLB is ever read (see ImportGLB).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <boost/filesystem.hpp>

#include "foundation/meshset/gltfoutsidefiles.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/objreader.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/raster.h"
#include "platform/enginemodule.h"
#include "platform/fbx/fbxreader.h"
#include "platform/isolatedcall.h"
#include "platform/modules/step/stepmodule.h"
#include "printfunc.h"

// Fills exactly one of the two index arrays and clears the other, so a second import leaves no
// stale indices behind. With up to 65535 vertices the largest index is 65534 and fits 16 bits;
// from 65536 on the 32-bit array is used. The narrowing keeps values only if the indices are below
// `vertexCount`, which is the caller's duty.
void SurfaceMesh::SetImportIndices(const std::vector<uint32_t>& indices, int32_t vertexCount) {
  m_indices16.clear();
  m_indices32.clear();
  m_vertexCount = vertexCount;
  m_indexCount = static_cast<int32_t>(indices.size());
  if (vertexCount <= 0xFFFF)
    m_indices16.assign(indices.begin(), indices.end());
  else
    m_indices32 = indices;
}

// The shared last step of the importers here. It reads the index count that `SetImportIndices`
// left in the mesh, so that call must come first. Empty `colors`, `uvs` or `materials` mean that
// the file gave none. The result is true only when the mesh was saved.
bool SurfaceMesh::StoreImport(MeshManager* manager, const std::vector<glm::vec3>& positions,
                              const std::vector<uint8_t>& colors, const std::vector<float>& uvs,
                              const std::vector<uint8_t>& materials) {
  // Without a manager there is no database to store into; callers may rely on `manager` being
  // non-null once this method has returned true.
  if (!manager) return false;
  // A file without a whole triangle holds no surface: nothing is stored of it.
  if (m_indexCount < 3) {
    PrintFunc(1, "Mesh file %s holds no triangle", m_name.c_str());
    ReleaseCpuGeometry();
    return false;
  }
  ProjectIO::DBAccessor db = manager->GetDB();
  // The file's frame (physical units about the first voxel's centre, or voxels) becomes the
  // stored one before the normals are taken, so that they are those of the stored surface.
  std::vector<glm::vec3> stored = positions;
  // Works on the copy, because `positions` is the caller's and const.
  manager->FileToStored(stored);
  const bool ok = SaveImportedMesh(db, stored, colors, uvs, materials);
  ReleaseCpuGeometry();
  // The manager hears of the mesh only after a successful save, never of one that failed halfway.
  if (ok) manager->NoteImportedMesh();
  return ok;
}

namespace {

// How long a STEP file may take to read and mesh before its reader is given up.
constexpr std::chrono::minutes kStepReadBound{10};

// True when every index names one of `vertexCount` vertices.
bool IndicesInside(const std::vector<uint32_t>& indices, uint64_t vertexCount) {
  // An empty list passes, so a file without indices is turned away later by the triangle count in
  // `StoreImport`, with its own message.
  return std::all_of(indices.begin(), indices.end(),
                     [&](uint32_t i) { return uint64_t(i) < vertexCount; });
}

}  // namespace

// ---- ngmesh -------------------------------------------------------------------------------------

void SurfaceMesh::ImportNgmesh(const std::string& path, MeshManager* manager) {
  // The counts are zeroed before anything can fail, so a file that is refused leaves no counts of
  // an earlier mesh. The layout read here is a 4-byte vertex count, 12 bytes of position per
  // vertex, then 4-byte indices up to the end of the file.
  m_vertexCount = m_indexCount = 0;
  std::string bytes;
  if (!ObjReader::ReadRegularFile(path, bytes) || bytes.size() < 4) {
    PRINTFUNC_LOCATED(1, "Error reading ngmesh file: %s", m_name.c_str());
    return;
  }
  uint32_t v = 0;
  std::memcpy(&v, bytes.data(), 4);
  // The positions must fit the file before anything is sized from the count.
  if (uint64_t(v) > (bytes.size() - 4) / 12 || v > uint32_t(std::numeric_limits<int32_t>::max())) {
    PRINTFUNC_LOCATED(1, "Error reading ngmesh file: %s", m_name.c_str());
    return;
  }
  // Cannot wrap below zero, since the check above proved that the positions fit.
  const size_t indexBytes = bytes.size() - 4 - 12 * size_t(v);
  // (An empty vector's data may be null, which memcpy must not be given even for no bytes.)
  std::vector<glm::vec3> positions(v);
  if (v > 0) std::memcpy(static_cast<void*>(positions.data()), bytes.data() + 4, 12 * size_t(v));
  // The file's coordinates are in eighths of the unit used from here on: 8 becomes 1.
  for (glm::vec3& p : positions) p *= 0.125f;
  // Whole indices only; and of those whole triangles only, or the record would not load.
  std::vector<uint32_t> indices(indexBytes / 4 / 3 * 3);
  if (!indices.empty())
    std::memcpy(indices.data(), bytes.data() + 4 + 12 * size_t(v), 4 * indices.size());
  if (!IndicesInside(indices, v)) {
    PRINTFUNC_LOCATED(1, "Error reading ngmesh file: %s (an index past the vertices)",
                      m_name.c_str());
    return;
  }
  m_hasTexture = m_hasVertexColors = false;
  SetImportIndices(indices, int32_t(v));
  StoreImport(manager, positions, {}, {}, {});
}

// ---- STEP ---------------------------------------------------------------------------------------

void SurfaceMesh::ImportSTEP(const std::string& path, MeshManager* manager) {
  // The module is opened in this process, and its function is then called inside the isolated one.
  // A failure at any stage returns before `StoreImport`, with the counts still at zero.
  m_vertexCount = m_indexCount = 0;
  // Open CASCADE lives in a module of its own, opened at the first STEP import.
  const StepModuleTable* step =
      Platform::EngineModuleTable<StepModuleTable>(kStepModuleFile, kStepModuleEntry);
  if (!step) {
    PrintFunc(0, "Failed loading the stp file.");
    return;
  }
  // Open CASCADE crashes on some damaged files (null handles followed): the file is read in
  // a child process, which hands back the triangles.
  const Platform::IsolatedResult read = Platform::RunIsolated(
      [&] {
        // What the child computes is not visible in this process's memory, so everything the
        // caller needs is packed into the returned bytes. This layout and the parsing below must
        // change together.
        std::vector<glm::vec3> triangles;
        std::string why;
        const StepReadResult code = step->readTriangles(path.c_str(), &triangles, &why);
        const uint32_t length = uint32_t(why.size());
        std::string bytes(1, char(code));
        // The length goes in as raw native bytes, which works because both ends run on the same
        // machine. It marks where the error text ends and the positions begin.
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        bytes += why;
        bytes.append(reinterpret_cast<const char*>(triangles.data()),
                     triangles.size() * sizeof(glm::vec3));
        return bytes;
      },
      kStepReadBound);
  // The reply: the result code, the error's length and text, then the positions.
  uint32_t length = 0;
  // The size test comes first so that `size() - 5` below cannot wrap. A reply of 5 bytes is the
  // shortest whole one: a code, a zero length and no positions.
  bool whole = read.outcome == Platform::IsolatedResult::kDone && read.bytes.size() >= 5;
  if (whole) {
    std::memcpy(&length, read.bytes.data() + 1, 4);
    // The length is compared before it is subtracted, again to avoid wrapping. What remains must
    // be whole positions: two triangles without an error text give 5 + 0 + 6 * 12 = 77 bytes, and
    // 72 divides by 12.
    whole = read.bytes.size() - 5 >= length &&
            (read.bytes.size() - 5 - length) % sizeof(glm::vec3) == 0;
  }
  if (!whole) {
    // When the child threw, the reply bytes are printed as the message; otherwise the runner's own
    // reason is.
    PrintFunc(2, "Failed loading the stp file %s: the STEP reader failed on it (%s)",
              m_name.c_str(),
              read.outcome == Platform::IsolatedResult::kThrew ? read.bytes.c_str()
                                                               : read.reason.c_str());
    return;
  }
  std::string error = read.bytes.substr(5, length);
  std::vector<glm::vec3> positions((read.bytes.size() - 5 - length) / sizeof(glm::vec3));
  if (!positions.empty())
    std::memcpy(static_cast<void*>(positions.data()), read.bytes.data() + 5 + length,
                positions.size() * sizeof(glm::vec3));
  // Only `kRead` goes on to store the positions; the named failures each report and return. The
  // error text is printed for `kFailed` alone.
  switch (StepReadResult(uint8_t(read.bytes[0]))) {
    case StepReadResult::kRead:
      break;
    case StepReadResult::kUnreadable:
      PrintFunc(0, "Failed loading the stp file.");
      return;
    case StepReadResult::kNoTriangles:
      PrintFunc(0, "No triangulation on the shape");
      return;
    case StepReadResult::kTooManyTriangles:
      PRINTFUNC_LOCATED(1, "STEP file %s has too many triangles", m_name.c_str());
      return;
    case StepReadResult::kFailed:
      PRINTFUNC_LOCATED(1, "Failed loading the stp file %s: %s", m_name.c_str(), error.c_str());
      return;
  }
  // Stored unindexed: three vertices of its own per triangle.
  std::vector<uint32_t> indices(positions.size());
  // Vertex i is corner i, so the index list is simply 0, 1, 2 and so on, and the vertex count
  // equals the index count.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint32_t(i);
  m_hasTexture = m_hasVertexColors = false;
  SetImportIndices(indices, int32_t(positions.size()));
  StoreImport(manager, positions, {}, {}, {});
}

// ---- GLB ----------------------------------------------------------------------------------------

namespace {

// A view of one accessor's elements inside its buffer, with the element stride honoured.
struct AccessorView {
  // Points into the model's buffer and owns nothing, so a view must not outlive the model or a
  // change to that buffer.
  const uint8_t* base = nullptr;
  // Bytes from one element's start to the next; at least the element size, more when attributes
  // are interleaved.
  size_t stride = 0;
  size_t count = 0;
};

// False when the accessor, its view or its buffer is missing or the elements of `elementSize`
// bytes do not all lie inside the buffer.
bool ViewAccessor(const tinygltf::Model& model, int index, size_t elementSize, AccessorView& out) {
  // The glTF chain is followed from accessor to buffer view to buffer, and each index is tested
  // before it is used, because the file supplies all of them. On failure `out` is left as it was.
  if (index < 0 || size_t(index) >= model.accessors.size()) return false;
  const tinygltf::Accessor& accessor = model.accessors[size_t(index)];
  if (accessor.bufferView < 0 || size_t(accessor.bufferView) >= model.bufferViews.size())
    return false;
  const tinygltf::BufferView& view = model.bufferViews[size_t(accessor.bufferView)];
  if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size()) return false;
  const std::vector<unsigned char>& data = model.buffers[size_t(view.buffer)].data;
  // A stride of 0 means tightly packed elements in glTF. A stride smaller than the element would
  // make neighbours overlap and is refused.
  const size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
  if (stride < elementSize) return false;
  const uint64_t start = uint64_t(view.byteOffset) + uint64_t(accessor.byteOffset);
  const uint64_t count = accessor.count;
  // Each element takes at least one byte, so a count above the buffer's size cannot be right.
  // Testing it here also keeps the product below small.
  if (count > data.size()) return false;
  // Handled apart because `count - 1` would wrap for an empty accessor.
  if (count == 0) {
    out = {data.data(), stride, 0};
    return start <= data.size();
  }
  // The last element needs only its own bytes, not a full stride. With start 8, stride 16, three
  // elements of 12 bytes, the end is 8 + 2 * 16 + 12 = 52, so a 52-byte buffer is enough.
  const uint64_t end = start + (count - 1) * stride + elementSize;
  if (start > data.size() || end > data.size()) return false;
  out = {data.data() + start, stride, size_t(count)};
  return true;
}

size_t ComponentSize(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    case TINYGLTF_COMPONENT_TYPE_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    case TINYGLTF_COMPONENT_TYPE_SHORT:
      return 2;
    // Covers the 32-bit types; `ImportGLB` accepts only the three unsigned index types before it
    // asks for a size.
    default:
      return 4;
  }
}

}  // namespace

// Must be called before the loader is given a model, since the callbacks take effect only for
// later loads.
void GLTF::RefuseOutsideFiles(tinygltf::TinyGLTF& loader) {
  tinygltf::FsCallbacks noFiles{};
  noFiles.FileExists = [](const std::string&, void*) { return false; };
  noFiles.ExpandFilePath = [](const std::string& p, void*) { return p; };
  noFiles.ReadWholeFile = [](std::vector<unsigned char>*, std::string* err, const std::string&,
                             void*) {
    // Appended rather than assigned, so messages the loader has already gathered are kept.
    if (err) *err += "external files are not read";
    return false;
  };
  noFiles.WriteWholeFile = [](std::string*, const std::string&, const std::vector<unsigned char>&,
                              void*) { return false; };
  loader.SetFsCallbacks(noFiles);
}

// Works in two passes: the first adds up the counts of each mesh's first primitive and decides
// which attributes the whole mesh will have, the second copies the data into arrays sized from
// those sums. Images are stored last, and only once the geometry has been saved.
void SurfaceMesh::ImportGLB(const std::string& path, MeshManager* manager) {
  m_vertexCount = m_indexCount = 0;
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  GLTF::RefuseOutsideFiles(loader);
  std::string error, warning, bytes;
  bool loaded = false;
  if (!ObjReader::ReadRegularFile(path, bytes)) {
    error = "cannot open the file";
  } else if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
    error = "the file is too large";
  } else {
    // An exception from the loader is turned into the same error path as an ordinary failure, so
    // it does not leave the import.
    try {
      loaded = loader.LoadBinaryFromMemory(
          &model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
          static_cast<unsigned int>(bytes.size()), "", tinygltf::REQUIRE_VERSION);
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  // Frees the file's memory early; from here on only the model's own buffers are read.
  bytes = std::string();
  if (!loaded) {
    PRINTFUNC_LOCATED(1, "Failed reading GLB file: %s ; %s", m_name.c_str(), error.c_str());
    return;
  }
  if (!warning.empty()) PrintFunc(0, "Warn: %s\n", warning.c_str());

  uint64_t indexTotal = 0, vertexTotal = 0, colorTally = 0;
  size_t textured = 0;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    // A mesh without primitives, or one without indices on the next test, ends the whole import
    // without a message and with nothing stored.
    if (mesh.primitives.empty()) return;
    const tinygltf::Primitive& primitive = mesh.primitives[0];
    if (primitive.indices < 0) return;
    if (size_t(primitive.indices) >= model.accessors.size()) {
      PRINTFUNC_LOCATED(1, "Failed reading GLB file: %s ; %s", m_name.c_str(),
                        "an index accessor is missing");
      return;
    }
    // These counts are only what the file claims. They are used for sizing here and checked
    // against the buffers in the second pass.
    indexTotal += model.accessors[size_t(primitive.indices)].count;
    if (primitive.material >= 0 && size_t(primitive.material) < model.materials.size() &&
        model.materials[size_t(primitive.material)].pbrMetallicRoughness.baseColorTexture.index >=
            0)
      ++textured;
    for (const auto& [name, accessor] : primitive.attributes) {
      if (accessor < 0 || size_t(accessor) >= model.accessors.size()) continue;
      const tinygltf::Accessor& a = model.accessors[size_t(accessor)];
      if (name == "POSITION") vertexTotal += a.count;
      // Colours with an alpha component do not count, so a file that has only those is imported
      // without vertex colours.
      if (name == "COLOR_0" && a.type == TINYGLTF_TYPE_VEC3) colorTally += a.count;
    }
  }
  if (indexTotal == 0 || vertexTotal == 0 || model.meshes.empty()) return;
  // A quarter of the `int32_t` range leaves room for the per-vertex products used below, up to `3
  // * V`. The index total only has to fit `m_indexCount`.
  if (vertexTotal > uint64_t(std::numeric_limits<int32_t>::max()) / 4 ||
      indexTotal > uint64_t(std::numeric_limits<int32_t>::max())) {
    PRINTFUNC_LOCATED(1, "Failed reading GLB file: %s ; %s", m_name.c_str(), "too many elements");
    return;
  }
  const size_t V = size_t(vertexTotal);
  // Colours are all or nothing: if one mesh of 100 vertices has them and another of 200 does not,
  // the tally is 100 of 300 and the colours are dropped.
  m_hasVertexColors = colorTally == vertexTotal;
  m_hasTexture = !model.textures.empty();
  // Per-vertex material numbers are stored only when each mesh has a base colour texture; this
  // also decides between one image and a stack of images at the end.
  const bool allTextured = textured == model.meshes.size();
  std::vector<glm::vec3> positions(V, glm::vec3(0.0f));
  std::vector<float> uvs(m_hasTexture ? 2 * V : 0, 0.0f);
  std::vector<uint8_t> colors(m_hasVertexColors ? 3 * V : 0, 255);
  std::vector<uint8_t> materials(allTextured ? V : 0, 0);
  std::vector<uint32_t> indices;
  indices.reserve(size_t(indexTotal));

  auto fail = [&](const char* why) {
    PRINTFUNC_LOCATED(1, "Failed reading GLB file: %s ; %s", m_name.c_str(), why);
  };
  // Number of vertices placed so far. Each mesh's own indices start at 0 and are shifted by this
  // value.
  size_t base = 0;
  for (const tinygltf::Mesh& mesh : model.meshes) {
    const tinygltf::Primitive& primitive = mesh.primitives[0];
    // Stays 0 for a primitive without positions, and then the first index it has fails the range
    // check below.
    size_t count = 0;
    auto attribute = [&](const char* name) {
      auto found = primitive.attributes.find(name);
      return found == primitive.attributes.end() ? -1 : found->second;
    };
    const int positionIndex = attribute("POSITION");
    AccessorView view;
    if (positionIndex >= 0) {
      const tinygltf::Accessor& a = model.accessors[size_t(positionIndex)];
      if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_VEC3 ||
          !ViewAccessor(model, positionIndex, 12, view))
        return fail("a POSITION accessor lies outside its buffer");
      count = view.count;
      // The arrays were sized by the first pass; this keeps the copy inside them.
      if (base + count > V) return fail("more vertices than counted");
      // Copied byte by byte because the elements may lie at unaligned addresses and a stride
      // apart.
      for (size_t k = 0; k < count; ++k)
        std::memcpy(static_cast<void*>(&positions[base + k]), view.base + k * view.stride, 12);
    }
    const tinygltf::Accessor& ia = model.accessors[size_t(primitive.indices)];
    const int it = ia.componentType;
    if (it != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        it != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT && it != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      return fail("an index accessor of another component type");
    if (!ViewAccessor(model, primitive.indices, ComponentSize(it), view))
      return fail("an index accessor lies outside its buffer");
    const uint8_t material =
        primitive.material >= 0 && size_t(primitive.material) < model.materials.size()
            ? uint8_t(model.materials[size_t(primitive.material)]
                          .pbrMetallicRoughness.baseColorTexture.index &
                      0xFF)
            : 0;
    for (size_t k = 0; k < view.count; ++k) {
      const uint8_t* at = view.base + k * view.stride;
      uint32_t value = 0;
      if (it == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
        value = *at;
      else if (it == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        uint16_t v16;
        std::memcpy(&v16, at, 2);
        value = v16;
      } else
        std::memcpy(&value, at, 4);
      // Checked against this primitive's own vertices before the shift, so an index cannot reach
      // into another mesh. After 100 earlier vertices, index 5 is stored as 105.
      if (uint64_t(value) >= count) return fail("an index past the primitive's vertices");
      indices.push_back(uint32_t(base + value));
      // Written through the indices, so a vertex that no triangle uses keeps material 0.
      if (allTextured) materials[base + value] = material;
    }
    const int uvIndex = attribute("TEXCOORD_0");
    if (m_hasTexture && uvIndex >= 0) {
      const tinygltf::Accessor& a = model.accessors[size_t(uvIndex)];
      // Fewer texture coordinates than vertices are accepted, and the rest keep the zero fill;
      // more would run into the next mesh's range and are refused.
      if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.type != TINYGLTF_TYPE_VEC2 ||
          !ViewAccessor(model, uvIndex, 8, view) || view.count > count)
        return fail("a TEXCOORD_0 accessor lies outside its buffer");
      for (size_t k = 0; k < view.count; ++k)
        std::memcpy(&uvs[2 * (base + k)], view.base + k * view.stride, 8);
    }
    const int colorIndex = attribute("COLOR_0");
    if (m_hasVertexColors && colorIndex >= 0) {
      const tinygltf::Accessor& a = model.accessors[size_t(colorIndex)];
      // Only the first 3 bytes of each element are copied. Component types other than bytes and
      // floats match neither branch and leave the initial 255 in place.
      if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
        if (!ViewAccessor(model, colorIndex, 3, view) || view.count > count)
          return fail("a COLOR_0 accessor lies outside its buffer");
        for (size_t k = 0; k < view.count; ++k)
          std::memcpy(&colors[3 * (base + k)], view.base + k * view.stride, 3);
      } else if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        if (!ViewAccessor(model, colorIndex, 12, view) || view.count > count)
          return fail("a COLOR_0 accessor lies outside its buffer");
        for (size_t k = 0; k < view.count; ++k) {
          float c[3];
          std::memcpy(c, view.base + k * view.stride, 12);
          for (int j = 0; j < 3; ++j) {
            const float scaled = c[j] * 255.0f;
            // The test comes before the cast because converting NaN, infinity or a value beyond
            // the integer's range is undefined. The fraction is cut off, not rounded: 0.5 gives
            // 127.5 and is stored as 127.
            colors[3 * (base + k) + size_t(j)] = std::isfinite(scaled) && std::fabs(scaled) < 2e9f
                                                     ? uint8_t(int64_t(scaled) & 0xFF)
                                                     : 0;
          }
        }
      }
    }
    // Must come after all attributes of this mesh, which are placed relative to the old value.
    base += count;
  }
  // Flips the second coordinate of each pair, since glTF counts it from the image's top edge: 0.25
  // becomes 0.75. A coordinate left at the zero fill becomes 1.
  for (size_t k = 1; k < uvs.size(); k += 2) uvs[k] = 1.0f - uvs[k];
  SetImportIndices(indices, int32_t(V));
  if (!StoreImport(manager, positions, colors, uvs, materials) || !m_hasTexture) return;

  // The material texture: the first texture's image alone, or every image as a layer.
  auto rasterType = [](const tinygltf::Image& image, int& bytesPerPixel) {
    const bool eight = image.bits == 8;
    switch (image.component) {
      case 1:
        bytesPerPixel = eight ? 1 : 2;
        return eight ? Raster::DataType(0) : Raster::DataType(1);
      case 2:
        bytesPerPixel = eight ? 2 : 4;
        return eight ? Raster::DataType(3) : Raster::DataType(4);
      case 3:
        bytesPerPixel = eight ? 3 : 6;
        return eight ? Raster::DataType(6) : Raster::DataType(7);
      default:
        bytesPerPixel = eight ? 4 : 8;
        return eight ? Raster::DataType(9) : Raster::DataType(10);
    }
  };
  auto imageRaster = [&](const tinygltf::Image& image, Raster& out) {
    int bpp = 0;
    const Raster::DataType type = rasterType(image, bpp);
    // Negative sizes are clamped before the cast, or they would turn into huge unsigned numbers.
    // An image that was not decoded ends up with 0 bytes and is refused on the next test.
    const uint64_t bytes =
        uint64_t(std::max(0, image.width)) * uint64_t(std::max(0, image.height)) * uint64_t(bpp);
    if (bytes == 0 || image.image.size() < bytes) return false;
    out = Raster::ConstructForOverwrite(type, glm::ivec3(image.width, image.height, 1));
    const size_t row = size_t(image.width) * size_t(bpp);
    // Copied by scan line, so the raster's own row spacing need not match the image's tight rows.
    for (int y = 0; y < image.height; ++y)
      std::memcpy(out.GetScanLinePtr(y, 0), image.image.data() + size_t(y) * row, row);
    return true;
  };
  const int source = model.textures[0].source;
  if (source < 0 || size_t(source) >= model.images.size()) return;
  // `manager` cannot be null here, because `StoreImport` returns false without one.
  ProjectIO::DBAccessor db = manager->GetDB();
  if (!allTextured) {
    Raster texture;
    if (imageRaster(model.images[size_t(source)], texture)) SaveMaterialTexture(texture, db);
    return;
  }
  int width = 1, height = 1;
  for (const tinygltf::Image& image : model.images) {
    width = std::max(width, image.width);
    height = std::max(height, image.height);
  }
  // Rounds up to a multiple of 4: 513 becomes 516, while 512 stays.
  width = (width + 3) / 4 * 4;
  int bpp = 0;
  // One type serves the whole stack, and it is taken from the first texture's image, not from the
  // largest one.
  const Raster::DataType type = rasterType(model.images[size_t(source)], bpp);
  Raster texture =
      Raster::ConstructEmpty(type, glm::ivec3(width, height, int(model.images.size())));
  for (size_t i = 0; i < model.images.size(); ++i) {
    Raster layer;
    // An image that gives no raster leaves its layer empty instead of being skipped, so layer i
    // still belongs to image i. The others are resized to the common width and height.
    if (imageRaster(model.images[i], layer))
      texture.PlaceResized(layer, glm::ivec3(0, 0, int(i)), glm::ivec3(width, height, 1));
  }
  PrintFunc(0, "material texture images combined");
  SaveMaterialTexture(texture, db);
}

// ---- FBX ----------------------------------------------------------------------------------------

namespace {

// A private folder (0700) for the textures of one import, removed with everything in it.
class PrivateFolder {
 public:
  // `mkdtemp` replaces the X characters in place with a unique suffix and creates the folder. If
  // it fails, the path stays empty, which users of `Path()` must test.
  PrivateFolder() {
    std::string base = (boost::filesystem::temp_directory_path() / "orvanta-fbx-XXXXXX").string();
    if (::mkdtemp(base.data())) m_path = base;
  }
  ~PrivateFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    boost::system::error_code ignored;
    if (!m_path.empty()) boost::filesystem::remove_all(m_path, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other one still uses it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Material numbers are stored in one byte, and 256 textures use exactly 0 to 255.
constexpr int kMaxExtractedTextures = 256;

}  // namespace

// Gathers all meshes into one set of arrays, as the GLB import does, and writes embedded textures
// to a private folder for `ImportTextureImages`. A texture that cannot be used costs only the
// textures; the geometry is still stored.
void SurfaceMesh::ImportFBX(const std::string& path, MeshManager* manager) {
  m_vertexCount = m_indexCount = 0;
  std::string bytes;
  if (!ObjReader::ReadRegularFile(path, bytes)) {
    PRINTFUNC_LOCATED(1, "Error reading FBX file: %s", m_name.c_str());
    return;
  }
  Fbx::Scene scene;
  std::string why;
  if (!Fbx::Load(bytes, scene, why)) {
    PRINTFUNC_LOCATED(1, "FBX file %s gives no scene: %s", m_name.c_str(), why.c_str());
    return;
  }
  if (scene.meshes.empty()) return;
  uint64_t V = 0, I = 0, uvTally = 0;
  for (const Fbx::Mesh& mesh : scene.meshes) {
    V += uint64_t(mesh.geometry.VertexCount());
    I += uint64_t(mesh.geometry.IndexCount());
    if (!mesh.geometry.uvs.empty()) uvTally += 2 * uint64_t(mesh.geometry.VertexCount());
  }
  // An eighth of the `int32_t` range leaves room for the two texture coordinates and three
  // position components per vertex.
  if (V > uint64_t(std::numeric_limits<int32_t>::max()) / 8 ||
      I > uint64_t(std::numeric_limits<int32_t>::max())) {
    PRINTFUNC_LOCATED(1, "Error reading FBX file: %s", m_name.c_str());
    return;
  }
  // Each mesh with coordinates adds two per vertex, so the sums agree only when no mesh with
  // vertices lacks them; otherwise the import goes on without a texture.
  m_hasTexture = V > 0 && uvTally == 2 * V;
  m_hasVertexColors = false;
  std::vector<uint8_t> materials;
  std::vector<float> uvs;
  if (m_hasTexture) {
    materials.assign(size_t(V), 0);
    uvs.assign(size_t(2 * V), 0.0f);
    PrintFunc(0, "Mesh materials found.");
  }
  std::vector<glm::vec3> positions(static_cast<size_t>(V));
  std::vector<uint32_t> indices;
  indices.reserve(size_t(I));
  // Lives until the method returns, so the extracted files are still there when
  // `ImportTextureImages` is called at the end.
  PrivateFolder folder;
  std::vector<std::string> extracted;
  int counter = 0;
  size_t vertexBase = 0;
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    const Fbx::Geometry& g = scene.meshes[m].geometry;
    const size_t n = size_t(g.VertexCount());
    // FBX marks the last corner of a polygon by storing -index - 1, so the corners 0, 1, -3 mean
    // 0, 1, 2.
    for (int32_t index : g.indices)
      indices.push_back(uint32_t(vertexBase + size_t(index < 0 ? -index - 1 : index)));
    for (size_t v = 0; v < n; ++v)
      positions[vertexBase + v] = glm::vec3(float(g.vertices[3 * v]), float(g.vertices[3 * v + 1]),
                                            float(g.vertices[3 * v + 2]));
    // A failed texture in an earlier mesh clears the flag, and the remaining meshes then
    // contribute geometry only.
    if (m_hasTexture)
      for (size_t k = 0; k < 2 * n; ++k) uvs[2 * vertexBase + k] = float(g.uvs[k]);
    const std::vector<Fbx::Material>& list = scene.meshes[m].materials;
    for (size_t k = 0; m_hasTexture && k < std::min<size_t>(list.size(), 4); ++k) {
      std::fill(materials.begin() + long(vertexBase), materials.begin() + long(vertexBase + n),
                uint8_t(counter));
      // Raised before the texture is examined, so any failure below leaves it one ahead of
      // `extracted`. The comparison at the end relies on that to skip the images.
      ++counter;
      const Fbx::Texture& texture = list[k].diffuse;
      if (!texture.present) {
        PrintFunc(0, "Texture image not embedded; Importing without textures.");
        m_hasTexture = false;
        break;
      }
      // The first four bytes are left out when the file is written, and this test keeps `size() -
      // 4` from wrapping there.
      if (texture.content.size() < 4) {
        PrintFunc(0, "Texture image corrupted (%d, %d); Importing without textures.", int(m),
                  int(k));
        m_hasTexture = false;
        break;
      }
      std::string original =
          texture.relativeFileName.empty() ? texture.fileName : texture.relativeFileName;
      original = original.substr(0, 1023);
      // Both kinds of separator are cut, because the file may come from another system:
      // "art\wood.PNG" leaves "wood.PNG", whose extension becomes ".png" below.
      const size_t cut = original.find_last_of("\\/");
      if (cut != std::string::npos) original = original.substr(cut + 1);
      // The file's name chooses nothing: a fresh name in a private folder, with the
      // original's extension only when it is one the texture step reads.
      std::string extension = boost::filesystem::path(original).extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      if (extension != ".png" && extension != ".jpg" && extension != ".jpeg") extension = ".bin";
      const std::string target = folder.Path() + "/tex_" + std::to_string(counter - 1) + extension;
      bool written = !folder.Path().empty() && counter <= kMaxExtractedTextures;
      if (written) {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(texture.content.data() + 4, std::streamsize(texture.content.size() - 4));
        written = bool(out);
      }
      if (!written) {
        PrintFunc(0, "Failed to extract texture image %s : %d; Importing without textures.",
                  original.c_str(), counter);
        m_hasTexture = false;
        break;
      }
      extracted.push_back(target);
      PrintFunc(0, "Texture image %d extracted to %s", counter, original.c_str());
    }
    vertexBase += n;
  }
  // The arrays may be only partly filled when a texture failed; emptied, they tell `StoreImport`
  // that there are none.
  if (!m_hasTexture) {
    uvs.clear();
    materials.clear();
  }
  SetImportIndices(indices, int32_t(V));
  StoreImport(manager, positions, {}, uvs, materials);
  if (extracted.size() == size_t(counter)) ImportTextureImages(extracted, manager);
}
