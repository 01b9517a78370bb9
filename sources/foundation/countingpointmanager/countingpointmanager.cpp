/*
 * Keeps the coloured counting points of a project in memory and mirrors changes to the project
 * database and to the multiplayer client. InjectDB loads the points and rebuilds the per-colour
 * counts, the total and the id counter; later edits must keep these in step with the list.
 * Temporary points form a second list, which ClearTempPoints either turns into counting points or
 * keeps as the last result. The proofreading methods edit both lists and report the edits to the
 * project's CountProofreader. The temporary lists and the menu flags are guarded by m_countMutex,
 * which is not recursive.
 */
#include "foundation/countingpointmanager/countingpointmanager.h"

#include <cmath>
#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace {

// A point's key is this prefix followed by its decimal id. Records under the second prefix are
// converted to the first by InjectDB.
constexpr char kPointsPrefix[] = "countingPoints::";
constexpr char kLegacyPrefix[] = "points::";

struct ColorEntry {
  const char* name;
  const char* word;
  glm::ivec3 rgb;
};
// The index in this table is the colour id written into each point record, so reordering the
// entries would recolour saved points. GetColorIDByName compares the capitalised name, voice
// commands the lower-case word.
constexpr ColorEntry kColors[8] = {
    {"Red", "red", {240, 0, 15}},         {"Orange", "orange", {255, 127, 0}},
    {"Yellow", "yellow", {255, 240, 15}}, {"Green", "green", {0, 240, 15}},
    {"Cyan", "cyan", {0, 255, 255}},      {"Blue", "blue", {0, 0, 255}},
    {"Violet", "violet", {139, 0, 139}},  {"Eraser", "eraser", {0, 0, 0}},
};

}  // namespace

// Reads 12 bytes of position, 4 of colour and 4 of id, 20 in all, without checking the length: the
// caller must do so first. Copying with memcpy lets the bytes come from a database buffer of any
// alignment.
CountingPointManager::ColorPoint CountingPointManager::DecodePoint(const char* bytes) {
  ColorPoint point;
  std::memcpy(&point.position.x, bytes, 12);
  std::memcpy(&point.color, bytes + 12, 4);
  std::memcpy(&point.uniqueID, bytes + 16, 4);
  return point;
}

// Writes the same layout that DecodePoint reads; the two must change together, and a change makes
// stored records unreadable.
std::string CountingPointManager::EncodePoint(const ColorPoint& point) {
  std::string bytes(kPointRecordSize, '\0');
  std::memcpy(bytes.data(), &point.position, 12);
  std::memcpy(bytes.data() + 12, &point.color, 4);
  std::memcpy(bytes.data() + 16, &point.uniqueID, 4);
  return bytes;
}

CountingPointManager::CountingPointManager() {
  // Only ids 0 to 6 start out visible. Id 7, the eraser, has no entry, so GetShowColor reports it
  // hidden until a voice command toggles it.
  for (int id = 0; id <= 6; ++id) {
    m_countMap[id] = 0;
    m_showColorMap[id] = true;
  }
}

void CountingPointManager::InjectCore(Core* core) {
  m_core = core;
  // A manager made for a file operation has no core: only the project's own manager resets
  // the automatic count's channel, so an export changes no setting.
  ConfigManager::SetIntVariable("autoCountChn", 0);
  ConfigManager::Changed();
}

// ---- Storage --------------------------------------------------------------------------------

bool CountingPointManager::WritesSkipped() const {
  // Callers that ask here still change the lists in memory; only their database writes are left
  // out. Without a core there is no client to look at, so demo mode alone decides.
  if (ConfigManager::GetBoolVariable("demoMode")) return true;
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return client && client->IsActiveState();
}

glm::vec3 CountingPointManager::VoxelSize() const {
  return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
}

std::string CountingPointManager::Key(const char* name) const {
  return m_db.ExperimentKey(name);
}

