// SWCManager::Update: the skeleton as immediate-mode geometry, once per frame: a sphere per
// vertex, a tapered cylinder per edge, the assisted-tracing overlay, the helper nodes and the
// Sholl shells. Only try-locks the tracing: an edit or a search in progress on another thread
// skips the frame rather than stalling the render loop.
#include <cmath>
#include <mutex>
#include <system_error>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/itransformation.h"

namespace {

// Feeds one frame of the tracing to the renderer while holding the lock, then releases it and
// commits. Positions are stored in graph space and pass through m_transform on the way out, while
// sizes are multiplied by one common factor. Each cylinder is two added vertices closed by an end
// call, and spheres gather until theirs. The settings read on the way also serve the editing
// methods.
glm::vec3 GraphPosition(const SWCP::Vertex& v) {
  return glm::vec3(float(v.x), float(v.y), float(v.z));
}

// Coordinates a node lacks stay 0. The conversion matches the one used for trace points, so the
// exact comparisons with trace positions below can succeed.
glm::vec3 HelperPosition(const point_t& node) {
  glm::vec3 p(0.0f);
  for (size_t a = 0; a < 3 && a < node.size(); ++a) p[int(a)] = float(node[a]);
  return p;
}

}  // namespace

void SWCManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  if (!renderer || !m_showSWC) return;
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;

  // InsertEdge reads this member to decide whether an edge may close a loop, so a changed setting
  // reaches editing through this method.
  m_loopControl = ConfigManager::GetBoolVariable("loopControl");
  m_componentColoring = ConfigManager::GetBoolVariable("componentColoring");
  IProjectView* view = ProjectViewOf(project);
  IVolumeView* voxels = view ? VolumeViewOf(view->ToVoxelProject()) : nullptr;
  // With cutting on, the tracing is cut by the volume's own planes, or by an empty list when there
  // is no volume.
  if (ConfigManager::GetBoolVariable("cutSWC")) {
    if (voxels)
      renderer->SetClipPlanes(voxels->GetOctree()->GetCutPlaneList(),
                              voxels->GetOctree()->GetCutPlaneCount());
    else
      renderer->SetClipPlanes({}, 0);
  } else {
    renderer->ClearClipPlanes();
  }

  ITransformation* placement = view ? view->GetTransformation() : nullptr;
  const float k = placement ? placement->GetScale() : 1.0f;
  // The fourth component 0 leaves out the translation. A uniform scale of 2 gives (2, 2, 2),
  // squares summing to 12, a third of which is 4, and so a factor of 2, whatever the rotation.
  const glm::vec3 rows(m_transform * glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
  const float s =
      k * std::sqrt((rows.x * rows.x + rows.y * rows.y + rows.z * rows.z) * 0.33333334f);

  const std::vector<SWCP::Vertex>& vertices = m_graph.vertices;
  if (vertices.empty() && m_helperNodes.empty()) return;
  const glm::mat4 transform = m_transform;
  // A tracing shown where it is stored (the usual case) skips the product per vertex.
  const bool placed = transform != glm::mat4(1.0f);
  const auto display = [&transform, placed](const glm::vec3& p) {
    return placed ? glm::vec3(transform * glm::vec4(p, 1.0f)) : p;
  };
  // The look-up stores 0 for a vertex without a component, the value InsertEdge also takes as
  // none. Colours repeat: component 256 gives 256 % 255 = 1.
  const auto colour = [this](const SWCP::Vertex& v) {
    if (!m_componentColoring) return GetPaletteColorInt(v.type);
    return GetPaletteColorInt(int(m_vertexComponents.try_emplace(v.id, 0).first->second % 255));
  };

  // Edges: the child's end, then the parent's.
  for (const auto& [i, j] : m_indexEdges) {
    if (i < 0 || j < 0 || size_t(i) >= vertices.size() || size_t(j) >= vertices.size()) continue;
    for (int64_t end : {j, i}) {
      const SWCP::Vertex& v = vertices[size_t(end)];
      const glm::ivec3 c = colour(v);
      renderer->AddVertexRGB(display(GraphPosition(v)), v.radius * s, c.r, c.g, c.b);
    }
    renderer->EndSWCCylinders();
  }

  if (m_visualizeHelperGraph) {
    // With all edges shown, the size is held between 0.0002 and 0.00026: s = 0.001 gives 0.00015,
    // raised to 0.0002, and s = 0.01 gives 0.0015, cut to 0.00026.
    const float edgeSize = m_visualizeAllHelperGraphEdges
                               ? float(std::max(std::min(double(s) * 0.15, 0.00026), 0.0002))
                               : s * 0.25f;
    for (const auto& [a, b] : m_helperGraphEdges) {
      // SetHelperNodes replaces the nodes but not the edge list, so an edge may name an index that
      // is gone.
      if (a < 0 || b < 0 || size_t(a) >= m_helperNodes.size() || size_t(b) >= m_helperNodes.size())
        continue;
      const glm::vec3 pa = HelperPosition(m_helperNodes[size_t(a)]);
      const glm::vec3 pb = HelperPosition(m_helperNodes[size_t(b)]);
      // An edge shows if an end is the hovered node or lies on the on-the-fly trace. The
      // comparison is exact and made before display(), so the hovered position must be in graph
      // space.
      bool shown =
          m_visualizeAllHelperGraphEdges ||
          (m_isNodeHovered && (pa == m_hoveredNodePosition || pb == m_hoveredNodePosition));
      for (size_t t = 0; !shown && t < m_onTheFlyTrace.size(); ++t)
        shown = pa == m_onTheFlyTrace[t].position || pb == m_onTheFlyTrace[t].position;
      if (!shown) continue;
      renderer->AddVertexRGB(display(pa), edgeSize, 250, 50, 50);
      renderer->AddVertexRGB(display(pb), edgeSize, 250, 50, 50);
      renderer->EndSWCCylinders();
    }
    if (m_onTheFlyTrace.size() >= 2) {
      for (size_t t = 1; t < m_onTheFlyTrace.size(); ++t) {
        renderer->AddVertexRGB(display(m_onTheFlyTrace[t - 1].position), s * 1.1f, 219, 181, 86);
        renderer->AddVertexRGB(display(m_onTheFlyTrace[t].position), s * 1.1f, 219, 181, 86);
        renderer->EndSWCCylinders();
      }
      for (const TracePoint& point : m_onTheFlyTrace)
        renderer->AddVertex(display(point.position), std::max(s, 0.002f), 9, 200, 0, 200);
      renderer->EndSpheres();
    }
    // Drawn only while the helper graph is visible, as it sits inside that branch.
    if (m_tempTrace.size() >= 2) {
      for (size_t t = 1; t < m_tempTrace.size(); ++t) {
        renderer->AddVertexRGB(display(m_tempTrace[t - 1].position), s * 1.1f, 86, 181, 219);
        renderer->AddVertexRGB(display(m_tempTrace[t].position), s * 1.1f, 86, 181, 219);
        renderer->EndSWCCylinders();
      }
    }
  }

  for (const SWCP::Vertex& v : vertices) {
    const glm::ivec3 c = colour(v);
    renderer->AddVertexRGB(display(GraphPosition(v)), v.radius * s, c.r, c.g, c.b);
  }
  // Helper nodes have no radius of their own and are drawn as if it were 1, the value GetVertex
  // reports for them.
  for (const point_t& node : m_helperNodes)
    renderer->AddVertexRGB(display(HelperPosition(node)), s, 200, 200, 200);
  renderer->EndSpheres();

  if (m_shollShellCount > 0) {
    const auto origin = m_idToIndex.find(m_shollOrigin);
    // Around the origin where it is shown, each shell's radius a length of the tracing
    // scaled as the tracing's radii are.
    const glm::vec3 centre = origin == m_idToIndex.end()
                                 ? glm::vec3(0.0f)
                                 : display(GraphPosition(vertices[size_t(origin->second)]));
    // Shells go out from the largest to the smallest, each closed as its own group. With three
    // shells, a radius of 10 and s = 0.5, the sizes are 15, 10 and 5.
    for (int n = m_shollShellCount; n >= 1; --n) {
      const glm::ivec3 c = GetPaletteColorInt(n);
      renderer->AddVertex(centre, s * m_shollRadius * float(n), c.r, c.g, c.b, 25);
      renderer->EndPoints();
    }
  }
  // The renderer has been given everything by now, so the commit need not hold up edits.
  // `vertices` refers to guarded data and must not be used past this point.
  lock.unlock();
  renderer->EndSpheres();
  renderer->CommitSWCGeometry();
}
