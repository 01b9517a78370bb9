/*
 * Keeps distance polylines and angles in memory, mirrors edits to the project database and the
 * multiplayer client, and passes the lists on for drawing each frame. LoadMeasurements supplies
 * m_db, which edits then write to when SavingAllowed agrees. Record numbers and label ids start at
 * 1 and vector indexes at 0, so entry i is stored as i + 1. Records hold positions in voxels;
 * m_positionsInVoxels says whether the lists do too, and StoredPosition and KeptPosition convert
 * between them. Update may replace the lists from shared world state and reloads the stored ones
 * when a session or narration ends.
 */
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace {

using Anchor = MeasuringToolManager::Anchor;
using AngleAnchor = MeasuringToolManager::AngleAnchor;

// The label hangs this far below its point, in world units.
constexpr float kLabelDrop = 0.012f;

// Numbers are written without padding, so the keys do not sort numerically: "::10" comes before
// "::2". Readers therefore look records up by number instead of relying on iteration order.
std::string MeasureKey(const char* format, int a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  return buffer;
}

std::string MeasureKey(const char* format, int a, int b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

// Records of a stored layout read as floats; a value too short for it is skipped (a damaged
// record must not stop the project opening).
template <size_t N>
bool ReadFloats(const leveldb::Slice& value, std::array<float, N>& out) {
  // The size is in bytes: an anchor with N = 5 needs 20 and an angle with N = 10 needs 40. A
  // longer value is accepted and its tail ignored.
  if (value.size() < N * 4) return false;
  std::memcpy(out.data(), value.data(), N * 4);
  return true;
}

// Layout of an anchor record: position at byte 0, segment length at 12, running total at 16, in
// the machine's own byte order. AnchorFrom reads the five floats in the same order, so the two
// must change together.
std::string AnchorBytes(const Anchor& a) {
  std::string bytes(20, '\0');
  std::memcpy(bytes.data(), &a.position, 12);
  std::memcpy(bytes.data() + 12, &a.segmentLength, 4);
  std::memcpy(bytes.data() + 16, &a.totalLength, 4);
  return bytes;
}

// Layout of an angle record: vertex at byte 0, the two reference points at 12 and 24, the angle at
// 36. AngleFrom depends on this order.
std::string AngleBytes(const AngleAnchor& a) {
  std::string bytes(40, '\0');
  std::memcpy(bytes.data(), &a.position, 12);
  std::memcpy(bytes.data() + 12, &a.ref1, 12);
  std::memcpy(bytes.data() + 24, &a.ref2, 12);
  std::memcpy(bytes.data() + 36, &a.angle, 4);
  return bytes;
}

Anchor AnchorFrom(const std::array<float, 5>& f) {
  return Anchor{glm::vec3(f[0], f[1], f[2]), f[3], f[4]};
}

AngleAnchor AngleFrom(const std::array<float, 10>& f) {
  return AngleAnchor{glm::vec3(f[0], f[1], f[2]), glm::vec3(f[3], f[4], f[5]),
                     glm::vec3(f[6], f[7], f[8]), f[9]};
}

// The experiment-relative key of a full key ("default::x" gives "x").
std::string RelativeKey(const ProjectIO::DBAccessor& db, const std::string& full) {
  const std::string prefix = db.GetCurrentExperiment() + "::";
  return full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size()) : full;
}

// Looked up afresh on each call, so a label's callback follows the project that is current when it
// fires. Null without a core or project; callers check for it.
ITransformation* CurrentPlacement(Core* core) {
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  return project ? project->GetTransformation() : nullptr;
}

}  // namespace

MeasuringToolManager::MeasuringToolManager()
    : m_scaleBar(std::make_shared<InteractiveCuboidDualTransformation>()) {}

MeasuringToolManager::~MeasuringToolManager() {
  // The scene may still share the labels, and their grab callbacks hold `this`; detaching them
  // here keeps them from calling a destroyed manager. The core, if set, must still be alive.
  RemoveAllLabels();
}

// ---- Helpers ------------------------------------------------------------------------------

bool MeasuringToolManager::SavingAllowed() const {
  // In demo mode and during an active session edits change the lists in memory but leave the
  // database as it was.
  if (ConfigManager::GetBoolVariable("demoMode")) return false;
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return !(client && client->IsActiveState());
}

glm::vec3 MeasuringToolManager::ReadVoxelSize() const {
  // A project without the entry counts as voxel size 1, which makes the conversions change
  // nothing. The components serve as divisors, so a stored size must have none equal to zero.
  return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
}