// With positions in voxels and a voxel size of (0.5, 0.5, 2), the position (10, 10, 10) becomes
// (5, 5, 20); otherwise the position is physical already and is returned unchanged.
glm::vec3 CountingPointManager::PhysicalPosition(const glm::vec3& position) const {
  return m_positionsInVoxels ? position * VoxelSize() : position;
}

// The database holds voxel units whichever unit the list uses. A physical (5, 5, 20) with voxel
// size (0.5, 0.5, 2) is stored as (10, 10, 10), and InjectDB multiplies it back on loading.
void CountingPointManager::PutPoint(const ColorPoint& point, const glm::vec3& voxelSize) {
  ColorPoint stored = point;
  if (!m_positionsInVoxels) stored.position /= voxelSize;
  PutStoredPoint(stored);
}

// Takes a position already in voxel units. The id is part of the key, so writing a point whose id
// is in use replaces that record.
void CountingPointManager::PutStoredPoint(const ColorPoint& stored) {
  m_db.Put(Key(kPointsPrefix) + std::to_string(stored.uniqueID), EncodePoint(stored));
}

// Legacy records are converted first, so the main pass below reads them together with the others.
// State of a previously injected database is cleared before anything is read.
void CountingPointManager::InjectDB(const ProjectIO::DBAccessor& db) {
  m_db = db;
  ResetCountMap();
  m_countPoints.clear();
  m_totalCount = 0;

  int skipped = 0;
  // Legacy records hold physical positions: rewritten divided by the voxel size.
  std::vector<ColorPoint> legacy;
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(Key(kLegacyPrefix)); it.Valid();
       it.Next()) {
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    // DecodePoint copies 20 bytes unconditionally, so a shorter record has to be turned away here.
    if (value.size() < kPointRecordSize) {
      ++skipped;
      continue;
    }
    legacy.push_back(DecodePoint(value.data()));
  }
  if (!legacy.empty()) {
    for (ColorPoint point : legacy) {
      point.position /= VoxelSize();
      PutStoredPoint(point);
    }
    // Deleted only after the converted copies are written: an interruption in between leaves the
    // legacy records in place to be converted again.
    m_db.DeleteExperimentPrefix(kLegacyPrefix);
  }

  const glm::vec3 voxelSize = VoxelSize();
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(Key(kPointsPrefix)); it.Valid();
       it.Next()) {
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    if (value.size() < kPointRecordSize) {
      ++skipped;
      continue;
    }
    ColorPoint point = DecodePoint(value.data());
    // Back to physical units, the inverse of the division in PutPoint.
    if (!m_positionsInVoxels) point.position *= voxelSize;
    m_countPoints.push_back(point);
    ++m_countMap[point.color];
  }
  if (skipped)
    PrintFunc(1, "Counting points: %d stored records are too short and were skipped.", skipped);
  m_totalCount = int(m_countPoints.size());

  m_countUniqueID = m_db.ReadInt("countUniqueID", -1);
  if (m_countUniqueID == -1) {
    // No stored counter: one above the largest id, and 0 (never -1, which means "no point")
    // for an empty project.
    int running = 0;
    // Ids 3 and 7 give 8. The result stays in memory here; the next insertion stores it if writes
    // are allowed.
    for (const ColorPoint& point : m_countPoints)
      if (point.uniqueID >= running) running = point.uniqueID + 1;
    m_countUniqueID = running;
  }

  std::vector<glm::vec3> last;
  std::string bytes;
  if (m_db.Get(Key("lastTempPoints"), bytes)) {
    try {
      QFSerialisation::Read(
          QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}), last);
    } catch (const std::exception&) {
      // A read that throws may already have put some points into the list.
      last.clear();
      PrintFunc(1,
                "Counting points: the kept automatic-count result cannot be read; it is dropped.");
    }
  }
  {
    // Reading and decoding are finished by now, so the lock covers only the handover. The flags
    // are set directly because SetShowCount would lock the same mutex again.
    std::lock_guard<std::mutex> lock(m_countMutex);
    m_lastTempPoints = std::move(last);
    m_showCount = true;
    m_areMenusDirty = {true, true};
  }
}

