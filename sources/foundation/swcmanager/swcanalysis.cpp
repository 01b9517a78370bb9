// SWCManager: measurements over the tracing that change no vertex or edge: the Sholl shells
// and report, component colours, nearest-vertex queries and the rotation between directions.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "capture/saveimage.h"
#include "foundation/swcmanager/numbertext.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "taskmanager/taskmanager.h"

namespace {

// Above this many shells SetShollRadius keeps none.
constexpr int kMaxShollShells = 125;
constexpr int kSnapshotSize = 1024;

glm::vec3 Position(const SWCP::Vertex& v) {
  return glm::vec3(float(v.x), float(v.y), float(v.z));
}

// The ceiling of a non-negative distance in shells: truncated, plus one when not whole.
int ShellCeiling(float value) {
  // 2.0 stays 2 and 2.3 becomes 3. The value must fit an int.
  const int whole = int(value);
  return float(whole) == value ? whole : whole + 1;
}

}  // namespace

SWCP::Vertex SWCManager::GetShollOrigin() const {
  const auto it = m_idToIndex.find(m_shollOrigin);
  // An origin id that names no vertex yields a vertex with id 0 at the coordinate origin.
  if (it == m_idToIndex.end()) return SWCP::Vertex(0, 0, 0.0, 0.0, 0.0, 0.0f);
  return m_graph.vertices[size_t(it->second)];
}

// Derives the shell count from the vertex of the origin's component that lies furthest from it: 95
// units at a step of 10 give ceil(9.5) = 10 shells. The count is zeroed first, so every early
// return leaves no shells.
void SWCManager::SetShollRadius(float step) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_shollRadius = step;
  m_shollShellCount = 0;
  const auto component = m_vertexComponents.find(m_shollOrigin);
  const auto origin = m_idToIndex.find(m_shollOrigin);
  if (component == m_vertexComponents.end() || origin == m_idToIndex.end()) return;
  const glm::vec3 centre = Position(m_graph.vertices[size_t(origin->second)]);
  float furthest = 0.0f;
  const auto members = m_componentMembers.find(component->second);
  if (members != m_componentMembers.end()) {
    for (int64_t id : members->second) {
      const auto at = m_idToIndex.find(id);
      if (at == m_idToIndex.end()) continue;
      furthest =
          std::max(furthest, glm::distance(centre, Position(m_graph.vertices[size_t(at->second)])));
    }
  }
  const float shells = std::ceil(furthest / step);
  // A zero step makes the ratio infinite or NaN and stays as the radius; a finite ratio above the
  // limit also resets the radius to 0, as 1300 units at a step of 10 do with 130.
  if (!std::isfinite(shells) || shells > float(kMaxShollShells)) {
    if (std::isfinite(shells)) m_shollRadius = 0.0f;
    return;
  }
  m_shollShellCount = std::max(0, int(shells));
}

// Uses the radius and shell count that SetShollRadius left, so that call comes first and must have
// left a non-zero radius. The report is attempted in any case once the origin is found; the
// snapshot under the same base name needs a capture manager.
void SWCManager::ComputeShollAnalysis(const std::string& units, CaptureManager* capture) {
  const auto component = m_vertexComponents.find(m_shollOrigin);
  const auto origin = m_idToIndex.find(m_shollOrigin);
  if (component == m_vertexComponents.end() || origin == m_idToIndex.end()) return;
  const glm::vec3 centre = Position(m_graph.vertices[size_t(origin->second)]);
  const std::string base = "sholl_" + QF::FileSystem::GenDateTimeSecStr();

  static const std::vector<int64_t> kNoMembers;
  const auto found = m_componentMembers.find(component->second);
  const std::vector<int64_t>& members =
      found == m_componentMembers.end() ? kNoMembers : found->second;
  const float inverseStep = 1.0f / m_shollRadius;
  std::map<int, int> shellCounts;
  int total = 0;
  double length = 0.0;
  for (const auto& [i, j] : m_indexEdges) {
    const SWCP::Vertex& b = m_graph.vertices[size_t(j)];
    // An edge counts when its second end is in the origin's component. The search is linear in the
    // component's size and runs for each edge.
    if (std::find(members.begin(), members.end(), b.id) == members.end()) continue;
    const glm::vec3 pa = Position(m_graph.vertices[size_t(i)]);
    const glm::vec3 pb = Position(b);
    length += double(glm::distance(pa, pb));
    const int ca = ShellCeiling(glm::distance(pa, centre) * inverseStep);
    const int cb = ShellCeiling(glm::distance(pb, centre) * inverseStep);
    // An edge crosses a shell when its ends lie on different sides of it. Ends at 1.4 and 3.2
    // steps have ceilings 2 and 4 and cross shells 2 and 3. Starting at 1 leaves out a shell of
    // radius zero at the origin itself.
    for (int k = std::max(1, std::min(ca, cb)); k < std::max(ca, cb); ++k) {
      ++shellCounts[k];
      ++total;
    }
  }

  std::string text = "# Dendrite Length: ";
  NumberText::AppendFixed(text, length, 6);
  text += units + "\r\n# Total Intersections: ";
  NumberText::AppendInt(text, total);
  text += "\r\nSphere Number, Radius (" + (units.empty() ? std::string("units") : units) +
          "), Intersection Count\r\n";
  for (int n = 1; n <= m_shollShellCount; ++n) {
    NumberText::AppendInt(text, n);
    text += ", ";
    NumberText::AppendFixed(text, double(float(n) * m_shollRadius), 2);
    text += ", ";
    const auto count = shellCounts.find(n);
    NumberText::AppendInt(text, count == shellCounts.end() ? 0 : count->second);
    text += "\r\n";
  }
  QF::FileHandle file;
  try {
    file = QF::FileSystem::OpenFile(base + ".csv", QF::IFile::FILE_WRITE, QF::Location::Documents);
  } catch (const std::exception&) {
  }
  if (!file.Valid() || !file.Write(text.data(), text.size()))
    PrintFunc(2, "The Sholl report %s.csv cannot be written.", base.c_str());
  file = QF::FileHandle();

  if (!capture) return;
  // The callback holds a plain pointer, so the capture manager must still exist when the frame
  // arrives. It ends thumbnail mode first, then leaves resizing and PNG writing to a task that has
  // its own captures of frame and name.
  capture->SetReciever(std::make_shared<CallbackCaptureReciever>(
      glm::ivec2(kSnapshotSize), [capture, base](const Raster& frame) {
        capture->SetIsThumbnailCapture(false);
        TaskManager::GetInstance()->AddPriorityTask(new TaskManager::Task([frame, base] {
          WritePngFile(Resize(frame, glm::ivec2(kSnapshotSize)), base + ".png",
                       QF::Location::Documents, false);
        }));
      }));
  capture->SetIsThumbnailCapture(true);
}