// From the lists' unit to the records' unit. With voxel size (2, 2, 4) and physical lists, (10, 4,
// 8) is stored as (5, 2, 2); lists already in voxels pass through unchanged. KeptPosition is the
// inverse.
glm::vec3 MeasuringToolManager::StoredPosition(const glm::vec3& position,
                                               const glm::vec3& voxel) const {
  return m_positionsInVoxels ? position : position / voxel;
}

glm::vec3 MeasuringToolManager::KeptPosition(const glm::vec3& stored,
                                             const glm::vec3& voxel) const {
  return m_positionsInVoxels ? stored : stored * voxel;
}

glm::vec3 MeasuringToolManager::PhysicalPosition(const glm::vec3& position) const {
  return m_positionsInVoxels ? position * ReadVoxelSize() : position;
}

// Lengths are physical whichever unit the lists use. Scaling comes before measuring because voxels
// may differ per axis: with voxel size (1, 1, 4), the points (0, 0, 0) and (3, 0, 1) become (0, 0,
// 0) and (3, 0, 4), which are 5 apart.
float MeasuringToolManager::Length(const glm::vec3& a, const glm::vec3& b) const {
  if (!m_positionsInVoxels) return glm::distance(a, b);
  const glm::vec3 voxel = ReadVoxelSize();
  return glm::distance(a * voxel, b * voxel);
}

float MeasuringToolManager::Angle(const glm::vec3& ref1, const glm::vec3& vertex,
                                  const glm::vec3& ref2) const {
  // Uneven voxels change angles as well as lengths. Legs (1, 0, 0) and (1, 0, 1) enclose 45
  // degrees as they stand, but about 63.4 with voxel size (1, 1, 2).
  if (!m_positionsInVoxels) return ComputeAngle(ref1, vertex, ref2);
  const glm::vec3 voxel = ReadVoxelSize();
  return ComputeAngle(ref1 * voxel, vertex * voxel, ref2 * voxel);
}

// `polyline` and `anchor` are the 1-based numbers used in the key. Just the position is converted;
// the lengths are written as they are. The caller passes the voxel size so that a loop over
// anchors reads it once.
void MeasuringToolManager::WriteAnchorRecord(int polyline, int anchor, const Anchor& a,
                                             const glm::vec3& voxel) {
  Anchor stored = a;
  stored.position = StoredPosition(a.position, voxel);
  m_db.Put(m_db.ExperimentKey(MeasureKey("distanceMeasurements::%d::%d", polyline, anchor)),
           AnchorBytes(stored));
}

// Unlike WriteAnchorRecord this converts nothing: the positions must already be in voxels.
void MeasuringToolManager::WriteAngleRecord(int number, const AngleAnchor& a) {
  m_db.Put(m_db.ExperimentKey(MeasureKey("angleMeasurements::%d", number)), AngleBytes(a));
}

void MeasuringToolManager::WriteLabelRecord(int number, const glm::vec3& position,
                                            const glm::vec3& voxel) {
  m_db.WriteVec3(m_db.ExperimentKey(MeasureKey("measurementsLabelPos::%d", number)),
                 StoredPosition(position, voxel));
}

// Sends the complete list rather than the change, so it has to follow the edit, and an empty list
// is sent too.
void MeasuringToolManager::SendPolylines() {
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateLengthMeasurements(m_distanceMeasurements);
}

void MeasuringToolManager::SendAngles() {
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateAngleMeasurements(m_angleMeasurements);
}

void MeasuringToolManager::ClearSelections() {
  m_selection = {};
  m_hasSelection = false;
}

float MeasuringToolManager::ComputeAngle(const glm::vec3& ref1, const glm::vec3& vertex,
                                         const glm::vec3& ref2) {
  const glm::vec3 a = ref2 - vertex, b = ref1 - vertex;
  const float la = glm::length(a), lb = glm::length(b);
  // A reference point lying on the vertex has no direction, so the angle is 0. The negated
  // comparison also catches a NaN length.
  if (!(la > 0.0f) || !(lb > 0.0f)) return 0.0f;
  // Rounding may take the cosine of collinear legs past 1: clamped, never NaN.
  const float cosine = std::clamp(glm::dot(a / la, b / lb), -1.0f, 1.0f);
  // From radians to degrees: perpendicular legs give cosine 0, acos 1.5708 and a result of 90.
  return std::acos(cosine) * 57.295784f;
}

// ---- Labels -------------------------------------------------------------------------------