// Sends the complete list and colour counts, not a difference, so it has to come after both have
// been updated. Without a client it does nothing.
void CountingPointManager::PushPoints() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (!client) return;
  client->UpdateCountingPoints(m_countPoints);
  client->UpdateCountingPointColorMap(m_countMap);
}

void CountingPointManager::SyncCountingPoints() {
  PushPoints();
}

CountProofreader* CountingPointManager::CurrentProofreader() const {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  return project ? project->GetCountProofreader() : nullptr;
}

// Asks the core for GetProject, where CurrentProofreader asks for GetCurrentProject. The two give
// the same proofreader only if the core returns the same project for both.
CountProofreader* CountingPointManager::MainProofreader() const {
  BaseProject* project = m_core ? m_core->GetProject() : nullptr;
  return project ? project->GetCountProofreader() : nullptr;
}

// Run after manual edits of the counting points. EraseProofPoint and ClearTempPoints do not call
// it, so edits made while proofreading keep the session.
void CountingPointManager::ClearProofSession() {
  if (CountProofreader* proofreader = CurrentProofreader()) proofreader->ClearSession();
}

// ---- Counting points ------------------------------------------------------------------------

void CountingPointManager::InsertPoint(const glm::vec3& position, int color) {
  const ColorPoint point{position, color, m_countUniqueID++};
  m_countPoints.push_back(point);
  ++m_countMap[color];
  ++m_totalCount;
  if (!WritesSkipped()) {
    PutPoint(point, VoxelSize());
    // A stored counter is trusted on the next load without looking at the points. If it lagged
    // behind, an id would be handed out twice and the second point would overwrite the first one's
    // record.
    m_db.WriteInt("countUniqueID", m_countUniqueID);
  }
  PushPoints();
  ClearProofSession();
  SetShowCount(true);
}

void CountingPointManager::ErasePoint(const ColorPoint& point) {
  // Also turns away the "nothing found" result of GetNearestPoint, whose colour is 9, before
  // anything is pushed or the proofreading session is cleared.
  if (point.color < 0 || point.color > 8) return;
  for (auto it = m_countPoints.begin(); it != m_countPoints.end(); ++it) {
    if (it->uniqueID != point.uniqueID) continue;
    // The stored point's colour loses the point, whatever colour the caller named.
    --m_countMap[it->color];
    --m_totalCount;
    // The erase invalidates the iterator, so the loop must end in this pass; ids are unique, so
    // there is nothing more to find.
    m_countPoints.erase(it);
    if (!WritesSkipped()) m_db.DeleteExperimentKey(kPointsPrefix + std::to_string(point.uniqueID));
    break;
  }
  PushPoints();
  ClearProofSession();
  FlagMenus();
}

void CountingPointManager::EraseAllPoints() {
  if (!WritesSkipped()) m_db.DeleteExperimentPrefix(kPointsPrefix);
  ResetCountMap();
  m_countPoints.clear();
  m_totalCount = 0;
  // Numbering can restart because no point is left in the list to share an id.
  m_countUniqueID = 0;
  PushPoints();
  ClearProofSession();
  FlagMenus();
}

CountingPointManager::ColorPoint CountingPointManager::GetNearestPoint(
    const glm::vec3& position) const {
  // Colour 9 and id -1 mean that no point was found, which is the answer for an empty list. The
  // comparison is strict, so of two equally near points the earlier one wins.
  ColorPoint best{glm::vec3(0.0f), 9, -1};
  double bestDistance = 1e12;
  for (const ColorPoint& point : m_countPoints) {
    const double d = glm::distance(point.position, position);
    if (d < bestDistance) {
      bestDistance = d;
      best = point;
    }
  }
  return best;
}

void CountingPointManager::ResetCountMap() {
  for (int id = 0; id <= 6; ++id) m_countMap[id] = 0;
}

