/*
 * Keeps review markers per mesh tag, draws those of the tag under review as coloured points and
 * stores them as JSON under one database key. A new marker joins both its tag's list and the
 * current stroke; CloseStroke files that stroke under the id of the tag's last marker, and
 * UndoStroke finds it by the same id. Edits raise a dirty flag, which UpdateForSet lowers once the
 * document is written. Loading matches labels to the mesh manager's tags, so the tags must exist
 * first.
 */
#include "foundation/meshset/meshreviewpointmanager.h"

#include <algorithm>
#include <cmath>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/iprojectview.h"
#include "geometryrenderer/geometryrenderer.h"

namespace {

constexpr const char* kRecord = "meshReview";

// The voice names of the marker colours.
const std::map<std::string, int> s_markerColorNames = {{"red", 0},    {"orange", 1}, {"yellow", 2},
                                                       {"green", 3},  {"cyan", 4},   {"blue", 5},
                                                       {"violet", 6}, {"eraser", 7}};

// The mesh set of a volume project; null for another kind of project.
std::shared_ptr<MeshSet> ReviewedMeshSet(BaseProject* project) {
  IProjectView* view = ProjectViewOf(project);
  IVolumeView* voxels = view ? VolumeViewOf(view->ToVoxelProject()) : nullptr;
  return voxels ? voxels->GetMeshSetPtr() : nullptr;
}

std::shared_ptr<MeshTag> TagUnderReview(BaseProject* project) {
  std::shared_ptr<MeshSet> set = ReviewedMeshSet(project);
  return set ? set->GetCurrentTag() : nullptr;
}

// LoadFromJSON compares against these same words, so a changed spelling would load as grade 0.
const char* GradeName(int32_t grade) {
  return grade == 1 ? "Good" : grade == 2 ? "Bad" : "Unreviewed";
}

// Erasing keeps the order of the rest, which UndoStroke needs because it looks up a stroke by the
// id of the last marker in the list.
void RemoveFirstWithId(std::vector<ReviewMarker>& list, int32_t id, bool& removed) {
  auto found =
      std::find_if(list.begin(), list.end(), [&](const ReviewMarker& m) { return m.id == id; });
  removed = found != list.end();
  if (removed) list.erase(found);
}

}  // namespace

// Colours 0 to 6 start visible. Colour 7 gets no entry, so it counts as hidden until it is
// toggled.
MeshReviewPointManager::MeshReviewPointManager(int) {
  for (int color = 0; color <= 6; ++color) {
    m_colorTally[color] = 0;
    m_colorVisible[color] = true;
  }
}

MeshReviewPointManager::~MeshReviewPointManager() = default;

// A colour outside 0 to 7 gives black.
glm::ivec3 MeshReviewPointManager::GetMarkerColor(int color) {
  static const glm::ivec3 kColors[8] = {{240, 0, 15},  {255, 127, 0},  {255, 240, 15},
                                        {0, 240, 15},  {0, 255, 255},  {0, 0, 255},
                                        {139, 0, 139}, {250, 250, 250}};
  return color >= 0 && color < 8 ? kColors[color] : glm::ivec3(0);
}

void MeshReviewPointManager::AddMarker(const glm::vec3& position, const glm::vec3& direction,
                                       int color, const std::shared_ptr<MeshTag>& tag) {
  // The copies in the tag's list and in the stroke share this id, which is how an undo later
  // matches them.
  const Marker marker{position, direction, color, m_nextMarkerId++};
  m_markersByTag[tag].push_back(marker);
  m_currentStroke.push_back(marker);
  ++m_colorTally[color];
  m_isDirty = true;
}

// Searches the tag under review in the given project, not a tag the caller names. The empty result
// of FindNearestMarker has colour 9, so the first test turns it away.
void MeshReviewPointManager::RemoveMarker(const Marker& marker, BaseProject* project) {
  if (marker.color > 8 || !project) return;
  auto found = m_markersByTag.find(TagUnderReview(project));
  if (found == m_markersByTag.end()) return;
  bool removed = false;
  RemoveFirstWithId(found->second, marker.id, removed);
  if (removed) m_isDirty = true;
}

// Leaves the dirty flag alone; UndoStroke raises it before calling.
void MeshReviewPointManager::RemoveMarkerFromTag(const Marker& marker,
                                                 const std::shared_ptr<MeshTag>& tag) {
  auto found = m_markersByTag.find(tag);
  bool removed = false;
  if (found != m_markersByTag.end()) RemoveFirstWithId(found->second, marker.id, removed);
}