std::shared_ptr<InteractivePointDualTransformation> MeasuringToolManager::MakeLabel(
    int number, const glm::vec3& world, const glm::vec3& local) {
  auto label = std::make_shared<InteractivePointDualTransformation>(number);
  label->SetRotationMatrix(world, glm::mat4(1.0f));
  label->SetSecondTransform(local, glm::mat4(1.0f));
  label->SetRadius(0.01f);
  label->m_enabled = true;
  // The callbacks are stored in the label itself, so a shared pointer here would make the label
  // keep itself alive.
  std::weak_ptr<InteractivePointDualTransformation> weak = label;
  Core* core = m_core;
  // Moving the label changes its world position; this derives the matching project-local one. The
  // grab-end callback stores that second position, so it relies on this having run.
  label->SetChangeCallback([weak, core] {
    auto object = weak.lock();
    ITransformation* placement = CurrentPlacement(core);
    if (!object || !placement) return;
    const glm::vec3 local = glm::vec3(placement->GetInverseCorrectedTransform() *
                                      glm::vec4(object->GetPosition(), 1.0f));
    object->SetSecondTransform(local, glm::mat4(1.0f));
  });
  const glm::vec3 voxel = ReadVoxelSize();
  label->SetGrabEndCallback([this, weak, voxel] {
    auto object = weak.lock();
    // A label moved in demo mode or during a session is not stored.
    if (!object || !SavingAllowed()) return;
    // The id is asked for now instead of captured, because DeleteSelected renumbers labels after
    // an earlier one is removed.
    WriteLabelRecord(object->GetId(), object->GetSecondPosition(), voxel);
  });
  return label;
}

void MeasuringToolManager::AddLabel(const glm::vec3& position) {
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if ((client && client->IsActiveState()) || !m_core) return;
  // Call this after AddDistance: a label is added when exactly the newest polyline lacks one. With
  // 3 polylines and 2 labels it becomes label 3; with 3 and 3 the call does nothing.
  if (m_labels.size() + 1 != m_distanceMeasurements.size()) return;
  ITransformation* placement = CurrentPlacement(m_core);
  if (!placement) return;
  // The drop is applied in world space and the result taken back to local space, so the gap below
  // the point does not depend on the project's scale or rotation.
  glm::vec3 world = glm::vec3(placement->GetCorrectedTransform() * glm::vec4(position, 1.0f));
  world.z -= kLabelDrop;
  const glm::vec3 local =
      glm::vec3(placement->GetInverseCorrectedTransform() * glm::vec4(world, 1.0f));
  const int n = int(m_distanceMeasurements.size());
  auto label = MakeLabel(n, world, local);
  if (ObjectScene* scene = m_core->GetObjectScene()) scene->Add(label, "Default");
  m_labels.push_back(label);
  // An active session has already returned above, which leaves demo mode as the remaining reason
  // not to save.
  if (!ConfigManager::GetBoolVariable("demoMode")) WriteLabelRecord(n, local, ReadVoxelSize());
}

// Takes the labels out of the scene and memory; their stored positions remain for the next load.
void MeasuringToolManager::RemoveAllLabels() {
  ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
  for (auto& label : m_labels) {
    if (scene) scene->Remove(label, "Default");
    // Another holder may keep the label alive, so its callbacks are cut before the manager lets go
    // of it.
    label->SetGrabEndCallback(nullptr);
    label->SetChangeCallback(nullptr);
  }
  m_labels.clear();
}

// ---- Edits --------------------------------------------------------------------------------

void MeasuringToolManager::AddDistance(const std::vector<glm::vec3>& positions,
                                       const std::vector<float>& segmentLengths) {
  // The 1-based number of the new polyline, taken before it is appended.
  const int n = int(m_distanceMeasurements.size()) + 1;
  const bool saving = SavingAllowed();
  const glm::vec3 voxel = ReadVoxelSize();
  // Too few lengths for the positions: every length comes from the positions.
  const bool recompute = segmentLengths.size() < positions.size();
  Polyline polyline;
  polyline.reserve(positions.size());
  float total = 0.0f;
  for (size_t i = 0; i < positions.size(); ++i) {
    // Positions at x = 0, 3 and 7 without lengths give segments 0, 3, 4 and totals 0, 3, 7. The
    // first anchor has no predecessor, hence its 0. When enough lengths are passed they are used
    // unchanged, and just the totals are computed.
    const float segment =
        recompute ? (i == 0 ? 0.0f : Length(positions[i - 1], positions[i])) : segmentLengths[i];
    total += segment;
    polyline.push_back({positions[i], segment, total});
    if (saving) WriteAnchorRecord(n, int(i) + 1, polyline.back(), voxel);
  }
  m_distanceMeasurements.push_back(std::move(polyline));
  // The count follows the records: LoadMeasurements reads polylines up to this number, so without
  // it the new one would not be found.
  if (saving) m_db.WriteInt("numberOfMeasurements", n);
  SendPolylines();
}

