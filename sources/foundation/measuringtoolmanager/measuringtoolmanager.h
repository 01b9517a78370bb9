// The measuring store keeps the distance polylines and angle measurements of a project, in
// the project's object space ("memory units"), with one grabbable label object per polyline
// and the scale bar. Every `BaseProject` owns one; the project's measurement import and export
// make short-lived ones without a Core (no label objects, no peers).
//
// Records (under the current experiment; physical positions divided by the "voxelSize" record,
// so voxels about the centre):
//   "numberOfMeasurements"            int32, the newest polyline's number
//   "distanceMeasurements::%d::%d"    anchor i of polyline n: position, segment, total (20 B)
//   "measurementsLabelPos::%d"        polyline n's label position (vec3)
//   "numberOfAngles"                  int32, the newest angle's number
//   "angleMeasurements::%d"           vertex, ref1, ref2, angle (40 B)
// Older "measurements::" and "angles::" records (positions undivided) are converted on load.
// Saving happens only while "demoMode" is off and no multi-user session is active; the lists
// change in memory and go to the peers either way (update kinds 513 and 514, world-state
// sections 14 and 15), and `Update` takes them back from a complete shared state.
//
// Files (measuringtoolmanagerfiles.cpp): CSV (polylines) and JSON (polylines and angles),
// written through an atomic replacement and read whole before any record changes. Drawing,
// labels and the scale bar: measuringtoolmanagerdraw.cpp.
//
// Failures: stored records too short for their layout are skipped with a warning; shared
// sections whose counts do not fit their bytes are dropped with one warning.
// Thread safety: none; the frame thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class InteractivePointDualTransformation;
class LabelTextureFactory;
namespace QF {
class Texture;
}

class MeasuringToolManager {
 public:
  // One point of a distance polyline.
  struct Anchor {
    glm::vec3 position{0.0f};
    float segmentLength = 0.0f;  // from the previous anchor; 0 for the first
    float totalLength = 0.0f;    // running sum of the segment lengths
  };
  // One angle: the vertex, two reference points and the angle in degrees.
  struct AngleAnchor {
    glm::vec3 position{0.0f};
    glm::vec3 ref1{0.0f};
    glm::vec3 ref2{0.0f};
    float angle = 0.0f;
  };
  using Polyline = std::vector<Anchor>;
  // What one hand's controller tip is near. Indices, not pointers: they are checked against
  // the lists on use and cleared whenever the lists are replaced.
  struct Selection {
    int32_t kind = 0;       // 0 nothing, 1 a polyline anchor, 2 a point of an angle
    int32_t polyline = -1;  // kind 1: the polyline's index
    int32_t index = -1;     // kind 1: the anchor's index; kind 2: the angle's index
    int32_t point = 0;      // kind 2: 1 the vertex, 2 ref1, 3 ref2
    bool operator==(const Selection&) const = default;
  };

  MeasuringToolManager();
  ~MeasuringToolManager();
  MeasuringToolManager(const MeasuringToolManager&) = delete;
  MeasuringToolManager& operator=(const MeasuringToolManager&) = delete;