ReviewMarker MeshReviewPointManager::FindNearestMarker(const glm::vec3& position,
                                                       BaseProject* project) const {
  // Colour 9 with id -1 means that no marker was found.
  Marker nearest{glm::vec3(0.0f), glm::vec3(0.0f), 9, -1};
  if (!project) return nearest;
  auto found = m_markersByTag.find(TagUnderReview(project));
  if (found == m_markersByTag.end()) return nearest;
  float best = 1e12f;
  for (const Marker& marker : found->second) {
    const float distance = glm::length(marker.position - position);
    // The strict comparison keeps the earlier of two equally near markers.
    if (distance < best) {
      best = distance;
      nearest = marker;
    }
  }
  // The result always has a zero direction, so it is not a full copy of the stored marker; its id
  // still identifies it for removal.
  nearest.direction = glm::vec3(0.0f);
  return nearest;
}

void MeshReviewPointManager::CountMarker(const glm::vec3&, int color) {
  ++m_colorTally[color];
}

// A stroke of markers 4, 5 and 6 is stored under 6, so it must be closed while its last marker is
// still the last of the tag. If the tag has no markers, the stroke stays open and keeps
// collecting.
void MeshReviewPointManager::CloseStroke(const std::shared_ptr<MeshTag>& tag) {
  auto found = m_markersByTag.find(tag);
  if (m_currentStroke.empty() || found == m_markersByTag.end() || found->second.empty()) return;
  m_strokes[found->second.back().id] = m_currentStroke;
  m_currentStroke.clear();
}

// With strokes 1-2-3 and 4-5, the last id 5 finds the second stroke; once it is removed the last
// id is 3, so the next undo takes the first one.
void MeshReviewPointManager::UndoStroke(const std::shared_ptr<MeshTag>& tag, BaseProject* project) {
  auto found = m_markersByTag.find(tag);
  if (found == m_markersByTag.end() || found->second.empty()) return;
  m_isDirty = true;
  auto stroke = m_strokes.find(found->second.back().id);
  if (stroke == m_strokes.end()) return;
  // The loop walks the stroke's own copies, because the calls inside it shrink the tag's list.
  for (const Marker& marker : stroke->second) {
    // This call acts on the tag under review and the next on the tag passed in; when they are the
    // same tag, the second finds nothing left to remove.
    RemoveMarker(marker, project);
    RemoveMarkerFromTag(marker, tag);
  }
  stroke->second.clear();
}

// Ids restart at 0, so old markers and strokes have to be cleared along with this, as LoadFromJSON
// does. Otherwise two markers could share an id and a removal would take the first.
void MeshReviewPointManager::ResetCounters() {
  m_nextMarkerId = 0;
  for (int color = 0; color <= 8; ++color) m_colorTally[color] = 0;
}

// A colour without an entry counts as hidden, and asking does not create one.
bool MeshReviewPointManager::IsColorVisible(int color) const {
  auto found = m_colorVisible.find(color);
  return found != m_colorVisible.end() && found->second;
}

std::vector<ReviewMarker> MeshReviewPointManager::GetMarkers(
    const std::shared_ptr<MeshTag>& tag) const {
  auto found = m_markersByTag.find(tag);
  return found == m_markersByTag.end() ? std::vector<Marker>() : found->second;
}

void MeshReviewPointManager::EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) {
  // The colour name is read from group 1, so at least two groups are needed.
  if (event.m_id != kVoiceColorToggle || event.m_groups.size() < 2) return;
  auto found = s_markerColorNames.find(event.m_groups[1]);
  if (found == s_markerColorNames.end()) return;
  // A colour without an entry starts as hidden, so its first toggle shows it.
  bool& visible = m_colorVisible.try_emplace(found->second, false).first->second;
  visible = !visible;
}

Json::Value MeshReviewPointManager::ToJSON() const {
  Json::Value document(Json::objectValue);
  Json::Value& tags = document[kRecord] = Json::Value(Json::arrayValue);
  for (const auto& [tag, markers] : m_markersByTag) {
    // A null tag has no label by which loading could find it again.
    if (!tag) continue;
    Json::Value entry(Json::objectValue);
    entry["label"] = tag->name;
    entry["reviewTime"] = tag->reviewTime;
    entry["grade"] = GradeName(tag->grade);
    Json::Value& list = entry["pointMarkers"] = Json::Value(Json::arrayValue);
    for (const Marker& marker : markers) {
      Json::Value m(Json::objectValue);
      m["color"] = marker.color;
      m["x"] = marker.position.x;
      m["y"] = marker.position.y;
      m["z"] = marker.position.z;
      // A zero direction is left out, and the loader falls back to zero when "direction_x" is
      // missing, so it survives the round trip. Marker ids are not written; loading hands out new
      // ones.
      if (marker.direction != glm::vec3(0.0f)) {
        m["direction_x"] = marker.direction.x;
        m["direction_y"] = marker.direction.y;
        m["direction_z"] = marker.direction.z;
      }
      list.append(m);
    }
    tags.append(entry);
  }
  return document;
}

