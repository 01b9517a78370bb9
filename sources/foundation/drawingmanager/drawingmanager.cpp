/*
 * Keeps free-hand strokes in one list per client slot and turns them into render geometry each
 * frame. Local edits act on the slot given by LocalSlot and are saved only outside an active
 * session, while Update applies nodes from the shared world state to the other users' slots before
 * rebuilding the geometry. Undo, Redo and a single-user Clear share one redo stack. InjectDB has
 * to run before anything can be saved, and it resets strokes and redo stack for the new project.
 */
#include "foundation/drawingmanager/drawingmanager.h"

#include <cstring>
#include <exception>

#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/worldstate.h"

namespace {

// Three vectors of 12 bytes, then 4 + 2 + 4 + 4. The fields are packed, so `kind` starts at the
// unaligned offset 42 and nodes are copied field by field, not as a whole struct.
constexpr int kDrawingNodeBytes = 50;
constexpr char kDrawingsRecord[] = "drawings";

// One node in its 50-byte layout, read from `bytes` (no bounds check: the caller's).
DrawingManager::DrawingNode DecodeDrawingNode(const char* bytes) {
  DrawingManager::DrawingNode node;
  std::memcpy(&node.position.x, bytes, 12);
  std::memcpy(&node.normal.x, bytes + 12, 12);
  std::memcpy(&node.color.x, bytes + 24, 12);
  std::memcpy(&node.size, bytes + 36, 4);
  std::memcpy(&node.strokeId, bytes + 40, 2);
  std::memcpy(&node.kind, bytes + 42, 4);
  std::memcpy(&node.brushType, bytes + 46, 4);
  return node;
}

}  // namespace

DrawingManager::DrawingManager(Core* core)
    : m_core(core),
      m_palette{{{255, 0, 15},
                 {255, 127, 0},
                 {255, 240, 15},
                 {0, 240, 15},
                 {0, 255, 255},
                 {0, 0, 255},
                 {139, 0, 139},
                 {255, 255, 255}}} {
  CreateColorTextures();
}

// ---- Session state ----------------------------------------------------------------------

bool DrawingManager::IsSessionActive() const {
  // Decides whether strokes may be saved; IsConnected is the separate test for the Connected
  // state, which decides where AddStroke puts a stroke and whether shared nodes are applied.
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return client && client->IsActiveState();
}

bool DrawingManager::IsConnected() const {
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return client && client->GetState() == MultiplayerClient::State::Connected;
}

int DrawingManager::LocalSlot() const {
  // The result is a valid index into m_slots whatever the client reports: user 5 gives 5, while -1
  // or 40 gives 0.
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  const int user = client ? client->GetUserId() : -1;
  return user >= 0 && user < kSlotCount ? user : 0;
}

void DrawingManager::Save(int slot) {
  // Before the project database is attached there is no record to write.
  if (!m_hasDB) return;
  // There is one record for the project, so the given slot's list replaces whatever was stored.
  m_db.PutSerialised(m_db.ExperimentKey(kDrawingsRecord), m_slots[size_t(slot)]);
}

// ---- Loading ----------------------------------------------------------------------------

void DrawingManager::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_hasDB = true;
  // m_db is already the new database, so saving here would overwrite its strokes with an empty
  // list before they are read; hence `noSave`. Clear may move the old strokes to the redo stack,
  // which is why that is emptied afterwards.
  Clear(true);
  m_redo.clear();
  for (StrokeList& slot : m_slots) slot.clear();
  std::string bytes;
  if (!m_db.Get(m_db.ExperimentKey(kDrawingsRecord), bytes) || bytes.empty()) return;
  // A damaged record must not stop the project opening: it loads as no strokes.
  StrokeList loaded;
  try {
    QFSerialisation::Read(QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}),
                          loaded);
  } catch (const std::exception& e) {
    PrintFunc(1,
              "The stored drawings (%zu bytes) cannot be read (%s); the project opens without "
              "them.",
              bytes.size(), e.what());
    return;
  }
  m_slots[0] = std::move(loaded);
}

// ---- Edits ------------------------------------------------------------------------------

