/*
 * Keeps a project's arrow and box decorations in memory, mirrors them to the project database and
 * the multiplayer client, and draws them in Update. InjectDB fills both lists after converting
 * older records; from then on the lists hold positions in the project's own units while records
 * hold voxel units, with KeptPerStored as the factor between them. Adding, deleting and clearing
 * change the list and its counters, touch stored records only if Persisting allows, and hand the
 * whole list to the client. Update takes over shared lists, draws, then drops the selection, so
 * selecting and deleting must both happen between two updates.
 */
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"

#include <exception>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/worldstate.h"

namespace {

using DecoArrow = DecoratorToolManager::Arrow;
using DecoBox = DecoratorToolManager::Box;

// The shortest value accepted as an arrow record; DecoReadRecord also lets a longer one through.
constexpr size_t kDecoArrowBytes = 88;
constexpr size_t kDecoBoxBytes = 72;
constexpr int kDecoArrowSection = 9;
constexpr int kDecoBoxSection = 10;
const glm::ivec4 kDecoHighlight(255, 255, 255, 255);

// One record of `size` bytes; false when the value is shorter.
template <typename T>
bool DecoReadRecord(const std::string& bytes, size_t size, T& out) {
  // Tested before reading, so a short value leaves `out` untouched.
  if (bytes.size() < size) return false;
  try {
    QFSerialisation::Read(
        QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}), out);
  } catch (const std::exception&) {
    // Part of `out` may be filled by now; DecoListRecords drops the record on false.
    return false;
  }
  return true;
}

// Every readable record under `family` in key order; short ones are skipped with one warning.
template <typename T>
std::vector<std::pair<std::string, T>> DecoListRecords(const ProjectIO::DBAccessor& db,
                                                       const std::string& family, size_t size) {
  // Records are collected before the caller acts on them, so InjectDB writes and deletes keys with
  // no iterator open on the same database.
  std::vector<std::pair<std::string, T>> records;
  int skipped = 0;
  // The raw values, in key order; empty ones are left out.
  for (ProjectIO::DBIterator it = db.NewPrefixIterator(db.ExperimentKey(family)); it.Valid();
       it.Next()) {
    if (it.IsValueEmpty()) continue;
    T record{};
    if (DecoReadRecord(it.ValueSlice().ToString(), size, record))
      records.emplace_back(it.GetKey(), record);
    else
      ++skipped;
  }
  if (skipped)
    PrintFunc(1, "Decorations: %d stored records under \"%s\" are too short; they are skipped.",
              skipped, family.c_str());
  return records;
}

// Goes from kept to stored units with `divide` and back without it, setting w to 1 whatever it
// was. With a factor of (0.5, 0.5, 2), the point (3, 1, 4) divides to (6, 2, 2) and multiplies
// back to (3, 1, 4). Dividing needs a factor without a zero component.
glm::vec4 DecoScaled(const glm::vec4& p, const glm::vec3& factor, bool divide) {
  const glm::vec3 xyz = divide ? glm::vec3(p) / factor : glm::vec3(p) * factor;
  return glm::vec4(xyz, 1.0f);
}

// Compares floats exactly and leaves out id, radii and selection, so selecting an arrow locally
// does not make it differ from its shared copy.
bool DecoSameLast(const DecoArrow& x, const DecoArrow& y) {
  return x.a == y.a && x.b == y.b && x.color == y.color;
}

bool DecoSameLast(const DecoBox& x, const DecoBox& y) {
  return x.min == y.min && x.max == y.max && x.color == y.color;
}

// Reads a shared list; false (with `warned` set after one warning) when it does not fit.
template <typename T>
bool DecoReadShared(const StateSync::WorldState& world, int section, const char* what,
                    std::vector<T>& list, bool& warned) {
  try {
    world.ReadSection(section, list);
  } catch (const std::exception& e) {
    if (!warned)
      PrintFunc(1, "Shared %s (%zu bytes) cannot be read (%s); the list is kept.", what,
                world.GetSectionBytes(section).size(), e.what());
    warned = true;
    return false;
  }
  // A good read arms the warning again, so each run of failures is reported once.
  warned = false;
  return true;
}

// Replaces our list when the counts or the last entries differ; otherwise ours stays, selection
// flags included. With 3 arrows here and 4 shared, the 4 shared ones are moved in. The empty
// checks keep back() from being called on an empty list.
template <typename T>
void DecoTakeOver(std::vector<T>& ours, std::vector<T>& shared) {
  if (ours.size() != shared.size() ||
      (!ours.empty() && !shared.empty() && !DecoSameLast(ours.back(), shared.back())))
    ours = std::move(shared);
}

}  // namespace