void MeasuringToolManager::AddAngle(const glm::vec3& ref1, const glm::vec3& vertex,
                                    const glm::vec3& ref2) {
  // The vertex comes first in AngleAnchor, although it is the middle argument here and in Angle.
  m_angleMeasurements.push_back({vertex, ref1, ref2, Angle(ref1, vertex, ref2)});
  if (SavingAllowed()) {
    const glm::vec3 voxel = ReadVoxelSize();
    AngleAnchor stored{StoredPosition(vertex, voxel), StoredPosition(ref1, voxel),
                       StoredPosition(ref2, voxel), 0.0f};
    // The record holds voxels and the angle between the physical positions.
    stored.angle = m_angleMeasurements.back().angle;
    const int n = int(m_angleMeasurements.size());
    WriteAngleRecord(n, stored);
    m_db.WriteInt("numberOfAngles", n);
  }
  SendAngles();
}

void MeasuringToolManager::DeleteLastDistance() {
  const int n = int(m_distanceMeasurements.size());
  if (SavingAllowed()) {
    // The closing "::" in the prefix ends the number, so deleting polyline 1 leaves the anchors of
    // polyline 10 alone.
    m_db.DeleteExperimentPrefix(MeasureKey("distanceMeasurements::%d::", n));
    // With no polylines n is 0: the deletions aim at number 0, which the writers here do not use,
    // and the count stays at 0.
    m_db.WriteInt("numberOfMeasurements", std::max(0, n - 1));
    m_db.DeleteExperimentKey(MeasureKey("measurementsLabelPos::%d", n));
  }
  if (!m_distanceMeasurements.empty()) m_distanceMeasurements.pop_back();
  if (!m_labels.empty()) {
    if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
      scene->Remove(m_labels.back(), "Default");
    m_labels.pop_back();
  }
  // Selections are indexes into the lists, and may point past the end after a removal.
  ClearSelections();
  SendPolylines();
}

void MeasuringToolManager::DeleteLastAngle() {
  const int n = int(m_angleMeasurements.size());
  if (SavingAllowed()) {
    // The exact record: a prefix would also take angle 100 when deleting angle 10.
    m_db.DeleteExperimentKey(MeasureKey("angleMeasurements::%d", n));
    m_db.WriteInt("numberOfAngles", std::max(0, n - 1));
  }
  if (!m_angleMeasurements.empty()) m_angleMeasurements.pop_back();
  ClearSelections();
  SendAngles();
}

void MeasuringToolManager::ClearDistances() {
  m_distanceMeasurements.clear();
  RemoveAllLabels();
  if (SavingAllowed()) {
    m_db.DeleteExperimentPrefix("distanceMeasurements::");
    m_db.WriteInt("numberOfMeasurements", 0);
    m_db.DeleteExperimentPrefix("measurementsLabelPos::");
  }
  ClearSelections();
  SendPolylines();
}

void MeasuringToolManager::ClearAngles() {
  m_angleMeasurements.clear();
  if (SavingAllowed()) {
    m_db.DeleteExperimentPrefix("angleMeasurements::");
    m_db.WriteInt("numberOfAngles", 0);
  }
  ClearSelections();
  SendAngles();
}

// Renumbers the records after an entry was taken from the middle. With polyline 2 of 3 gone, the
// former third is written as number 2. Label records are not touched here; DeleteSelected handles
// them.
void MeasuringToolManager::RewriteAll() {
  ClearSelections();
  if (SavingAllowed()) {
    m_db.DeleteExperimentPrefix("distanceMeasurements::");
    m_db.WriteInt("numberOfMeasurements", 0);
    // The list is moved out and emptied because AddDistance derives each number from the current
    // list size; starting from empty, the numbers run from 1 again.
    const std::vector<Polyline> polylines = std::move(m_distanceMeasurements);
    m_distanceMeasurements.clear();
    for (const Polyline& polyline : polylines) {
      std::vector<glm::vec3> positions;
      std::vector<float> lengths;
      for (const Anchor& a : polyline) {
        positions.push_back(a.position);
        // One length per position keeps AddDistance from recomputing, so the segment lengths carry
        // over and the totals are summed again. AddAngle, in contrast, computes each angle anew.
        lengths.push_back(a.segmentLength);
      }
      AddDistance(positions, lengths);
    }
    m_db.DeleteExperimentPrefix("angleMeasurements::");
    m_db.WriteInt("numberOfAngles", 0);
    const std::vector<AngleAnchor> angles = std::move(m_angleMeasurements);
    m_angleMeasurements.clear();
    for (const AngleAnchor& a : angles) AddAngle(a.ref1, a.position, a.ref2);
  }
  // Needed when saving is not allowed, since the loops above and their sends are then skipped, and
  // when a list has become empty.
  SendAngles();
  SendPolylines();
}