void DrawingManager::AddStroke(const Stroke& stroke) {
  // While connected the stroke goes to the user's own slot and nothing is stored; otherwise it
  // belongs to slot 0, the one InjectDB loads.
  if (IsConnected()) {
    m_slots[size_t(LocalSlot())].push_back(stroke);
    return;
  }
  m_slots[0].push_back(stroke);
  SaveIfAllowed(0);
}

void DrawingManager::EraseStroke(int index) {
  const int slot = LocalSlot();
  StrokeList& strokes = m_slots[size_t(slot)];
  // The sign is tested before the cast, as a negative index would turn into a huge size_t.
  if (index < 0 || size_t(index) >= strokes.size()) return;
  strokes.erase(strokes.begin() + index);
  SaveIfAllowed(slot);
}

void DrawingManager::Clear(bool noSave) {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  const int user = client ? client->GetUserId() : -1;
  if (user < 0 || user >= kSlotCount) {
    // Replaces the redo stack, so earlier undone strokes are dropped and the next Undo restores
    // what was just cleared.
    m_redo = m_slots[0];
    for (StrokeList& slot : m_slots) slot.clear();
    if (!noSave) SaveIfAllowed(0);
    return;
  }
  m_slots[size_t(user)].clear();
  // With a valid user id only the own slot is emptied, and neither the redo stack nor the database
  // is touched. Receivers handle kind 3 in ApplyRemoteNode by emptying the sender's slot.
  DrawingNode clear;
  clear.kind = 3;
  client->UpdateDrawingPoints(clear);
}

void DrawingManager::Undo() {
  const int slot = LocalSlot();
  StrokeList& strokes = m_slots[size_t(slot)];
  if (!strokes.empty()) {
    // With strokes A and B, one Undo leaves A and puts B on the redo stack, from where Redo takes
    // it back.
    m_redo.push_back(strokes.back());
    strokes.pop_back();
  } else if (!m_redo.empty()) {
    // The undo of a clear: every stroke comes back in its order.
    strokes = m_redo;
    m_redo.clear();
  }
  SaveIfAllowed(slot);
}

void DrawingManager::Redo() {
  const int slot = LocalSlot();
  StrokeList& strokes = m_slots[size_t(slot)];
  // Also entered when both lists are empty, in which case nothing moves.
  if (!strokes.empty() || m_redo.empty()) {
    if (!m_redo.empty()) {
      strokes.push_back(m_redo.back());
      m_redo.pop_back();
    }
  } else {
    strokes = m_redo;
    m_redo.clear();
  }
  SaveIfAllowed(slot);
}

// ---- Per-hand settings --------------------------------------------------------------------

void DrawingManager::SetColorIndex(int index, bool hand) {
  if (index >= kPaletteSize) index = 0;
  if (index < 0) index = kPaletteSize - 1;
  m_colorIndex[HandIndex(hand)] = index;
}

glm::ivec3 DrawingManager::GetColor(bool hand) const {
  const int index = m_colorIndex[HandIndex(hand)];
  // SetColorIndexDirect stores any index unchecked, so the range is tested here; outside it the
  // colour is black.
  return index >= 0 && index < kPaletteSize ? m_palette[size_t(index)] : glm::ivec3(0);
}

std::shared_ptr<QF::Texture> DrawingManager::GetColorTexture(bool hand) {
  const int index = m_colorIndex[HandIndex(hand)];
  if (index < 0 || index >= kPaletteSize) return nullptr;
  if (!m_colorTextures[size_t(index)]) CreateColorTextures();
  return m_colorTextures[size_t(index)];
}

// ---- Per frame ----------------------------------------------------------------------------

void DrawingManager::Update(float) {
  if (!m_core || !m_core->GetCurrentProject()) {
    // Slot 0 holds the stored strokes, which a later save would otherwise overwrite; the
    // other slots belong to a session or narration that no longer has a project.
    for (int slot = 1; slot < kSlotCount; ++slot) m_slots[size_t(slot)].clear();
    return;
  }
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // Applied before the rebuild, so remote changes show in the same frame. A narration in state 2
  // feeds nodes through the same path without a connection.
  if (IsConnected() || (narration && narration->GetState() == 2)) ApplyRemoteNodes();
  RebuildRenderGeometry();
}