// ---- Temporary points -----------------------------------------------------------------------

void CountingPointManager::AddTempPoint(const glm::vec3& point) {
  // Counts the point as an addition made by the user; EraseProofPoint takes it back with false.
  // InsertTempPoints records nothing.
  if (CountProofreader* proofreader = MainProofreader()) proofreader->RecordAddition(true);
  {
    std::lock_guard<std::mutex> lock(m_countMutex);
    m_tempPoints.push_back(point);
  }
  SetShowCount(true);
}

void CountingPointManager::InsertTempPoints(const std::vector<glm::vec3>& points,
                                            const std::pair<glm::vec3, glm::vec3>& box) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  // Clamps each axis into the box, so box.first must be the lower corner. In a box from 0 to 10,
  // the point (12, -1, 5) becomes (10, 0, 5).
  for (const glm::vec3& p : points)
    m_tempPoints.push_back(glm::min(glm::max(p, box.first), box.second));
  m_showCount = true;
  m_areMenusDirty = {true, true};
}

// With commit, the temporary points become counting points in the automatic count's colour;
// without it, they replace the kept last result, even when the list is empty.
void CountingPointManager::ClearTempPoints(bool commit) {
  std::vector<glm::vec3> temp;
  {
    std::lock_guard<std::mutex> lock(m_countMutex);
    // Swapping the list out empties the member and leaves a private copy, so the database work
    // below runs without the lock.
    temp.swap(m_tempPoints);
    m_drawTempPoints = false;
  }
  if (commit) {
    const bool skip = WritesSkipped();
    const glm::vec3 voxelSize = VoxelSize();
    for (const glm::vec3& p : temp) {
      const ColorPoint point{p, m_autoCountColor, m_countUniqueID++};
      m_countPoints.push_back(point);
      ++m_countMap[m_autoCountColor];
      ++m_totalCount;
      if (!skip) PutPoint(point, voxelSize);
    }
    // Once after the loop is enough, since the counter has by then passed all the new ids.
    if (!skip) m_db.WriteInt("countUniqueID", m_countUniqueID);
    PushPoints();
    return;
  }
  m_db.PutSerialised(Key("lastTempPoints"), temp);
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_lastTempPoints = std::move(temp);
}

// Settles the choice between the current temporary points and the kept result: false brings the
// kept result back in place of the current list. Either way the kept result is then gone from
// memory and from the database.
void CountingPointManager::ChooseTempPointsList(bool keepCurrent) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  if (!keepCurrent) m_tempPoints = m_lastTempPoints;
  m_db.DeleteExperimentKey("lastTempPoints");
  m_drawLastTempPoints = false;
  m_lastTempPoints.clear();
}

int CountingPointManager::GetTempPointCount() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return int(m_tempPoints.size());
}

std::vector<glm::vec3> CountingPointManager::GetTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_tempPoints;
}

std::vector<glm::vec3> CountingPointManager::GetLastTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_lastTempPoints;
}

// ---- Flags ----------------------------------------------------------------------------------

void CountingPointManager::SetDrawTempPoints(bool draw) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_drawTempPoints = draw;
}

bool CountingPointManager::GetDrawTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_drawTempPoints;
}

void CountingPointManager::SetDrawLastTempPoints(bool draw) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  // The request counts only if there is a kept result and the setting allows it at this moment;
  // otherwise the flag becomes false, even for a true request.
  m_drawLastTempPoints =
      draw && !m_lastTempPoints.empty() && ConfigManager::GetBoolVariable("showLastCountResult");
}

bool CountingPointManager::GetDrawLastTempPoints() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_drawLastTempPoints;
}

bool CountingPointManager::GetShowCount() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_showCount;
}

// Takes m_countMutex, so it must not be called by code that already holds it.
void CountingPointManager::SetShowCount(bool show, std::pair<bool, bool> menusDirty) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_showCount = show;
  m_areMenusDirty = menusDirty;
}