// ---- Helpers ------------------------------------------------------------------------------

bool DecoratorToolManager::Persisting() const {
  // Demo mode is decided first; a missing core or client counts as no session, so a project on its
  // own is stored.
  if (ConfigManager::GetBoolVariable("demoMode")) return false;
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return !(client && client->IsActiveState());
}

// Read from the database on each call, so m_db has to be attached first.
glm::vec3 DecoratorToolManager::VoxelSize() const {
  return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
}

// With a voxel size of 0.5, a physical position of 3 is stored as 6 and multiplied back to 3 on
// loading; in voxel mode the factor is 1 and 6 stays 6.
glm::vec3 DecoratorToolManager::KeptPerStored() const {
  return m_positionsInVoxels ? glm::vec3(1.0f) : VoxelSize();
}

// Scales a copy, so the arrow in the list keeps its own units; the radii are passed on unscaled.
// The key is built from the id, so writing the same arrow again replaces its record. Checking
// Persisting is left to the caller.
void DecoratorToolManager::WriteArrow(const DecoArrow& arrow, const glm::vec3& divisor) {
  DecoArrow stored = arrow;
  stored.a = DecoScaled(arrow.a, divisor, true);
  stored.b = DecoScaled(arrow.b, divisor, true);
  // Division per axis changes the length by an amount that depends on direction, so it is measured
  // again: from (0, 0, 0) to (2, 0, 0) with a divisor of (0.5, 1, 1) it goes from 2 to 4.
  stored.length = glm::distance(glm::vec3(stored.a), glm::vec3(stored.b));
  m_db.PutSerialised(m_db.ExperimentKey("arrowDecorations::" + std::to_string(arrow.id)), stored);
}

// Positive divisors keep min at or below max on each axis. The edge radius is not divided.
void DecoratorToolManager::WriteBox(const DecoBox& box, const glm::vec3& divisor) {
  DecoBox stored = box;
  stored.min = DecoScaled(box.min, divisor, true);
  stored.max = DecoScaled(box.max, divisor, true);
  m_db.PutSerialised(m_db.ExperimentKey("boxDecorations::" + std::to_string(box.id)), stored);
}

// Stores just the two counters; the arrow records are written or deleted by the calling edit. The
// client gets the whole list whether or not anything was stored, which is how an edit leaves this
// class during a session, when Persisting is false.
void DecoratorToolManager::SaveArrowState() {
  if (Persisting()) {
    m_db.WriteInt("m_arrow_count", m_arrow_count);
    m_db.WriteInt("m_next_arrow_id", m_next_arrow_id);
  }
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateArrowDecorations(m_arrows);
}

void DecoratorToolManager::SaveBoxState() {
  if (Persisting()) {
    m_db.WriteInt("m_box_count", m_box_count);
    m_db.WriteInt("m_next_box_id", m_next_box_id);
  }
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateBoxDecorations(m_boxes);
}

// ---- Loading ------------------------------------------------------------------------------

void DecoratorToolManager::InjectDB(ProjectIO::DBAccessor db) {
  // The loading loops append, so both lists have to start empty.
  m_arrows.clear();
  m_boxes.clear();
  m_db = std::move(db);
  m_arrow_count = m_db.ReadInt("m_arrow_count", 0);
  m_box_count = m_db.ReadInt("m_box_count", 0);
  m_next_arrow_id = m_db.ReadInt("m_next_arrow_id", 0);
  m_next_box_id = m_db.ReadInt("m_next_box_id", 0);
  // Both factors are read through m_db, so they come after the new database is in place.
  const glm::vec3 voxel = VoxelSize();
  const glm::vec3 kept = KeptPerStored();

  // Older records hold physical units: written again in voxel units, then removed.
  const auto oldArrows = DecoListRecords<DecoArrow>(m_db, "arrows::", kDecoArrowBytes);
  // The voxel size is the divisor here even when positions are kept in voxels, because the old
  // units are physical: at 0.5, an old 3 becomes a stored 6. New records are written before the
  // old family is deleted, so a load cut short in between can repeat the conversion under the same
  // ids.
  for (const auto& [key, arrow] : oldArrows) WriteArrow(arrow, voxel);
  if (!oldArrows.empty()) m_db.DeleteExperimentPrefix("arrows::");
  const auto oldBoxes = DecoListRecords<DecoBox>(m_db, "boxes::", kDecoBoxBytes);
  for (const auto& [key, box] : oldBoxes) WriteBox(box, voxel);
  if (!oldBoxes.empty()) m_db.DeleteExperimentPrefix("boxes::");

  for (auto& [key, arrow] : DecoListRecords<DecoArrow>(m_db, "arrowDecorations::", kDecoArrowBytes)) {
    arrow.isSelected = false;
    arrow.a = DecoScaled(arrow.a, kept, false);
    arrow.b = DecoScaled(arrow.b, kept, false);
    // SelectArrow divides by the length, so it must match the kept positions, not the stored ones.
    arrow.length = glm::distance(glm::vec3(arrow.a), glm::vec3(arrow.b));
    m_arrows.push_back(arrow);
  }
  for (auto& [key, box] : DecoListRecords<DecoBox>(m_db, "boxDecorations::", kDecoBoxBytes)) {
    box.isSelected = false;
    box.min = DecoScaled(box.min, kept, false);
    box.max = DecoScaled(box.max, kept, false);
    m_boxes.push_back(box);
  }
}