  void SetCore(Core* core) { m_core = core; }
  // Attaches the database and loads (converting older records).
  void LoadMeasurements(ProjectIO::DBAccessor db);
  // A volume project's space counts voxels about the centre: its positions are stored as they
  // are, and lengths, angles, exports and the scale bar take them times the voxel size. Off
  // (the default, and for the project files' short-lived managers), memory units are
  // physical. Set before LoadMeasurements.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  bool GetPositionsInVoxels() const { return m_positionsInVoxels; }
  // A position in memory units, in physical units about the centre.
  glm::vec3 PhysicalPosition(const glm::vec3& position) const;
  // The physical distance of two positions in memory units, and the physical angle at
  // `vertex`: what the labels show.
  float Length(const glm::vec3& a, const glm::vec3& b) const;
  float Angle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2) const;

  // ---- Measurements
  // Appends a polyline; missing segment lengths are computed from the positions.
  void AddDistance(const std::vector<glm::vec3>& positions,
                   const std::vector<float>& segmentLengths);
  // The newest polyline's label object at `position` (memory units).
  void AddLabel(const glm::vec3& position);
  void AddAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);
  // Degrees at `vertex` between the two reference points: 0 for a zero-length leg, never NaN.
  static float ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex, const glm::vec3& ref2);
  void DeleteLastDistance();
  void DeleteLastAngle();
  void ClearDistances();
  void ClearAngles();
  // Stores every measurement again under fresh numbers and tells the peers.
  void RewriteAll();
  void RemoveAllLabels();

  // ---- Selection (hand: the tool entity's hand flag; true is entry 0)
  const Selection& SelectNearest(const glm::vec3& worldPoint, BaseProject* project, bool hand);
  void ClearSelection(bool hand);
  void DeleteSelected(bool hand);
  // The anchor or angle point a selection names; null when it no longer names one.
  const Anchor* GetSelectedAnchor(const Selection& selection) const;
  const glm::vec3* GetSelectedPoint(const Selection& selection) const;
  // Moves what `selection` names to `position` (project coordinates): a polyline anchor,
  // with the lengths of its polyline recomputed from the first anchor, or an angle point,
  // with its angle. Nothing is stored (RewriteAll does). False when it names nothing.
  bool MoveSelected(const Selection& selection, const glm::vec3& position);

  // ---- Plain state
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  bool GetAngleMode() const { return m_angleMode; }
  void SetAngleMode(bool angleMode) { m_angleMode = angleMode; }
  void SetFollowWorldState(bool follow) { m_followWorldState = follow; }
  bool GetFollowWorldState() const { return m_followWorldState; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::vector<Polyline> GetLengthMeasurements() const { return m_distanceMeasurements; }
  std::vector<AngleAnchor> GetAngleMeasurements() const { return m_angleMeasurements; }
  const std::vector<std::shared_ptr<InteractivePointDualTransformation>>& GetLabels() const {
    return m_labels;
  }

  // ---- Per frame: the shared state, the end of a session or playback, the drawing. The
  // labels go to `over` when given (the project's renderer drawn after the volume, so that a
  // label in or behind the volume's objects is read whole), else to `renderer`.
  void Update(GeometryRenderer* renderer, BaseProject* project, LabelTextureFactory* labels,
              GeometryRenderer* over = nullptr);

  // ---- Scale bar (measuringtoolmanagerdraw.cpp)
  std::shared_ptr<InteractiveCuboidDualTransformation> GetScaleBarObject() const {
    return m_scaleBar;
  }
  // Places the bar at the current project's lower box corner with a world scale of 0.1.
  void ResetScaleBar();
  // Unit, rounding, label and snapping; the bar's transform-changed callback.
  void UpdateScaleBar();
  void DrawScaleBar(GeometryRenderer* renderer);
  // translate(second position) x second rotation x scale(length).
  glm::mat4 GetScaleBarLocalMatrix() const;
  // The scale-bar label's text as last built ("250 nm").
  const std::string& GetScaleBarText() const { return m_scaleBarText; }
  // Kept for the projects' scene handling.
  void SetUpScaleBar() { ResetScaleBar(); }
  // The scale bar at its start placement by the current project (the settings menu's
  // scale-bar switch).
  void PlaceScaleBar() { ResetScaleBar(); }
  std::shared_ptr<InteractiveCuboidObject> GetScaleBar() const { return m_scaleBar; }

  // ---- Files (measuringtoolmanagerfiles.cpp)
  bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestCSV(const boost::filesystem::path& path);
  bool DumpJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);

 private:
  static size_t HandIndex(bool hand) { return hand ? 0 : 1; }
  bool SavingAllowed() const;
  glm::vec3 ReadVoxelSize() const;
  // A position in memory units as its record holds it, and back.
  glm::vec3 StoredPosition(const glm::vec3& position, const glm::vec3& voxel) const;
  glm::vec3 KeptPosition(const glm::vec3& stored, const glm::vec3& voxel) const;
  void WriteAnchorRecord(int polyline, int anchor, const Anchor& a, const glm::vec3& voxel);
  void WriteAngleRecord(int number, const AngleAnchor& a);
  void WriteLabelRecord(int number, const glm::vec3& position, const glm::vec3& voxel);
  void SendPolylines();
  void SendAngles();
  void ClearSelections();
  void TakeSharedState();
  std::shared_ptr<InteractivePointDualTransformation> MakeLabel(int number, const glm::vec3& world,
                                                                const glm::vec3& local);
  void DrawMeasurements(GeometryRenderer* renderer, BaseProject* project,
                        LabelTextureFactory* labels, GeometryRenderer* over);
  void DrawDashedLine(GeometryRenderer* renderer, const glm::vec3& a, const glm::vec3& b,
                      const glm::ivec4& colour, float dash);

  Core* m_core = nullptr;
  std::vector<Polyline> m_distanceMeasurements;
  std::vector<AngleAnchor> m_angleMeasurements;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_scaleBar;
  bool m_visible = true;
  ProjectIO::DBAccessor m_db;
  bool m_angleMode = false;
  std::array<Selection, 2> m_selection{};
  bool m_hasSelection = false;
  bool m_wasConnected = false;
  bool m_wasPlayingNarration = false;
  bool m_followWorldState = true;
  bool m_positionsInVoxels = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::vector<std::shared_ptr<InteractivePointDualTransformation>> m_labels;
  glm::mat4 m_lastModelMatrix{1.0f};
  glm::ivec2 m_scaleBarLabelSize{0};
  std::shared_ptr<QF::Texture> m_scaleBarLabel;
  std::string m_scaleBarText;
  bool m_warnedSharedState = false;
};