void CountingPointManager::SetShowOutsideROI(bool show, std::pair<bool, bool> menusDirty) {
  m_showOutsideROI = show;
  SetAreMenusDirty(menusDirty);
}

void CountingPointManager::SetAreMenusDirty(std::pair<bool, bool> dirty) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  m_areMenusDirty = dirty;
}

std::pair<bool, bool> CountingPointManager::GetAreMenusDirty() const {
  std::lock_guard<std::mutex> lock(m_countMutex);
  return m_areMenusDirty;
}

// Looking up an unknown colour adds it as hidden, so this call can change the map and cannot be
// const.
bool CountingPointManager::GetShowColor(int color) {
  return m_showColorMap.try_emplace(color, false).first->second;
}

// Black is the answer for an id out of range and also the eraser's own colour, so the result
// cannot tell them apart.
glm::ivec3 CountingPointManager::GetColorByID(int id) {
  return id >= 0 && id < 8 ? kColors[id].rgb : glm::ivec3(0);
}

const char* CountingPointManager::GetColorNameByID(int id) {
  return id >= 0 && id < 8 ? kColors[id].name : "Error";
}

// The comparison is case-sensitive: "Red" gives 0, "red" gives -1.
int CountingPointManager::GetColorIDByName(const std::string& name) {
  for (int id = 0; id < 8; ++id)
    if (name == kColors[id].name) return id;
  return -1;
}

void CountingPointManager::EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) {
  // Group 1 holds the spoken colour word, so at least two groups are needed before it is read.
  if (event.m_id != kVoiceColorToggle || event.m_groups.size() < 2) return;
  for (int id = 0; id < 8; ++id)
    if (event.m_groups[1] == kColors[id].word) {
      // A colour without an entry starts as hidden, so its first toggle shows it.
      bool& shown = m_showColorMap.try_emplace(id, false).first->second;
      shown = !shown;
      return;
    }
}

// ---- Proofreading hooks ---------------------------------------------------------------------

namespace {

// The project's box as its transformation reports it, corners ordered per axis.
std::pair<glm::vec3, glm::vec3> ProjectBox(BaseProject* project) {
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  // Without a project or a transformation both corners are zero, so callers need no null check of
  // their own.
  if (!transformation) return {glm::vec3(0.0f), glm::vec3(0.0f)};
  const Box box = transformation->GetBoundingBox();
  return {glm::min(box.min, box.max), glm::max(box.min, box.max)};
}

}  // namespace

void CountingPointManager::SetupProofreading() {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
  if (!proofreader) return;
  proofreader->Reset();
  std::pair<glm::vec3, glm::vec3> corners;
  ROIManager* roi = project->GetROIManager();
  // A drawn region of interest limits the proofreading; otherwise the whole project box is used.
  if (roi && roi->GetIsRoiDrawn())
    corners = {roi->GetMin(), roi->GetMax()};
  else
    corners = ProjectBox(project);
  proofreader->SetLowerCorner(corners.first);
  proofreader->SetUpperCorner(corners.second);
  // The region's corners may come in either order on an axis, so they are sorted for the test
  // below. Points on the border count as inside, and points of hidden colours are left out.
  const glm::vec3 lo = glm::min(corners.first, corners.second);
  const glm::vec3 hi = glm::max(corners.first, corners.second);
  std::vector<glm::vec3> inside;
  for (const ColorPoint& point : m_countPoints) {
    if (!GetShowColor(point.color)) continue;
    const glm::vec3& p = point.position;
    if (p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z)
      inside.push_back(p);
  }
  proofreader->SetupRegions(inside);
}

void CountingPointManager::StartProofreading() {
  m_state = 1;
  if (CountProofreader* proofreader = MainProofreader()) proofreader->Start();
  SetDrawTempPoints(true);
}

// Differs from StartProofreading only in restoring the saved session instead of starting a new
// one.
void CountingPointManager::ResumeProofreading() {
  m_state = 1;
  if (CountProofreader* proofreader = MainProofreader()) proofreader->RestoreSession();
  SetDrawTempPoints(true);
}