// Clears everything before it reads, so a document without a marker list still returns true and
// leaves no markers.
bool MeshReviewPointManager::LoadFromJSON(const Json::Value& document, VoxelProject* project) {
  ResetCounters();
  m_markersByTag.clear();
  m_strokes.clear();
  m_currentStroke.clear();
  MeshManager* meshes = project ? ProjectViewOf(project)->GetMeshManager() : nullptr;
  const std::map<std::string, std::shared_ptr<MeshTag>> tags =
      meshes ? meshes->GetTags() : std::map<std::string, std::shared_ptr<MeshTag>>();
  const Json::Value& list = document.isObject() ? document[kRecord] : Json::Value::nullSingleton();
  if (!list.isArray()) return true;
  // A missing or non-numeric value reads as 0.
  auto number = [](const Json::Value& v) { return v.isNumeric() ? v.asFloat() : 0.0f; };
  for (const Json::Value& element : list) {
    if (!element.isObject() || !element["label"].isString()) continue;
    auto found = tags.find(element["label"].asString());
    // An entry whose label matches no current tag is passed over with its markers.
    if (found == tags.end() || !found->second) continue;
    const std::shared_ptr<MeshTag>& tag = found->second;
    const Json::Value& grade = element["grade"];
    const std::string gradeName = grade.isString() ? grade.asString() : std::string();
    tag->grade = gradeName == "Good" ? 1 : gradeName == "Bad" ? 2 : 0;
    const Json::Value& markers = element["pointMarkers"];
    if (markers.isArray())
      for (const Json::Value& m : markers) {
        if (!m.isObject()) continue;
        const Json::Value& c = m["color"];
        // The limit keeps the conversion within the range of int: 3.7 becomes 3, while 5e9 falls
        // back to 0.
        const int color = c.isInt()                                        ? c.asInt()
                          : c.isNumeric() && std::fabs(c.asDouble()) < 2e9 ? int(c.asDouble())
                                                                           : 0;
        const glm::vec3 position(number(m["x"]), number(m["y"]), number(m["z"]));
        glm::vec3 direction(0.0f);
        if (m.isMember("direction_x"))
          direction = glm::vec3(number(m["direction_x"]), number(m["direction_y"]),
                                number(m["direction_z"]));
        AddMarker(position, direction, color, tag);
        ++m_colorTally[color];
      }
    // A tag without markers still gets an entry, so ToJSON writes its grade and review time again.
    m_markersByTag.try_emplace(tag);
    tag->reviewTime = number(element["reviewTime"]);
  }
  // AddMarker also put the loaded markers into the current stroke. Left there, they would join the
  // user's next stroke and one undo would remove them all.
  m_currentStroke.clear();
  return true;
}

bool MeshReviewPointManager::LoadReview(VoxelProject* project) {
  // When the record is absent or has no marker key, this returns before LoadFromJSON clears
  // anything, so the current markers stay.
  Json::Value document;
  if (!m_db.ReadJson(m_db.ExperimentKey(kRecord), document) || !document.isObject() ||
      !document.isMember(kRecord))
    return false;
  return LoadFromJSON(document, project);
}

void MeshReviewPointManager::Update(GeometryRenderer* renderer, RoomManager*,
                                    BaseProject* project) {
  std::shared_ptr<MeshSet> set = ReviewedMeshSet(project);
  if (set) UpdateForSet(renderer, *set);
}

void MeshReviewPointManager::UpdateForSet(GeometryRenderer* renderer, MeshSet& set) {
  // This return also skips the write at the end, so edits stay pending until an update runs in
  // review mode with markers shown.
  if (!m_showMarkers || !set.IsReviewMode()) return;
  const glm::mat4 world = set.GetWorldTransform();
  const std::shared_ptr<MeshTag> tag = set.GetCurrentTag();
  auto found = tag ? m_markersByTag.find(tag) : m_markersByTag.end();
  if (renderer && found != m_markersByTag.end() && !found->second.empty()) {
    const std::vector<Marker> markers = found->second;
    const float size = ConfigManager::GetFloatVariable("radiusMultiplier") * m_markerRadius;
    bool any = false;
    for (const Marker& marker : markers) {
      // A colour seen for the first time gets a hidden entry.
      if (!m_colorVisible.try_emplace(marker.color, false).first->second) continue;
      const glm::ivec3 rgb = GetMarkerColor(marker.color);
      // Markers are kept in the mesh set's own space; the fourth component of 1 lets the world
      // transform move them as well as turn them.
      renderer->AddVertex(glm::vec3(world * glm::vec4(marker.position, 1.0f)), size, rgb.r, rgb.g,
                          rgb.b, 255);
      any = true;
    }
    // The batch is ended only if at least one point was added.
    if (any) renderer->EndPoints();
  }
  if (m_isDirty && m_db.IsOpen()) {
    // The flag falls only after a successful write, so a failed one is tried again on the next
    // update.
    if (m_db.WriteJson(m_db.ExperimentKey(kRecord), ToJSON())) m_isDirty = false;
  }
}
