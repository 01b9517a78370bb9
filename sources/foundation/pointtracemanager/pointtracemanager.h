// PointTraceManager: a project's point traces. Seven tracks, one per counting colour (ids 0
// "Red" to 6 "Violet"), each holding at most one position per time frame; positions between
// keyed frames are interpolated. The tracks are drawn every frame, stored in the project
// database and exchanged as CSV and JSON files.
//
// Storage: under the current experiment, "tracking::<colour name>" holds one trace (int32
// name length, the name, int32 count, then per point in ascending frame order uint32 frame
// and three float32), physical positions divided by the "voxelSize" record. Older "traces::"
// records (positions not divided) are converted and deleted when the database is injected. Every
// edit writes its trace at once, except while "demoMode" is on.
// Files: exports write positions about the volume's centre in physical units; imports read
// the file's values as voxels about the centre. An import parses the whole file before the
// stored traces are replaced in one write, so a bad file costs nothing stored.
//
// Thread safety: none; the frame thread and the host's calls, one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class GeometryRenderer;

class PointTraceManager {
 public:
  struct Trace {
    using PointMap = std::map<uint32_t, glm::vec3>;
    std::string name;
    PointMap pointMap;  // frame -> position, ascending frames
  };
  using key_type = Trace::PointMap::key_type;
  // The result of GetNearestPoint; frame all bits set and trace 7 when nothing was found.
  struct TracePoint {
    key_type frame = 4294967295u;
    int32_t traceIndex = 7;
    glm::vec3 position{0.0f};
  };
  static constexpr int kTraceCount = 7;

  // Seven empty traces named by colour, shown, radius 0.001, a default database accessor.
  PointTraceManager();
  ~PointTraceManager() = default;
  PointTraceManager(const PointTraceManager&) = delete;
  PointTraceManager& operator=(const PointTraceManager&) = delete;

  // Attaches the database and loads the traces that have records (older records converted
  // first). A damaged record throws the serialisation error.
  void InjectDB(ProjectIO::DBAccessor db);
  // A volume project's space counts voxels about the centre: its positions are stored as they
  // are and exported times the voxel size. Off (the default, and for the project files'
  // short-lived managers), positions are physical. Set before InjectDB.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  // A position as kept, in physical units about the centre.
  glm::vec3 PhysicalPosition(const glm::vec3& position) const;
  // Draws every non-empty trace into `renderer` (the project's front renderer).
  void Update(GeometryRenderer* renderer, BaseProject* project);

  // Edits of trace 0..6 (other indices are ignored); each saves the trace.
  void InsertPoint(int trace, key_type frame, const glm::vec3& position);
  void ErasePoint(int trace, key_type frame);
  // Empties every trace in memory; the database stays.
  void ClearAllTrace();

  // The stored point closest to `position` (ties: lower trace id, then lower frame).
  TracePoint GetNearestPoint(const glm::vec3& position) const;
  // (keyed, position): keyed when the position is a stored point, held at either end of the
  // trace; false when interpolated. (false, 0) for a bad index or an empty trace.
  std::pair<bool, glm::vec3> GetPositionAtFrame(int trace, key_type frame) const;
  // The keyed point before the frame (the first point when all lie after it).
  std::pair<bool, glm::vec3> GetPositionLowerBoundAtFrame(int trace, key_type frame) const;
  // The first keyed point after the frame.
  std::pair<bool, glm::vec3> GetPositionUpperBoundAtFrame(int trace, key_type frame) const;

  std::vector<Trace>& GetTraces() { return m_traces; }
  bool GetShowPoints() const { return m_showPoints; }
  void SetShowPoints(bool show) { m_showPoints = show; }
  float GetDefaultPointRadius() const { return m_defaultPointRadius; }

  // The counting colour table: RGB and name of ids 0..7 ("Error", black for others).
  glm::ivec3 GetColorByID(int id) const;
  static const char* GetColorNameByID(int id);
  // The id of "Red" ... "Violet", "Eraser" (exact); -1 for any other name.
  static int GetIDNameByColor(const std::string& name);

  // Exports; false when the file could not be written.
  bool DumpCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
  bool DumpJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame) const;
  // Imports replace every stored trace by the file's (memory is not changed). False, with
  // nothing stored changed and one line logged, when the file cannot be read or any of its
  // values does not convert.
  bool IngestCSV(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);
  bool IngestJSON(const boost::filesystem::path& path, const ProjectIO::CoordinateFrame& frame);

 private:
  void SaveTrace(int trace);
  glm::vec3 VoxelSize() const;
  // What a kept position is divided by in its record.
  glm::vec3 StoredScale() const;
  // Deletes the stored traces and stores `traces` (positions as given) in one write.
  bool ReplaceStoredTraces(const std::vector<Trace>& traces);

  bool m_showPoints = true;
  bool m_positionsInVoxels = false;
  std::vector<Trace> m_traces;
  float m_defaultPointRadius = 0.001f;
  ProjectIO::DBAccessor m_dbAccessor;
};
