// The counting-point manager keeps the points a user counts in a volume: each point is a
// position (project space: physical units about the volume's centre, or voxels about it where
// the project says so) with a colour id (0-6 the counting colours "Red" to
// "Violet", 7 "Eraser") and a unique id. Beside them: the number of points per colour, the
// temporary points (an automatic count's result, or the points added while proofreading),
// the last automatic-count result kept for review, and the display flags of the tools.
//
// Storage: under the current experiment of the project database, "countingPoints::<id>"
// holds one 20-byte ColorPoint (the physical position divided by the "voxelSize" record, so
// voxels about the centre; colour, id),
// "countUniqueID" the id the next point gets (always above every stored id), "lastTempPoints"
// the kept result (count, then positions, undivided). Legacy "points::" records (positions
// undivided) are rewritten on load. Writes are skipped while "demoMode" is on or a multi-user
// session is active; memory changes in every case. Loading never fails: a record too short
// for its fields is skipped with a warning.
// Sharing: every change peers must see is handed to the multi-user client (points and
// per-colour counts), which sends it live or keeps it in the local world state; `Update`
// takes newer shared points back (sections 7 and 8, checked against their length).
// Files (countingpointmanagerfiles.cpp): CSV and JSON dumps with the last proofreading
// session's statistics, CSV, JSON and Vaa3D imports that parse the whole file before the
// stored points are replaced in one write. Drawing and the points mask:
// countingpointmanagerdraw.cpp.
//
// Thread safety: the frame thread, except the end of an automatic count, which hands its
// points over from a worker: the temporary points and their flags are guarded by one mutex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"

class BaseProject;
class Core;
class CountProofreader;
class DenseVoxelRenderer;
class GeometryRenderer;
class RoomManager;
class VoxelProject;

class CountingPointManager : public QF::EventReceiver<VoiceCmd::VoiceCommandEvent> {
 public:
  struct ColorPoint {
    glm::vec3 position{0.0f};
    int color = 0;
    int uniqueID = 0;
    bool operator==(const ColorPoint&) const = default;
  };
  // The voice command kind whose second word names a colour to show or hide.
  static constexpr int kVoiceColorToggle = 4;

  CountingPointManager();
  ~CountingPointManager() override = default;
  CountingPointManager(const CountingPointManager&) = delete;
  CountingPointManager& operator=(const CountingPointManager&) = delete;

  // Stores the core and sets the automatic count's channel ("autoCountChn") back to 0.
  void InjectCore(Core* core);
  // Attaches the project database and loads the points, the counter and the kept result.
  void InjectDB(const ProjectIO::DBAccessor& db);
  // A volume project's space counts voxels about the centre: its positions are stored as they
  // are and exported times the voxel size. Off (the default, and for the project files'
  // short-lived managers), positions are physical. Set before InjectDB.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  bool GetPositionsInVoxels() const { return m_positionsInVoxels; }
  // A position as kept, in physical units about the centre.
  glm::vec3 PhysicalPosition(const glm::vec3& position) const;

  // ---- Counting points
  void InsertPoint(const glm::vec3& position, int color);
  // Removes the point with the given point's id (its stored colour's count goes down); a
  // colour outside 0..8 does nothing at all.
  void ErasePoint(const ColorPoint& point);
  void EraseAllPoints();
  // The nearest point (the first of equally near ones); colour 9, id -1 at the origin when
  // there is none.
  ColorPoint GetNearestPoint(const glm::vec3& position) const;
  std::vector<ColorPoint> GetCountPointList() const { return m_countPoints; }
  std::map<int32_t, int32_t> GetCountMap() const { return m_countMap; }
  int GetTotalCount() const { return m_totalCount; }
  int GetCountUniqueID() const { return m_countUniqueID; }
  // The counts of ids 0 to 6 become 0; other ids keep theirs.
  void ResetCountMap();
  // Hands the points and the counts to the multi-user client.
  void SyncCountingPoints();