void CountingPointManager::StopProofreading() {
  // Comes first so that the temporary points still open become counting points, with ids and
  // records, before the session is saved.
  ClearTempPoints(true);
  m_state = 0;
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  if (CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr) {
    proofreader->SaveSession();
    const ProofSession session = proofreader->GetSession();
    if (!WritesSkipped()) m_db.PutSerialised(Key("proofSession"), session);
  }
  FlagMenus();
  if (project) {
    ROIManager* roi = project->GetROIManager();
    if (roi && roi->GetIsRoiDrawn()) {
      roi->SetShowRoi(true);
    } else {
      // With no region drawn, the view goes back to the whole project. The octree takes the
      // project's own box, while the dense renderer is given the range 0 to 1 on each axis.
      const auto [lower, upper] = ProjectBox(project);
      project->GetOctree()->SetRoi(lower, upper);
      if (RenderSchemes* schemes = project->GetRenderSchemes())
        if (RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID()))
          render->EnableOption("ROI", false, false);
      if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
        dvr->SetROIBox(glm::vec3(0.0f), glm::vec3(1.0f), true);
    }
  }
  m_proofOutputTimer = 0.0f;
}

void CountingPointManager::EraseProofPoint(glm::vec3& position, int uniqueID) {
  CountProofreader* proofreader = MainProofreader();
  {
    std::unique_lock<std::mutex> lock(m_countMutex);
    // Temporary points have no id and are matched by exact float equality, so the position should
    // be the one returned by GetNearestProofPoint, not a recomputed one. They are tried before the
    // counting points.
    for (auto it = m_tempPoints.begin(); it != m_tempPoints.end(); ++it)
      if (*it == position) {
        m_tempPoints.erase(it);
        // Released before the call so that the proofreader never runs under this lock. Removing a
        // temporary point takes back an addition and is not recorded as a deletion.
        lock.unlock();
        if (proofreader) proofreader->RecordAddition(false);
        return;
      }
  }
  for (auto it = m_countPoints.begin(); it != m_countPoints.end(); ++it) {
    if (it->uniqueID != uniqueID) continue;
    --m_countMap[it->color];
    --m_totalCount;
    m_countPoints.erase(it);
    if (!WritesSkipped()) m_db.DeleteExperimentKey(kPointsPrefix + std::to_string(uniqueID));
    // Only a point that was there is a false positive.
    if (proofreader) proofreader->RecordDeletion(true);
    return;
  }
}

// Works on temporary points only and matches by exact equality. The moved point goes to the end of
// the list, and `to` is added even if `from` was not found.
void CountingPointManager::MoveProofPoint(glm::vec3& from, const glm::vec3& to) {
  std::lock_guard<std::mutex> lock(m_countMutex);
  for (auto it = m_tempPoints.begin(); it != m_tempPoints.end(); ++it)
    if (*it == from) {
      m_tempPoints.erase(it);
      break;
    }
  m_tempPoints.push_back(to);
}

std::pair<int32_t, glm::vec3> CountingPointManager::GetNearestProofPoint(
    glm::vec3& position) const {
  double best = 1e12;
  // Id -2 stands for a temporary point, and together with a zero position it is also the answer
  // when both lists are empty. With a temporary point at distance 2, a counting point at 1.5 wins
  // and returns its own id, while one at exactly 2 loses to the temporary point.
  int32_t id = -2;
  glm::vec3 found(0.0f);
  {
    std::lock_guard<std::mutex> lock(m_countMutex);
    for (const glm::vec3& p : m_tempPoints) {
      const double d = glm::distance(p, position);
      if (d < best) {
        best = d;
        found = p;
      }
    }
  }
  for (const ColorPoint& point : m_countPoints) {
    const double d = glm::distance(point.position, position);
    if (d < best) {
      best = d;
      id = point.uniqueID;
      found = point.position;
    }
  }
  return {id, found};
}