// ---- Edits --------------------------------------------------------------------------------

void DecoratorToolManager::PushArrow(const glm::vec4& tip, const glm::vec4& tail, float radius,
                                     const glm::ivec4& color) {
  // The id is the counter's value before it moves on, so the first arrow gets 0. Deleting leaves
  // the counter alone, so a new arrow does not take over a deleted one's key.
  const int id = m_next_arrow_id;
  ++m_arrow_count;
  ++m_next_arrow_id;
  DecoArrow arrow;
  arrow.a = tip;
  arrow.b = tail;
  arrow.threshold_along = glm::vec2(0.0f, 1.0f);
  arrow.color = color;
  arrow.alternativeColor = kDecoHighlight;
  arrow.length = glm::distance(glm::vec3(tip), glm::vec3(tail));
  // Nearly a point, so the head drawn in Update tapers towards the tip.
  arrow.aRadius = 0.001f;
  arrow.bRadius = radius;
  arrow.id = id;
  m_arrows.push_back(arrow);
  if (Persisting()) WriteArrow(arrow, KeptPerStored());
  SaveArrowState();
}

void DecoratorToolManager::PushBox(const glm::vec4& corner, const glm::vec4& opposite,
                                   float edgeRadius, const glm::ivec4& color) {
  const int id = m_next_box_id;
  ++m_box_count;
  ++m_next_box_id;
  DecoBox box;
  // The corners may come in any order: (3, 0, 5) and (1, 2, 4) give min (1, 0, 4) and max (3, 2,
  // 5). SelectBox relies on min not exceeding max.
  box.min = glm::vec4(glm::min(glm::vec3(corner), glm::vec3(opposite)), 1.0f);
  box.max = glm::vec4(glm::max(glm::vec3(corner), glm::vec3(opposite)), 1.0f);
  box.color = color;
  box.alternativeColor = kDecoHighlight;
  box.edgeRadius = edgeRadius;
  box.id = id;
  m_boxes.push_back(box);
  if (Persisting()) WriteBox(box, KeptPerStored());
  SaveBoxState();
}

// Adds to the current selection; arrows flagged earlier stay flagged.
void DecoratorToolManager::SelectArrow(const glm::vec4& point) {
  const glm::vec3 p(point);
  for (DecoArrow& arrow : m_arrows) {
    const glm::vec3 a(arrow.a), b(arrow.b);
    const float l = arrow.length;
    // An arrow of no length has no direction to measure along.
    if (!(l > 0.0f)) continue;
    // The projection of the point as a fraction of the arrow. From (0, 0, 0) to (10, 0, 0), the
    // point (4, 1, 0) gives 40 / 100 = 0.4.
    const float t = glm::dot(b - a, p - a) / (l * l);
    if (t < arrow.threshold_along.x || t > arrow.threshold_along.y) continue;
    // The cross product's length over the arrow's length is the distance from the axis: 10 / 10 =
    // 1 in that example, a hit if bRadius is at least 1.
    if (glm::length(glm::cross(b - a, p - a)) / l <= arrow.bRadius) arrow.isSelected = true;
  }
}

void DecoratorToolManager::SelectBox(const glm::vec4& point) {
  const glm::vec3 p(point);
  for (DecoBox& box : m_boxes)
    if (glm::all(glm::lessThanEqual(glm::vec3(box.min), p)) &&
        glm::all(glm::lessThanEqual(p, glm::vec3(box.max))))
      box.isSelected = true;
}

