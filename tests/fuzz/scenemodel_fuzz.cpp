// Model files (".bdae") as the scene loader reads them: the input is the file, loaded twice
// through one loader (the second load replaces the table entries the first tree's proxies
// still share), with a material factory that records what it is asked for and makes no
// material, as the engine's does without a GL context. Each tree is walked as `orvanta
// model` prints it, and every index of every geometry it binds is checked against that
// geometry's vertices as the upload checks them. A damaged file throws the loader's errors
// (caught here, as its callers do); anything else is a fault.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "fuzzsupport.h"
#include "qfframework/qfmaterials/qfimaterialfactory.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"

namespace {

class RecordingFactory final : public QF::IMaterialFactory {
 public:
  std::shared_ptr<QF::Material> CreateMaterial(const QF::MaterialDescription& description,
                                               const std::string& symbol) override {
    // Read every channel, as a factory building shaders from them would.
    for (const QF::MaterialChannel* c :
         {&description.emission, &description.ambient, &description.diffuse, &description.specular,
          &description.shininess, &description.reflective, &description.reflectivity,
          &description.transparent, &description.transparency, &description.indexOfRefraction})
      seen += c->texture.size() + size_t(c->kind) + size_t(c->color.x != 0.0f);
    seen += symbol.size();
    return nullptr;
  }
  size_t seen = 0;
};

// The engine's meshes check their client arrays against the vertex count before upload;
// here every index is read the same way, so that a geometry whose arrays are shorter than
// its counts shows under the address checker.
size_t Walk(const QF::Mesh& node, int depth) {
  size_t visited = node.GetName().size() + size_t(depth);
  for (const QF::RenderProxy& proxy : node.m_proxies) {
    const std::shared_ptr<QF::MeshGeometry>& g = proxy.GetMeshGeometry();
    if (!g) continue;
    for (int32_t i = 0; i < g->m_indicesCount; ++i)
      visited += g->m_rawIntIndices     ? g->m_rawIntIndices[size_t(i)]
                 : g->m_rawShortIndices ? g->m_rawShortIndices[size_t(i)]
                                        : 0;
    const uint64_t vertexBytes = uint64_t(g->m_verticesCount) * uint64_t(g->m_stride);
    if (vertexBytes > 0) visited += g->m_rawVertices[vertexBytes - 1];
  }
  for (const std::unique_ptr<QF::Mesh>& child : node.GetChildren())
    visited += Walk(*child, depth + 1);
  return visited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const auto path = OvFuzz::Scratch() / "model.bdae";
  OvFuzz::WriteBytes(path, data, size);
  RecordingFactory factory;
  QF::SceneLoader loader(&factory);
  std::unique_ptr<QF::Mesh> trees[2];
  for (auto& tree : trees) {
    try {
      tree.reset(loader.LoadScene(path.string(), size % 2 == 1));
    } catch (const std::runtime_error&) {
      // A damaged file: the entries read before the damage stay in the tables.
    }
  }
  size_t visited = factory.seen;
  for (const auto& tree : trees)
    if (tree) visited += Walk(*tree, 0);
  // Keeps the reads above from being dropped as unused.
  volatile size_t sink = visited;
  (void)sink;
  return 0;
}