glm::ivec3 SWCManager::GetColorByComponent(int64_t id) const {
  const auto it = m_vertexComponents.find(id);
  // An unknown vertex shares palette entry 0 with component 0, and component 255 wraps to it as
  // well.
  return GetPaletteColorInt(it == m_vertexComponents.end() ? 0 : int(it->second % 255));
}

SWCManager::NearestResult SWCManager::GetNearestNode(glm::vec3 position) const {
  // The search runs in graph space, so the transform must be invertible and distances are in graph
  // units; the winner is mapped back at the end.
  const glm::vec3 query(glm::inverse(m_transform) * glm::vec4(position, 1.0f));
  NearestResult best;
  float bestDistance = FLT_MAX;
  for (const auto& [id, node] : m_contractedNodes) {
    const auto at = m_idToIndex.find(id);
    if (at == m_idToIndex.end()) continue;
    const SWCP::Vertex& v = m_graph.vertices[size_t(at->second)];
    const float distance = glm::distance(query, Position(v));
    // The strict comparison keeps the first of equally near nodes.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = {v.id, v.radius, Position(v)};
    }
  }
  best.position = glm::vec3(m_transform * glm::vec4(best.position, 1.0f));
  return best;
}

SWCManager::NearestResult SWCManager::GetNearestPoint(glm::vec3 position, bool onSkeleton) const {
  const glm::vec3 query(glm::inverse(m_transform) * glm::vec4(position, 1.0f));
  NearestResult best;
  float bestDistance = FLT_MAX;
  const auto consider = [&](int64_t id, float radius, const glm::vec3& p) {
    const float distance = glm::distance(query, p);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = {id, radius, p};
    }
  };
  if (onSkeleton) {
    for (const SWCP::Vertex& v : m_graph.vertices) consider(v.id, v.radius, Position(v));
  } else {
    for (size_t i = 0; i < m_helperNodes.size(); ++i) {
      const point_t& node = m_helperNodes[i];
      glm::vec3 p(0.0f);
      // Coordinates that a node lacks stay 0.
      for (size_t a = 0; a < 3 && a < node.size(); ++a) p[int(a)] = float(node[a]);
      // Off the skeleton the returned id is a position in `m_helperNodes`, not a vertex id, and
      // the radius is a fixed 1.
      consider(int64_t(i), 1.0f, p);
    }
  }
  best.position = glm::vec3(m_transform * glm::vec4(best.position, 1.0f));
  return best;
}

glm::quat SWCManager::RotationBetweenVectors(glm::vec3 from, glm::vec3 to) {
  const float fromLength = glm::length(from), toLength = glm::length(to);
  // The negated comparisons also catch NaN, which then gives the identity rotation.
  if (!(fromLength > 0.0f) || !(toLength > 0.0f) || !std::isfinite(fromLength) ||
      !std::isfinite(toLength))
    return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  const glm::vec3 u = from / fromLength, v = to / toLength;
  const float d = glm::dot(u, v);
  const glm::vec3 c = glm::cross(u, v);
  if (1.0f + d > 1e-4f) {
    // `s` is twice the cosine of the half angle. From x to y, d = 0 and s = 1.414, giving w =
    // 0.707 and z = 0.707, a quarter turn about z.
    const float s = std::sqrt(2.0f + 2.0f * d);
    const glm::vec3 xyz = c / s;
    return glm::normalize(glm::quat(s / 2.0f, xyz.x, xyz.y, xyz.z));
  }
  // (Nearly) opposite directions, where the formula above cancels: about the axis u x v
  // or, for exact opposites, any axis orthogonal to u.
  glm::vec3 axis = c;
  if (glm::length(axis) < 1e-7f) {
    // A `u` close to the x axis gives a product near zero, so y is tried instead.
    axis = glm::cross(u, glm::vec3(1.0f, 0.0f, 0.0f));
    if (glm::length(axis) < 0.1f) axis = glm::cross(u, glm::vec3(0.0f, 1.0f, 0.0f));
  }
  axis = glm::normalize(axis);
  // The angle from the sine, which keeps its precision where the cosine is near -1.
  const float half = std::atan2(glm::length(c), d) / 2.0f;
  // For exact opposites the sine is 0 and d is -1, so the full angle is pi and w comes out near 0:
  // a half turn.
  const glm::vec3 xyz = axis * std::sin(half);
  return glm::quat(std::cos(half), xyz.x, xyz.y, xyz.z);
}