void DecoratorToolManager::UnselectAll() {
  for (DecoArrow& arrow : m_arrows) arrow.isSelected = false;
  for (DecoBox& box : m_boxes) box.isSelected = false;
}

void DecoratorToolManager::DeleteSelectedArrows() {
  const bool persisting = Persisting();
  for (auto it = m_arrows.begin(); it != m_arrows.end();) {
    if (!it->isSelected) {
      ++it;
      continue;
    }
    --m_arrow_count;
    // The key needs the id, so the record goes before the list entry is erased.
    if (persisting) m_db.DeleteExperimentKey("arrowDecorations::" + std::to_string(it->id));
    it = m_arrows.erase(it);
  }
  SaveArrowState();
}

void DecoratorToolManager::DeleteSelectedBoxes() {
  const bool persisting = Persisting();
  for (auto it = m_boxes.begin(); it != m_boxes.end();) {
    if (!it->isSelected) {
      ++it;
      continue;
    }
    --m_box_count;
    if (persisting) m_db.DeleteExperimentKey("boxDecorations::" + std::to_string(it->id));
    it = m_boxes.erase(it);
  }
  SaveBoxState();
}

void DecoratorToolManager::ClearArrows() {
  m_arrows.clear();
  m_arrow_count = 0;
  // Numbering can restart at 0 because the whole record family is deleted below; during a session
  // the stored counters and records both stay as they were.
  m_next_arrow_id = 0;
  SaveArrowState();
  if (Persisting()) m_db.DeleteExperimentPrefix("arrowDecorations::");
}

void DecoratorToolManager::ClearBoxes() {
  m_boxes.clear();
  m_box_count = 0;
  m_next_box_id = 0;
  SaveBoxState();
  if (Persisting()) m_db.DeleteExperimentPrefix("boxDecorations::");
}

// ---- Per frame ----------------------------------------------------------------------------

void DecoratorToolManager::TakeSharedLists() {
  // Without a core, a world state or a reported change, the lists stay as they are.
  const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world || !world->GetChanged()) return;
  // The sections come from peers: a list is taken only when its records fit.
  std::vector<DecoArrow> arrows;
  // Each list has its own warning flag and is judged alone, so an unreadable arrow section does
  // not hold back the boxes.
  if (DecoReadShared(*world, kDecoArrowSection, "arrows", arrows, m_warnedArrows))
    DecoTakeOver(m_arrows, arrows);
  std::vector<DecoBox> boxes;
  if (DecoReadShared(*world, kDecoBoxSection, "boxes", boxes, m_warnedBoxes))
    DecoTakeOver(m_boxes, boxes);
}

void DecoratorToolManager::Update(GeometryRenderer* renderer, BaseProject* project, double) {
  // Comes before drawing, so a newly shared list shows in the same frame.
  TakeSharedLists();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  if (m_isShowingDecorations && renderer && transformation) {
    const float s = transformation->GetScale();
    for (const DecoArrow& arrow : m_arrows) {
      const glm::ivec4 c = arrow.isSelected ? arrow.alternativeColor : arrow.color;
      const glm::vec3 a(arrow.a), b(arrow.b);
      // The head takes the first third of the arrow: with the tip at 0 and the tail at 10, the
      // neck is at 3.3. Two vertices share that place, so the radius steps from the head's base,
      // 1.75 shaft radii, down to the shaft.
      const glm::vec3 neck = a + 0.33f * (b - a);
      renderer->AddVertex(a, s * arrow.aRadius, c.r, c.g, c.b, c.a);
      renderer->AddVertex(neck, 1.75f * s * arrow.bRadius, c.r, c.g, c.b, c.a);
      renderer->AddVertex(neck, s * arrow.bRadius, c.r, c.g, c.b, c.a);
      renderer->AddVertex(b, s * arrow.bRadius, c.r, c.g, c.b, c.a);
      renderer->EndCylinders();
    }
    for (const DecoBox& box : m_boxes) {
      const glm::ivec4 c = box.isSelected ? box.alternativeColor : box.color;
      // The transformation's scale is applied to the radius alone; the corners are passed on as
      // kept, with an identity matrix.
      renderer->AddBox(nullptr, glm::vec3(box.min), glm::vec3(box.max), glm::mat4(1.0f), -1.0f,
                       0.5f * s * box.edgeRadius, c.r, c.g, c.b, c.a);
    }
  }
  // Runs even when nothing is drawn, so a selection does not outlast this call.
  UnselectAll();
}
