// MeshReviewPointManager: the review markers a reviewer paints on a project's meshes, kept
// per mesh tag, drawn for the tag under review, grouped into strokes that can be undone,
// shown or hidden per colour by voice, and stored with the tags' grades and review times as
// one JSON record ("meshReview", one line ending in a newline) of the project database.
//
// Positions are in the mesh set's space. Marker ids run per manager and restart at each
// load. A load empties the markers and strokes first, so loading twice gives one review.
// The record is written by the first `Update` during a review after a change.
// Thread safety: the frame thread (the project's update, the tools, voice events).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"

namespace Json {
class Value;
}
class BaseProject;
class GeometryRenderer;
class MeshSet;
class RoomManager;
class VoxelProject;
struct MeshTag;

// One review marker; colour 9 and id -1 in the empty result of a search.
struct ReviewMarker {
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f};  // zero: placed without a direction
  int32_t color = 0;
  int32_t id = 0;
};

class MeshReviewPointManager : public QF::EventReceiver<VoiceCmd::VoiceCommandEvent> {
 public:
  using Marker = ReviewMarker;
  // The voice command id that toggles a marker colour ("<word> <colour name>").
  static constexpr int32_t kVoiceColorToggle = 4;

  // `kind` is the project's kind of review (one today).
  explicit MeshReviewPointManager(int kind = 1);
  ~MeshReviewPointManager() override;
  MeshReviewPointManager(const MeshReviewPointManager&) = delete;
  MeshReviewPointManager& operator=(const MeshReviewPointManager&) = delete;

  // RGB 0-255 of a colour index: 0 red ... 6 violet, 7 the eraser, others black.
  static glm::ivec3 GetMarkerColor(int color);

  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }
  // During a review of a volume project's mesh set: draws the visible markers of the tag
  // under review as points of radius "radiusMultiplier" × marker size, and writes the
  // record when something changed.
  void Update(GeometryRenderer* renderer, RoomManager* room, BaseProject* project);
  // The same for a given mesh set (its review flag, tag under review and world matrix).
  void UpdateForSet(GeometryRenderer* renderer, MeshSet& set);

  // Reads the record; false (nothing changed) when it is absent, does not parse or has no
  // "meshReview" member.
  bool LoadReview(VoxelProject* project);
  // Replaces the review by the document's: grades, review times and markers of the tags the
  // project's mesh manager knows (other labels are skipped). Always true.
  bool LoadFromJSON(const Json::Value& document, VoxelProject* project);
  Json::Value ToJSON() const;

  void AddMarker(const glm::vec3& position, const glm::vec3& direction, int color,
                 const std::shared_ptr<MeshTag>& tag);
  // Removes the first marker of the tag under review with the marker's id (colours up to 8).
  void RemoveMarker(const Marker& marker, BaseProject* project);
  void RemoveMarkerFromTag(const Marker& marker, const std::shared_ptr<MeshTag>& tag);
  // The tag under review's marker nearest to `position` (first of equals), direction zeroed;
  // colour 9 and id -1 when there is none.
  Marker FindNearestMarker(const glm::vec3& position, BaseProject* project) const;
  float GetMarkerSize() const { return m_markerRadius; }
  void CountMarker(const glm::vec3& position, int color);
  // Files the open stroke under the id of the tag's last marker.
  void CloseStroke(const std::shared_ptr<MeshTag>& tag);
  // Removes the markers of the stroke filed under the tag's last marker (the entry stays,
  // empty).
  void UndoStroke(const std::shared_ptr<MeshTag>& tag, BaseProject* project);
  void SetDirty(bool dirty) { m_isDirty = dirty; }
  bool IsDirty() const { return m_isDirty; }
  void ResetCounters();
  void SetShowMarkers(bool show) { m_showMarkers = show; }
  bool IsColorVisible(int color) const;
  std::vector<Marker> GetMarkers(const std::shared_ptr<MeshTag>& tag) const;
  const std::map<int, std::list<Marker>>& GetStrokes() const { return m_strokes; }

  void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) override;

 private:
  int32_t m_nextMarkerId = 0;
  std::map<int, int> m_colorTally;
  std::map<int, bool> m_colorVisible;
  bool m_showMarkers = true;
  bool m_isDirty = false;
  std::map<int, std::list<Marker>> m_strokes;
  std::list<Marker> m_currentStroke;
  std::map<std::shared_ptr<MeshTag>, std::vector<Marker>> m_markersByTag;
  float m_markerRadius = 0.005f;
  ProjectIO::DBAccessor m_db;
};
