/*
 * Loads a model file into a tree of nodes and prints it depth first, each parent before its
 * children. A load that throws and one that returns no root both end in one error line.
 */
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "lessons.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"

namespace OrvantaHost {

namespace {

void PrintNode(QF::Mesh& node, int depth) {
  // The empty string padded to `depth * 2` makes the indent: none for the root, four spaces at
  // depth 2.
  std::printf("%*s%s: %zu proxies\n", depth * 2, "", node.GetName().c_str(), node.m_proxies.size());
  for (const QF::RenderProxy& proxy : node.m_proxies) {
    const std::shared_ptr<QF::MeshGeometry>& g = proxy.GetMeshGeometry();
    // A proxy without geometry is in the count above but gets no line.
    if (g)
      std::printf("%*s  geometry: %d vertices, %d indices\n", depth * 2, "", g->m_verticesCount,
                  g->m_indicesCount);
  }
  for (const std::unique_ptr<QF::Mesh>& child : node.GetChildren()) PrintNode(*child, depth + 1);
}

}  // namespace

int RunModel(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  const std::filesystem::path path = std::filesystem::absolute(args[0]);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return Fail("model", "cannot open " + args[0]);
  QF::SceneLoader loader;
  std::unique_ptr<QF::Mesh> root;
  try {
    // `root` takes ownership of the raw pointer returned.
    root.reset(loader.LoadScene(path.string(), false));
  } catch (const std::exception& e) {
    return Fail("model", std::string(e.what()));
  }
  if (!root) return Fail("model", "cannot read " + args[0]);
  PrintNode(*root, 0);
  return 0;
}

}  // namespace OrvantaHost