  // ---- Temporary points
  void AddTempPoint(const glm::vec3& point);
  // Appends each point, clamped into the box (first: minimum, second: maximum) per axis, to
  // the temporary points; the count is shown and the menus are flagged as changed.
  void InsertTempPoints(const std::vector<glm::vec3>& points,
                        const std::pair<glm::vec3, glm::vec3>& box);
  // true: the temporary points become counting points of the automatic count's colour;
  // false: they are kept as the last result. Either way the list empties.
  void ClearTempPoints(bool commit);
  // keepCurrent false: the last result becomes the temporary points; the kept result goes.
  void ChooseTempPointsList(bool keepCurrent);
  int GetTempPointCount() const;
  // A copy of the temporary points.
  std::vector<glm::vec3> GetTempPoints() const;
  std::vector<glm::vec3> GetLastTempPoints() const;

  // ---- Flags and settings
  void SetShowCount(bool show, std::pair<bool, bool> menusDirty = {true, true});
  bool GetShowCount() const;
  void SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty = {true, true});
  bool GetShowOutsideROI() const { return m_showOutsideROI; }
  void SetDrawTempPoints(bool draw);
  bool GetDrawTempPoints() const;
  // Shows the last temporary points when asked, some exist and the setting
  // "showLastCountResult" is on.
  void SetDrawLastTempPoints(bool draw);
  bool GetDrawLastTempPoints() const;
  void SetShowLastProofOutput(bool show) { m_showLastProofOutput = show; }
  bool GetShowLastProofOutput() const { return m_showLastProofOutput; }
  // Whether the menus must show a change; (main menu, counting menu).
  void SetAreMenusDirty(std::pair<bool, bool> dirty);
  std::pair<bool, bool> GetAreMenusDirty() const;
  void SetAutoCountColor(int color) { m_autoCountColor = color; }
  int GetAutoCountColor() const { return m_autoCountColor; }
  // 1 while proofreading; any other value counts.
  void SetState(int state) { m_state = state; }
  int GetState() const { return m_state; }
  float GetDefaultPointRadius() const { return m_defaultPointRadius; }
  // Whether a colour id is drawn; an id never set reads false (and is entered so).
  bool GetShowColor(int color);
  void SetShowColor(int color, bool show) { m_showColorMap[color] = show; }

  static glm::ivec3 GetColorByID(int id);
  static const char* GetColorNameByID(int id);
  // The id of a colour name ("Red" ... "Violet", "Eraser"), exact; -1 for any other text.
  static int GetColorIDByName(const std::string& name);
  static bool ColorPointCompare(const ColorPoint& a, const ColorPoint& b) {
    return a.color < b.color;
  }

  // ---- Files (paths as given, relative ones against the working directory)
  // The dumps replace the file whole; false when it cannot be written.
  bool DumpCSV(const std::string& path, const ProjectIO::CoordinateFrame& frame) const;
  bool DumpJSON(const std::string& path, const ProjectIO::CoordinateFrame& frame) const;
  // The imports replace every stored point, the counter and the per-colour counts, and
  // forget the stored proofreading session; the point list in memory stays until the next
  // InjectDB. Every line of the file must be a point, a header, a "#" comment or blank: a
  // file that cannot be read, any other line (another separator or number of fields, a
  // colour that is none, a coordinate that is not a finite number) and a file without a
  // point are refused with one error line naming the file, the line and what it should
  // hold ("Counting file <path>, line <n>: ..."), and nothing changes. Points outside the
  // frame's extent (when it has one) are kept and counted in a warning; an information line
  // gives the number stored.
  // CSV: "color,x,y,z", the colour a name (any case) or its id 0-7; the first line is the
  // header unless it is a point.
  bool IngestCSV(const std::string& path, const ProjectIO::CoordinateFrame& frame);
  // A Vaa3D marker file's "x,y,z,radius,shape,name,comment,color_r,color_g,color_b" (x, y and
  // z required): 1-based voxel indices (x the column, y the row, z the plane of the stack as
  // stored); `dims` the volume in voxels. The colour (the marker's class) becomes the nearest
  // counting colour, "Red" to "Violet", named in a warning where it is none of theirs; a
  // marker without one is "Red". A Vaa3D point cloud (.apo) is refused as such.
  bool IngestCSVFromVaa3D(const std::string& path, const glm::vec3& dims);
  // JSON: the "countingPoints" list of objects of "color", "x", "y" and "z".
  bool IngestJSON(const std::string& path, const ProjectIO::CoordinateFrame& frame);
  struct FileRead;

  // ---- Proofreading (the proof points are the temporary points)
  void SetupProofreading();
  void StartProofreading();
  void ResumeProofreading();
  void StopProofreading();
  void EraseProofPoint(glm::vec3& position, int uniqueID);
  void MoveProofPoint(glm::vec3& from, const glm::vec3& to);
  // (id, position) of the nearest proof point (id -2) or counting point; -2 at the origin
  // when there is none.
  std::pair<int32_t, glm::vec3> GetNearestProofPoint(glm::vec3& position) const;

  // ---- Per frame and the points mask
  // Keeps the last proofreading results shown, takes newer shared points over and draws.
  void Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);
  // Writes mask id 1 at every counting point strictly inside the ROI box into the project's
  // mask (a fresh one), on the GPU. Needs OpenGL 4.3 compute shaders; without them an error
  // is logged and nothing changes.
  void CreateMaskRasterWithPoints(VoxelProject* project);
  float GetProofOutputTimer() const { return m_proofOutputTimer; }
  // The work groups (4 x 4 x 4 invocations each) of the mask dispatch for `pointCount` points:
  // point i is invocation x + 512 y + 262144 z.
  static glm::ivec3 PointsMaskWorkGroups(int pointCount);
  // The mask pass itself: `dvr`'s mask becomes a fresh one with id 1 at each point (project
  // space; the box lower-upper spans `blockSize` mask voxels). False, with an error logged and
  // nothing changed, below OpenGL 4.3.
  static bool WritePointsMask(DenseVoxelRenderer& dvr, const std::vector<glm::vec3>& points,
                              const glm::vec3& lower, const glm::vec3& upper,
                              const glm::ivec3& blockSize);

  void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) override;

 private:
  // One point record, as stored and as peers share it: float32 x, y, z, int32 colour, int32
  // id, little-endian.
  static constexpr size_t kPointRecordSize = 20;
  static ColorPoint DecodePoint(const char* bytes);
  // Stores what an import read, or logs why its file is refused; false then.
  bool StoreRead(const std::string& path, const FileRead& read);
  static std::string EncodePoint(const ColorPoint& point);
  // Writes to the database are skipped in demo mode and while a session is active.
  bool WritesSkipped() const;
  glm::vec3 VoxelSize() const;
  std::string Key(const char* name) const;
  // Writes the point's record, its position as kept brought to voxels.
  void PutPoint(const ColorPoint& point, const glm::vec3& voxelSize);
  void PutStoredPoint(const ColorPoint& stored);
  void PushPoints();
  void ClearProofSession();
  void FlagMenus() { SetAreMenusDirty({true, true}); }
  CountProofreader* CurrentProofreader() const;
  CountProofreader* MainProofreader() const;
  // Replaces the stored points by `points` (positions as stored) in one write.
  bool ReplaceStoredPoints(const std::vector<ColorPoint>& points);
  void TakeOverSharedPoints();
  // Keeps the session's points in the project database: the records of points the session
  // added or moved since the last take-over are written, those it removed deleted. Points
  // stored before the session that it does not list are left alone.
  void KeepSessionPoints();
  void DrawPoints(GeometryRenderer* renderer, BaseProject* project);

  int m_totalCount = 0;
  int m_countUniqueID = 0;
  mutable std::mutex m_countMutex;
  std::vector<ColorPoint> m_countPoints;
  std::vector<glm::vec3> m_tempPoints;
  std::vector<glm::vec3> m_lastTempPoints;
  std::map<int32_t, int32_t> m_countMap;
  std::map<int32_t, bool> m_showColorMap;
  bool m_showCount = true;
  bool m_showOutsideROI = false;
  bool m_drawTempPoints = false;
  bool m_drawLastTempPoints = false;
  bool m_showLastProofOutput = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  float m_defaultPointRadius = 0.005f;
  ProjectIO::DBAccessor m_db;
  Core* m_core = nullptr;
  int m_autoCountColor = 0;
  bool m_positionsInVoxels = false;
  int m_state = 0;
  float m_proofOutputTimer = 31.0f;
  // One warning per run of shared sections that claim more than they hold.
  bool m_refusedSharedSection = false;
  // The session's points as last kept in the database; emptied while no session runs.
  std::vector<ColorPoint> m_keptSessionPoints;
};