// ---- Selection ----------------------------------------------------------------------------

const MeasuringToolManager::Selection& MeasuringToolManager::SelectNearest(
    const glm::vec3& worldPoint, BaseProject* project, bool hand) {
  // The greatest distance, in world units, at which a point can be picked.
  float best = 0.01f;
  Selection result;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (placement) {
    const glm::mat4 model = placement->GetCorrectedTransform();
    auto test = [&](const glm::vec3& p) {
      const float d = glm::distance(worldPoint, glm::vec3(model * glm::vec4(p, 1.0f)));
      // Each hit lowers the limit, so the nearest point wins: distances 0.008, 0.005, 0.005 select
      // the second. On a tie the earlier point stays, and a NaN distance is refused.
      if (!(d < best)) return false;
      best = d;
      return true;
    };
    for (size_t l = 0; l < m_distanceMeasurements.size(); ++l)
      for (size_t i = 0; i < m_distanceMeasurements[l].size(); ++i)
        if (test(m_distanceMeasurements[l][i].position)) result = {1, int(l), int(i), 0};
    for (size_t k = 0; k < m_angleMeasurements.size(); ++k) {
      const AngleAnchor& a = m_angleMeasurements[k];
      // This order defines the selection's point number: 1 the vertex, 2 and 3 the reference
      // points. GetSelectedPoint and MoveSelected depend on the same numbering.
      const glm::vec3 points[3] = {a.position, a.ref1, a.ref2};
      for (int p = 0; p < 3; ++p)
        if (test(points[p])) result = {2, -1, int(k), p + 1};
    }
  }
  // Stored even when nothing was near enough: the default selection then clears this hand. The
  // flag below covers both hands, so a miss with one keeps the other's selection counted.
  m_selection[HandIndex(hand)] = result;
  m_hasSelection = m_selection[0].kind != 0 || m_selection[0].point != 0 ||
                   m_selection[1].kind != 0 || m_selection[1].point != 0;
  return m_selection[HandIndex(hand)];
}

void MeasuringToolManager::ClearSelection(bool hand) {
  m_selection[HandIndex(hand)] = Selection();
}

const MeasuringToolManager::Anchor* MeasuringToolManager::GetSelectedAnchor(
    const Selection& s) const {
  // A selection may be older than the latest change to the lists, so its indexes are checked on
  // each use. The returned pointer goes into the vector and lasts until that list changes.
  if (s.kind != 1 || s.polyline < 0 || size_t(s.polyline) >= m_distanceMeasurements.size())
    return nullptr;
  const Polyline& polyline = m_distanceMeasurements[size_t(s.polyline)];
  return s.index >= 0 && size_t(s.index) < polyline.size() ? &polyline[size_t(s.index)] : nullptr;
}

// Changes the lists in memory; it neither saves nor sends.
bool MeasuringToolManager::MoveSelected(const Selection& s, const glm::vec3& position) {
  if (s.kind == 1) {
    if (!GetSelectedAnchor(s)) return false;
    Polyline& polyline = m_distanceMeasurements[size_t(s.polyline)];
    polyline[size_t(s.index)].position = position;
    // A moved anchor alters both segments beside it and the totals after it, so the whole line is
    // summed again. Moving the middle of x = 0, 3, 7 to 4 gives segments 0, 4, 3 and totals 0, 4,
    // 7.
    float total = 0.0f;
    for (size_t i = 0; i < polyline.size(); ++i) {
      polyline[i].segmentLength =
          i == 0 ? 0.0f : Length(polyline[i].position, polyline[i - 1].position);
      total += polyline[i].segmentLength;
      polyline[i].totalLength = total;
    }
    return true;
  }
  // This also rejects kinds other than 2 and point numbers outside 1 to 3, so the last branch of
  // the assignment below can only mean point 3.
  if (!GetSelectedPoint(s)) return false;
  AngleAnchor& a = m_angleMeasurements[size_t(s.index)];
  (s.point == 1 ? a.position : s.point == 2 ? a.ref1 : a.ref2) = position;
  a.angle = Angle(a.ref1, a.position, a.ref2);
  return true;
}