void DrawingManager::ApplyRemoteNodes() {
  const StateSync::WorldState* world = m_core->GetWorldState();
  if (!world) return;
  // Section 27 comes from peers: exactly 32 nodes, or nothing of it is used.
  const std::string_view bytes = world->GetSectionBytes(27);
  // Stays -1 when the section is too short to hold a count, so the test below rejects it.
  int32_t count = -1;
  if (bytes.size() >= 4) std::memcpy(&count, bytes.data(), 4);
  // DecodeDrawingNode does no bounds check, so the size is settled here: 4 + 32 * 50 = 1604 bytes
  // at least. Slot 3's node then starts at byte 4 + 3 * 50 = 154.
  if (count != kSlotCount || bytes.size() < 4 + size_t(kSlotCount) * kDrawingNodeBytes) {
    if (!m_warnedSection)
      PrintFunc(1, "Shared drawing nodes claim %d nodes in %zu bytes; they are ignored.", count,
                bytes.size());
    m_warnedSection = true;
    return;
  }
  m_warnedSection = false;
  for (int slot = 0; slot < kSlotCount; ++slot)
    ApplyRemoteNode(slot, DecodeDrawingNode(bytes.data() + 4 + size_t(slot) * kDrawingNodeBytes));
}

void DrawingManager::ApplyRemoteNode(int slot, const DrawingNode& node) {
  DrawingNode& last = m_lastApplied[size_t(slot)];
  // The world state keeps each slot's latest node, read frame after frame: apply it once.
  if (node.position == last.position && node.kind == last.kind) return;
  // Returns before `last` is updated, so an empty node does not make the previous one look new
  // again.
  if (node.kind == 0) return;
  last = node;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  // The user's own strokes are already in this slot through AddStroke; applying the echo would add
  // them twice.
  if (client && client->GetUserId() == slot) return;
  // While connected, a slot whose bit is not set in the client mask is ignored; narration playback
  // without a connection skips this test.
  if (IsConnected() && client && (client->GetClientSlots() & (1u << unsigned(slot))) == 0) return;
  StrokeList& strokes = m_slots[size_t(slot)];
  switch (node.kind) {
    case 1:
      // A change of strokeId starts a new stroke: nodes with ids 7, 7, 8 give one stroke of two
      // nodes and one of a single node.
      if (strokes.empty() || strokes.back().empty() ||
          strokes.back().back().strokeId != node.strokeId)
        strokes.push_back(Stroke{node});
      else
        strokes.back().push_back(node);
      break;
    case 2:
      // One node closer than the erase radius removes the whole stroke; at exactly the radius it
      // stays. After an erase the next stroke moves into place `i`, so the index advances only
      // when nothing was removed.
      for (size_t i = 0; i < strokes.size();) {
        bool touched = false;
        for (const DrawingNode& n : strokes[i])
          if (glm::distance(n.position, node.position) < node.size) {
            touched = true;
            break;
          }
        if (touched)
          strokes.erase(strokes.begin() + ptrdiff_t(i));
        else
          ++i;
      }
      break;
    case 3:
      strokes.clear();
      break;
    default:
      break;
  }
}

void DrawingManager::RebuildRenderGeometry() {
  // Geometry left from a frame that was not drawn has to go first, or its strokes would be
  // appended to again.
  if (m_rebuiltSinceClear) ClearRenderGeometry();
  m_rebuiltSinceClear = true;
  VoxelProject* project = m_core->GetCurrentProject();
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (!placement) return;
  const glm::mat4 model = placement->GetCorrectedTransform();
  // Normals are directions, so they take the model's upper 3x3 part without the translation.
  const glm::mat3 turn(model);
  const float scale = placement->GetScale();
  for (const StrokeList& strokes : m_slots) {
    for (const Stroke& stroke : strokes) {
      // An empty stroke has no front() to take a brush from.
      if (stroke.empty()) continue;
      // Positions become world coordinates, so the size is scaled to match: a scale of 2 turns a
      // size of 0.05 into a weight of 0.1.
      for (const DrawingNode& node : stroke)
        AddRenderVertex(glm::vec3(model * glm::vec4(node.position, 1.0f)), scale * node.size,
                        glm::ivec3(node.color), turn * node.normal);
      EndRenderStroke();
      // One brush type is added per closed stroke, taken from its first node, which keeps the
      // brush list in step with the render strokes.
      AddRenderStrokeBrush(stroke.front().brushType);
    }
  }
}
