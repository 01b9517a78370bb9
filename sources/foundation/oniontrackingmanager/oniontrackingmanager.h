// OnionTrackingManager: numbered onion series of a time-series project. A series holds at
// most one point per frame, a colour of the onion palette and one grab handle; the manager
// creates, recolours, edits and deletes series, stores each as one record, draws them every
// frame (current point, a fading segment from the previous one, optional trails and number
// labels), lets a controller drag the current frame's point, exchanges CSV files and shares
// the series with the other users of a session through world-state section 25.
//
// Storage: under the current experiment, "multiTracking::<n>" holds series n (three int32
// colour components, int32 frame count, then per frame int32 frame and three float32),
// physical positions divided by the "voxelSize" record. Older "onion_series::" records (positions
// not divided) are converted and deleted when the database is injected. Edits write at once, except
// in demo mode or while a multi-user session is active. Outside input: the CSV import parses the
// whole file before it replaces the stored series in one write, and never throws; a shared series
// blob is decoded into a temporary and a damaged one leaves the current series as they are.
//
// Thread safety: none; the frame thread (the registry of handles has its own lock).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/coordinateframe.h"

namespace ProjectIO {
class DBAccessor;
}
namespace QF {
class Texture;
}
class InteractiveObject;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;
class InteractivePointObject;
using InteractivePointPtr = std::shared_ptr<InteractivePointObject>;
class ObjectScene;

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

// The onion palette: ids 0-6 are colours, 7 "Eraser" (no colour), 8 "Unknown".
int GetOnionColorByName(const std::string& name);
int GetOnionColorByValue(const glm::ivec3& color);
std::string GetOnionColorName(int id);
glm::ivec3 GetOnionColorValue(int id);
float GetOnionPointRadius();

class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    OnionPointSeries() = default;
    // One point; the handle's radius becomes 0 and the series is placed.
    OnionPointSeries(int frame, const glm::vec3& position, const glm::ivec3& color,
                     InteractivePointPtr handle);
    std::map<int, glm::vec3> m_framePositions;  // frame -> position, ascending
    InteractiveObjectPtr m_grabHandle;
    glm::ivec3 m_color{0};
    bool m_isGrabHandleDirty = true;  // the handle is placed by the next update
  };
  using MultiTrackingPoints = std::map<int, OnionPointSeries>;

  OnionTrackingManager();
  ~OnionTrackingManager();
  OnionTrackingManager(const OnionTrackingManager&) = delete;
  OnionTrackingManager& operator=(const OnionTrackingManager&) = delete;

  void InjectCore(Core* core) { m_core = core; }
  void SetCore(Core* core) { InjectCore(core); }
  // Attaches the database and (re)loads the series, converting older records first.
  void InjectDB(const ProjectIO::DBAccessor& db);
  // A volume project's space counts voxels about the centre: its positions are stored as they
  // are and exported times the voxel size. Off (the default, and for the project files'
  // short-lived managers), positions are physical. Set before InjectDB.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  // A position as kept, in physical units about the centre.
  glm::vec3 PhysicalPosition(const glm::vec3& position) const;

  void CreatePointSeries(int frame, const glm::vec3& position, const glm::ivec3& color);
  // The series is the one whose handle is `handle`; none matching does nothing.
  void ChangeSeriesColor(const glm::ivec3& color, const InteractiveObjectPtr& handle);
  void RemovePointFromSeries(int frame, const InteractiveObjectPtr& handle);
  void DeleteSeries(const InteractiveObjectPtr& handle);
  void SetHighlightedPoint(InteractiveObjectPtr handle) { m_highlightedPoint = std::move(handle); }
  void SetIsDragging(bool dragging, bool primaryHand);
  bool GetShowPoints() const { return m_showPoints; }
  void SetShowPoints(bool show) { m_showPoints = show; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::shared_ptr<ObjectScene> GetObjectScene() const { return m_objectScene; }
  const MultiTrackingPoints& GetSeries() const { return m_series; }

  // Per-frame work: adopting shared series, following held handles, drawing.
  void Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* labels);
  // Shares the series (blob and its hash) through the core's multiplayer client.
  void UpdateWorldState();

  // The CSV export; false when the file could not be written.
  bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
  // Replaces every stored series by the file's (memory is untouched). False, with nothing
  // stored changed and one line logged, when the file cannot be read, a line has not six
  // fields or a number does not convert.
  bool IngestCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);

  // The blob of world-state section 25 for `series` (also what the hash is taken over).
  static std::string EncodeSeriesBlob(const MultiTrackingPoints& series);

 private:
  MultiTrackingPoints::iterator FindByHandle(const InteractiveObjectPtr& handle);
  bool IsStoringSuspended() const;
  glm::vec3 VoxelSize() const;
  // What a kept position is divided by in its record.
  glm::vec3 StoredScale() const;
  void SaveSeries(int number, const OnionPointSeries& series);
  InteractivePointPtr NewHandle(const glm::vec3& position);
  void AdoptSharedSeries(int frame);

  std::shared_ptr<ProjectIO::DBAccessor> m_dbAccessor;
  std::shared_ptr<ObjectScene> m_objectScene;
  MultiTrackingPoints m_series;
  std::map<int, std::shared_ptr<QF::Texture>> m_labelTextures;
  InteractiveObjectPtr m_highlightedPoint;
  bool m_showPoints = true;
  bool m_positionsInVoxels = false;
  int m_lastFrame = -1;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  std::pair<bool, bool> m_isDragging{false, false};
  std::string m_multiTrackingHash;
  // The hash of the last shared blob that could not be decoded (warned once).
  std::string m_rejectedHash;
  Core* m_core = nullptr;
};

// Where the grab handle of a series is shown at `frame`: its point there, else the latest
// before, else the earliest.
glm::vec3 OnionDisplayPosition(const OnionTrackingManager::OnionPointSeries& series, int frame);