const glm::vec3* MeasuringToolManager::GetSelectedPoint(const Selection& s) const {
  if (s.kind == 1) {
    const Anchor* anchor = GetSelectedAnchor(s);
    return anchor ? &anchor->position : nullptr;
  }
  if (s.kind != 2 || s.index < 0 || size_t(s.index) >= m_angleMeasurements.size()) return nullptr;
  const AngleAnchor& a = m_angleMeasurements[size_t(s.index)];
  switch (s.point) {
    case 1:
      return &a.position;
    case 2:
      return &a.ref1;
    case 3:
      return &a.ref2;
    default:
      return nullptr;
  }
}

void MeasuringToolManager::DeleteSelected(bool hand) {
  // A copy, because RewriteAll clears the selections.
  const Selection s = m_selection[HandIndex(hand)];
  if (s.kind == 1 && GetSelectedAnchor(s)) {
    m_distanceMeasurements.erase(m_distanceMeasurements.begin() + s.polyline);
    // The 1-based number of the removed polyline's label. There may be fewer labels than
    // polylines, so it is checked before use.
    const int k = s.polyline + 1;
    if (k >= 1 && size_t(k) <= m_labels.size()) {
      if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
        scene->Remove(m_labels[size_t(k - 1)], "Default");
      m_labels.erase(m_labels.begin() + (k - 1));
      // Ids must keep matching the record numbers: of labels 1, 2, 3, removing 2 turns the former
      // 3 into 2.
      for (size_t j = size_t(k - 1); j < m_labels.size(); ++j) m_labels[j]->SetId(int(j) + 1);
      if (SavingAllowed()) {
        const glm::vec3 voxel = ReadVoxelSize();
        // The list is already one shorter, so size + 1 is the former last number. In the example
        // records 2 and 3 are deleted, then 2 is written again from the label that moved down.
        for (int m = k; m <= int(m_labels.size()) + 1; ++m)
          m_db.DeleteExperimentKey(MeasureKey("measurementsLabelPos::%d", m));
        for (size_t j = size_t(k - 1); j < m_labels.size(); ++j)
          WriteLabelRecord(int(j) + 1, m_labels[j]->GetSecondPosition(), voxel);
      }
    }
    RewriteAll();
  } else if (s.kind == 2 && GetSelectedPoint(s)) {
    m_angleMeasurements.erase(m_angleMeasurements.begin() + s.index);
    RewriteAll();
  }
}

// ---- Loading ------------------------------------------------------------------------------

void MeasuringToolManager::LoadMeasurements(ProjectIO::DBAccessor db) {
  // The new lists are built in local variables and swapped in at the end, after the older records
  // have been converted.
  m_db = std::move(db);
  RemoveAllLabels();
  ClearSelections();
  const int count = m_db.ReadInt("numberOfMeasurements", 0);
  const glm::vec3 voxel = ReadVoxelSize();
  ITransformation* placement = m_core ? CurrentPlacement(m_core) : nullptr;
  // The fourth component 0 makes this a direction: the world-space drop is rotated and scaled into
  // project space but not shifted by the project's position.
  const glm::vec3 drop = placement ? glm::vec3(placement->GetInverseCorrectedTransform() *
                                               glm::vec4(0.0f, 0.0f, -kLabelDrop, 0.0f))
                                   : glm::vec3(0.0f, 0.0f, -kLabelDrop);
  int skipped = 0;

  std::vector<Polyline> polylines;
  std::vector<std::shared_ptr<InteractivePointDualTransformation>> labels;
  for (int n = 1; n <= count; ++n) {
    // Older records held positions undivided: they are stored again in the current layout.
    const std::string older = m_db.ExperimentKey(MeasureKey("measurements::%d::", n));
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(older); it.Valid(); it.Next()) {
      std::array<float, 5> f;
      if (it.IsValueEmpty()) continue;
      if (!ReadFloats(it.ValueSlice(), f)) {
        ++skipped;
        continue;
      }
      Anchor a = AnchorFrom(f);
      a.position /= voxel;
      const std::string relative = RelativeKey(m_db, it.GetKey());
      // Cutting the 12 characters of "measurements" leaves the numbers: "measurements::2::3"
      // becomes "distanceMeasurements::2::3", which the loop below then reads like any current
      // record.
      m_db.Put(m_db.ExperimentKey("distanceMeasurements" + relative.substr(12)), AnchorBytes(a));
    }
    // Collected by key first, because the iterator returns anchor 10 before anchor 2; the numbered
    // lookups below restore the drawing order.
    std::map<std::string, Anchor> anchors;
    const std::string prefix = m_db.ExperimentKey(MeasureKey("distanceMeasurements::%d::", n));
    int k = 0;
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(prefix); it.Valid(); it.Next()) {
      std::array<float, 5> f;
      if (it.IsValueEmpty()) continue;
      if (!ReadFloats(it.ValueSlice(), f)) {
        ++skipped;
        continue;
      }
      anchors[it.GetKey()] = AnchorFrom(f);
      ++k;
    }
    Polyline polyline;
    for (int i = 1; i <= k; ++i) {
      Anchor a = anchors[m_db.ExperimentKey(MeasureKey("distanceMeasurements::%d::%d", n, i))];
      a.position = KeptPosition(a.position, voxel);
      // Stored lengths are not used: they are measured again from the positions, which also covers
      // converted records, whose lengths were copied unchanged.
      if (polyline.empty()) {
        a.segmentLength = a.totalLength = 0.0f;
      } else {
        a.segmentLength = Length(polyline.back().position, a.position);
        a.totalLength = polyline.back().totalLength + a.segmentLength;
      }
      polyline.push_back(a);
    }
    if (m_core) {
      glm::vec3 l =
          KeptPosition(m_db.ReadVec3(m_db.ExperimentKey(MeasureKey("measurementsLabelPos::%d", n)),
                                     glm::vec3(0.0f)),
                       voxel);
      // No stored place: below the last anchor, or below the project origin without anchors.
      if (l == glm::vec3(0.0f))
        l = (polyline.empty() ? glm::vec3(0.0f) : polyline.back().position) + drop;
      const glm::vec3 world =
          placement ? glm::vec3(placement->GetCorrectedTransform() * glm::vec4(l, 1.0f)) : l;
      labels.push_back(MakeLabel(n, world, l));
    }
    if (polyline.size() > 1) polylines.push_back(std::move(polyline));
  }
  // Conversion is done for the counted polylines, so the older records can go and the next load
  // does not convert them again.
  m_db.DeleteExperimentPrefix("measurements::");

  const int angleCount = m_db.ReadInt("numberOfAngles", 0);
  const std::string olderAngles = m_db.ExperimentKey("angles::");
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(olderAngles); it.Valid(); it.Next()) {
    std::array<float, 10> f;
    if (it.IsValueEmpty()) continue;
    if (!ReadFloats(it.ValueSlice(), f)) {
      ++skipped;
      continue;
    }
    AngleAnchor a = AngleFrom(f);
    a.position /= voxel;
    a.ref1 /= voxel;
    a.ref2 /= voxel;
    const std::string relative = RelativeKey(m_db, it.GetKey());
    // Cutting the 6 characters of "angles" turns "angles::7" into "angleMeasurements::7".
    m_db.Put(m_db.ExperimentKey("angleMeasurements" + relative.substr(6)), AngleBytes(a));
  }
  m_db.DeleteExperimentPrefix("angles::");
  std::map<std::string, AngleAnchor> stored;
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey("angleMeasurements::"));
       it.Valid(); it.Next()) {
    std::array<float, 10> f;
    if (it.IsValueEmpty()) continue;
    if (!ReadFloats(it.ValueSlice(), f)) {
      ++skipped;
      continue;
    }
    stored[it.GetKey()] = AngleFrom(f);
  }
  std::vector<AngleAnchor> angles;
  // The stored count, not the number of records found, decides how many angles are loaded.
  for (int k = 1; k <= angleCount; ++k) {
    AngleAnchor a = stored[m_db.ExperimentKey(MeasureKey("angleMeasurements::%d", k))];
    a.position = KeptPosition(a.position, voxel);
    a.ref1 = KeptPosition(a.ref1, voxel);
    a.ref2 = KeptPosition(a.ref2, voxel);
    // Recomputed from the positions and the present voxel size; the stored angle is not used.
    a.angle = Angle(a.ref1, a.position, a.ref2);
    angles.push_back(a);
  }
  if (skipped > 0)
    PrintFunc(1, "%d stored measurement records are too short and were skipped.", skipped);

  m_distanceMeasurements.swap(polylines);
  m_angleMeasurements.swap(angles);
  ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr;
  for (auto& label : labels)
    if (scene) scene->Add(label, "Default");
  m_labels.swap(labels);
}

// ---- Per frame ----------------------------------------------------------------------------

void MeasuringToolManager::TakeSharedState() {
  // Relies on Update having checked m_core.
  StateSync::WorldState* world = m_core->GetWorldState();
  if (!world || !world->GetChanged()) return;
  bool refused = false;
  // Section 14: int32 count, 40 bytes per angle, all inside the section.
  const std::string_view angleBytes = world->GetSectionBytes(14);
  std::vector<AngleAnchor> angles;
  bool anglesFit = true;
  // A section too short to hold a count means no angles, and the empty list replaces the current
  // one.
  if (angleBytes.size() >= 4) {
    int32_t count = 0;
    std::memcpy(&count, angleBytes.data(), 4);
    // Checked before resizing, so an oversized count allocates nothing, and in 64 bits, so the
    // product cannot wrap. Three angles need 4 + 120 bytes.
    if (count < 0 || uint64_t(count) * 40 > angleBytes.size() - 4) {
      anglesFit = false;
      refused = true;
    } else {
      angles.resize(size_t(count));
      for (int32_t i = 0; i < count; ++i) {
        std::array<float, 10> f;
        std::memcpy(f.data(), angleBytes.data() + 4 + size_t(i) * 40, 40);
        angles[size_t(i)] = AngleFrom(f);
      }
    }
  }
  // Section 15: int32 polyline count, each an int32 anchor count and 20 bytes per anchor.
  const std::string_view lineBytes = world->GetSectionBytes(15);
  std::vector<Polyline> polylines;
  bool linesFit = true;
  if (lineBytes.size() >= 4) {
    int32_t count = 0;
    std::memcpy(&count, lineBytes.data(), 4);
    size_t at = 4;
    // Each polyline takes at least the 4 bytes of its own anchor count, which bounds the polyline
    // count before the loop begins.
    linesFit = count >= 0 && uint64_t(count) * 4 <= lineBytes.size() - 4;
    for (int32_t p = 0; linesFit && p < count; ++p) {
      int32_t n = 0;
      // `at` advances only after a check that the bytes are there, so it stays within the section
      // and this unsigned subtraction cannot wrap.
      if (lineBytes.size() - at < 4) {
        linesFit = false;
        break;
      }
      std::memcpy(&n, lineBytes.data() + at, 4);
      at += 4;
      // Two anchors, for example, need 40 more bytes after their count.
      if (n < 0 || uint64_t(n) * 20 > lineBytes.size() - at) {
        linesFit = false;
        break;
      }
      Polyline polyline(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i, at += 20) {
        std::array<float, 5> f;
        std::memcpy(f.data(), lineBytes.data() + at, 20);
        polyline[size_t(i)] = AnchorFrom(f);
      }
      polylines.push_back(std::move(polyline));
    }
    if (!linesFit) refused = true;
  }
  if (refused) {
    // One warning per run of bad states: the flag silences repeats and is reset by the next state
    // that fits.
    if (!m_warnedSharedState)
      PrintFunc(1, "Shared measurements whose counts do not fit their bytes are ignored.");
    m_warnedSharedState = true;
  } else {
    m_warnedSharedState = false;
  }
  // The sections are judged separately: a damaged one leaves its previous list in place while the
  // other is still taken over.
  if (anglesFit) m_angleMeasurements.swap(angles);
  if (linesFit) m_distanceMeasurements.swap(polylines);
  // The indexes and labels belong to the replaced lists, and the two sections carry no labels.
  ClearSelections();
  RemoveAllLabels();
}

void MeasuringToolManager::Update(GeometryRenderer* renderer, BaseProject* project,
                                  LabelTextureFactory* labels, GeometryRenderer* over) {
  if (!m_core) return;
  if (m_followWorldState) TakeSharedState();
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  const bool narrating = narration && (narration->GetState() == 2 || narration->GetState() == 3);
  // Reacts to the moment a session or narration ends. The lists may then hold shared measurements,
  // so the stored ones are read again; updating the two flags afterwards limits this to one reload
  // per ending.
  if ((m_wasConnected && !connected) || (m_wasPlayingNarration && !narrating))
    LoadMeasurements(m_db);
  m_wasConnected = connected;
  m_wasPlayingNarration = narrating;
  // Without a separate `over` renderer, the main one takes its place.
  DrawMeasurements(renderer, project, labels, over ? over : renderer);
}
