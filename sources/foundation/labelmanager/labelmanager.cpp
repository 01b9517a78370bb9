/*
 * Keeps a project's labels in step between the list in memory, the database records, and what
 * peers and key frames receive. InjectDB supplies the database and refills the texts, textures and
 * placed labels from it. Edits of placed labels change the list, the records where StorageAllowed
 * permits, or both, and end in Sync. Every text in m_labelTexts has an entry in m_textures under
 * the form RenderText leaves it in. Update takes over the peers' list, renders texts it has not
 * met and draws the labels.
 */
#include "foundation/labelmanager/labelmanager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftime.h"
#include "qfframework/qftextengine/textengine.h"
#include "statesync/worldstate.h"

namespace {

constexpr const char* kLabelScaledFamily = "labelInstancesScaled::";
// The "::" keeps a prefix search for this family from also matching the "labelInstancesScaled::"
// keys.
constexpr const char* kLabelLegacyFamily = "labelInstances::";
constexpr float kLabelLegacyScale = 0.0005f;
constexpr float kLabelPickDistance = 0.04f;
constexpr int kLabelsSection = 28;

std::string LabelNumber(float value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%f", double(value));
  return buffer;
}

// A stored record: three float32, an int32 byte length and the text, then (scaled records)
// a float32 scale. False when the bytes do not hold all of it.
bool LabelParseRecord(const std::string& bytes, bool scaled, LabelManager::PlacedLabelInfo& out) {
  if (bytes.size() < 16) return false;
  float xyz[3];
  std::memcpy(xyz, bytes.data(), 12);
  out.position = glm::vec3(xyz[0], xyz[1], xyz[2]);
  int32_t length = 0;
  std::memcpy(&length, bytes.data() + 12, 4);
  const size_t left = bytes.size() - 16;
  const size_t tail = scaled ? 4 : 0;
  // The sign is tested before the conversion to size_t, and the subtraction is reached only when
  // it cannot wrap. A scaled record of 25 bytes leaves 9 after the header: a length of 5 fits
  // together with the 4-byte scale, 6 does not. Surplus bytes are accepted.
  if (length < 0 || size_t(length) > left || left - size_t(length) < tail) return false;
  out.text.assign(bytes.data() + 16, size_t(length));
  out.scale = kLabelLegacyScale;
  if (scaled) std::memcpy(&out.scale, bytes.data() + 16 + size_t(length), 4);
  return true;
}

}  // namespace

std::string LabelManager::RecordKey(const std::string& family, const std::string& text,
                                    const glm::vec3& voxelPosition, const float* scale) {
  // Text "A" at (1, 2, 3) with scale 0.0005 gives
  // labelInstancesScaled::A1.000000_2.000000_3.000000_scale:0.000500. A record is found again only
  // through the same text, position and scale, and labels whose numbers agree to six decimals
  // share one record.
  std::string key = family + text + LabelNumber(voxelPosition.x) + "_" +
                    LabelNumber(voxelPosition.y) + "_" + LabelNumber(voxelPosition.z);
  if (scale) key += "_scale:" + LabelNumber(*scale);
  return key;
}

// ---- Helpers ------------------------------------------------------------------------------

bool LabelManager::StorageAllowed() const {
  // In demo mode or an active multiplayer session, edits change only the lists in memory and what
  // Sync passes on.
  if (ConfigManager::GetBoolVariable("demoMode")) return false;
  const MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return !(client && client->IsActiveState());
}

glm::vec3 LabelManager::VoxelSize() const {
  return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
}

glm::vec3 LabelManager::StoredPosition(const glm::vec3& position) const {
  // At a voxel size of 0.25 a position of 0.5 is stored as 2; InjectDB multiplies it back on
  // loading.
  return m_positionsInVoxels ? position : position / VoxelSize();
}

void LabelManager::StoreRecord(const PlacedLabelInfo& label) {
  PlacedLabelInfo stored = label;
  stored.position = StoredPosition(label.position);
  m_db.PutSerialised(
      m_db.ExperimentKey(RecordKey(kLabelScaledFamily, stored.text, stored.position, &stored.scale)),
      stored);
}

// The position is passed separately because a moved label already holds its new position when its
// old record is removed.
void LabelManager::DeleteRecord(const PlacedLabelInfo& label, const glm::vec3& position) {
  m_db.DeleteExperimentKey(
      RecordKey(kLabelScaledFamily, label.text, StoredPosition(position), &label.scale));
}

void LabelManager::Sync() {
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateLabels(m_placedLabels);
  UpdateKeyFrame();
}

void LabelManager::UpdateKeyFrame() {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (!keyFrames) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
  if (keyFrames->GetAreKeyFramesActive() && time != std::pair<int, int>(-1, -1))
    keyFrames->GetKeyFrameTrack(1)->AddKeyFrame(time.first, time.second, false);
}

// Callers must go on with the changed text, as it is the key in m_textures: "a\r\nb" becomes
// "a<n>b". A second pass changes nothing, so stored texts keep their key when loaded again. The
// wrapped form is only measured and drawn. Without a factory the size is still filled in and the
// texture stays empty.
LabelManager::LabelTexture LabelManager::RenderText(std::string& text,
                                                    LabelTextureFactory* factory) {
  std::string marked;
  marked.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      marked += "<n>";
    else if (c != '\r')
      marked += c;
  }
  text = std::move(marked);
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Large");
  const std::string wrapped = engine.GetWordWrappedString(text, 400, style);
  LabelTexture entry;
  entry.size = engine.MeasureString(wrapped, glm::ivec4(255), style);
  if (factory)
    entry.texture = factory->GetLabelTexture(wrapped, glm::vec4(255.0f), glm::vec4(0.01f), style,
                                             entry.size, true);
  return entry;
}

std::vector<LabelManager::StoredLabel> LabelManager::ListFamily(const std::string& family,
                                                                bool scaled) const {
  std::vector<StoredLabel> records;
  int skipped = 0;
  // The raw values, in key order; empty ones are left out.
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey(family)); it.Valid();
       it.Next()) {
    if (it.IsValueEmpty()) continue;
    StoredLabel record{it.GetKey(), {}};
    if (LabelParseRecord(it.ValueSlice().ToString(), scaled, record.label))
      records.push_back(std::move(record));
    else
      ++skipped;
  }
  if (skipped)
    PrintFunc(1, "Labels: %d stored records under \"%s\" are too short; they are skipped.",
              skipped, family.c_str());
  return records;
}

// ---- Loading ------------------------------------------------------------------------------

int LabelManager::AddLabelText(std::string text) {
  if (text.empty()) return -1;
  LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;
  // Rendering comes before the search because it also converts the text; the list holds only
  // converted texts, so "a\nb" would otherwise never match its own entry. For a known text the new
  // texture is dropped.
  LabelTexture entry = RenderText(text, factory);
  const auto known = std::find(m_labelTexts.begin(), m_labelTexts.end(), text);
  if (known != m_labelTexts.end()) return int(known - m_labelTexts.begin());
  m_labelTexts.push_back(text);
  m_textures[text] = std::move(entry);
  if (StorageAllowed()) {
    // The record's time stamp is its identity: one taken in the same second moves on a
    // second at a time, so two texts never share a record.
    std::time_t when = std::time(nullptr);
    std::string existing;
    while (m_db.Get(m_db.ExperimentKey("labels::" + QF::GetUTCTimeStamp(when)), existing)) ++when;
    m_db.WriteExperimentString("labels::" + QF::GetUTCTimeStamp(when), text);
  }
  return int(m_labelTexts.size()) - 1;
}

void LabelManager::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_labelTexts.clear();
  m_textures.clear();
  m_placedLabels.clear();
  LabelTextureFactory* factory = m_core ? m_core->GetLabelTextureFactory() : nullptr;

  // Texts load first: the passes over the placed records below use m_textures to decide which
  // records still have a text.
  std::vector<std::pair<std::string, std::string>> texts;
  try {
    m_db.ListEntries(m_db.ExperimentKey("labels::"), texts);
  } catch (const std::exception& e) {
    // A damaged text record must not stop the project opening.
    PrintFunc(1, "Labels: the label texts cannot be read (%s); the project opens without them.",
              e.what());
    texts.clear();
  }
  for (auto& [key, text] : texts) {
    LabelTexture entry = RenderText(text, factory);
    m_labelTexts.push_back(text);
    m_textures[text] = std::move(entry);
  }

  const std::string prefix = m_db.GetCurrentExperiment() + "::";
  // Listed keys carry the experiment prefix, while DeleteExperimentKey takes keys without it.
  auto relative = [&](const std::string& full) {
    return full.compare(0, prefix.size(), prefix) == 0 ? full.substr(prefix.size()) : full;
  };
  // Older records are converted before the scaled family is listed, so the second loop loads them
  // too. ListFamily returns a finished vector, so writing and deleting here does not disturb the
  // listing. The old record goes in either case, after any scaled copy is written.
  for (const StoredLabel& record : ListFamily(kLabelLegacyFamily, false)) {
    if (m_textures.count(record.label.text)) {
      PlacedLabelInfo scaled = record.label;
      scaled.scale = kLabelLegacyScale;
      // The stored position is already in voxel units.
      m_db.PutSerialised(m_db.ExperimentKey(RecordKey(kLabelScaledFamily, scaled.text,
                                                      scaled.position, &scaled.scale)),
                         scaled);
    }
    m_db.DeleteExperimentKey(relative(record.key));
  }

  const glm::vec3 voxel = VoxelSize();
  for (StoredLabel& record : ListFamily(kLabelScaledFamily, true)) {
    if (!m_textures.count(record.label.text)) {
      m_db.DeleteExperimentKey(relative(record.key));
      continue;
    }
    if (!m_positionsInVoxels) record.label.position *= voxel;
    m_placedLabels.push_back(std::move(record.label));
  }
}

// ---- Edits --------------------------------------------------------------------------------

void LabelManager::PlaceLabel(int index, const glm::vec3& position, float scale) {
  if (index < 0 || size_t(index) >= m_labelTexts.size()) return;
  m_placedLabels.push_back({position, m_labelTexts[size_t(index)], scale});
  if (StorageAllowed()) StoreRecord(m_placedLabels.back());
  Sync();
}

void LabelManager::RemoveLabel(PlacedLabelInfo label) {
  const auto found = std::find_if(m_placedLabels.begin(), m_placedLabels.end(),
                                  [&](const PlacedLabelInfo& l) { return l.position == label.position; });
  if (found == m_placedLabels.end()) return;
  // Uses the found entry, not the argument, because the key needs the text and scale that were
  // stored, and runs before erase makes the iterator invalid.
  if (StorageAllowed()) DeleteRecord(*found, found->position);
  m_placedLabels.erase(found);
  Sync();
}

int LabelManager::IndexOf(const PlacedLabelInfo* label) const {
  // Compares addresses, not contents: a copy from GetPlacedLabels is not found.
  for (size_t i = 0; i < m_placedLabels.size(); ++i)
    if (&m_placedLabels[i] == label) return int(i);
  return -1;
}

void LabelManager::MoveLabel(PlacedLabelInfo& label, const glm::vec3& position) {
  if (IndexOf(&label) < 0) return;
  // The record stays under the old position, so the caller has to remember that position and pass
  // it to StoreMovedLabel when the move ends.
  label.position = position;
  Sync();
}

void LabelManager::StoreMovedLabel(PlacedLabelInfo& label, const glm::vec3& oldPosition) {
  if (IndexOf(&label) < 0 || !StorageAllowed()) return;
  // Deleting first matters when both positions give the same key: the other order would remove the
  // record just written. Text and scale must be unchanged since the old record was stored, or its
  // key is missed.
  DeleteRecord(label, oldPosition);
  StoreRecord(label);
  Sync();
}

void LabelManager::ClearLabels() {
  m_placedLabels.clear();
  if (StorageAllowed()) m_db.DeleteExperimentPrefix(kLabelScaledFamily);
  Sync();
}

LabelManager::PlacedLabelInfo* LabelManager::GetPlacedLabelAt(size_t index) {
  return index < m_placedLabels.size() ? &m_placedLabels[index] : nullptr;
}

LabelManager::PlacedLabelInfo* LabelManager::GetNearestLabel(const glm::vec3& world,
                                                             ITransformation* transformation) {
  if (!transformation) return nullptr;
  PlacedLabelInfo* best = nullptr;
  // Starting at the limit leaves best null when nothing is nearer; at equal distances the earlier
  // label wins.
  float bestDistance = kLabelPickDistance;
  for (PlacedLabelInfo& label : m_placedLabels) {
    const float d = glm::distance(transformation->ModelToWorld(label.position), world);
    if (d < bestDistance) {
      bestDistance = d;
      best = &label;
    }
  }
  return best;
}

int LabelManager::GetNextLabelIndex(int index) const {
  const int n = int(m_labelTexts.size());
  if (n == 0) return 0;
  // Wraps round both ends, also for indices outside the list: with 3 texts, 2 gives 0 and -5 gives
  // 2. The second modulo is needed because % keeps the sign of a negative operand, and int64_t
  // keeps the largest int from overflowing.
  return int(((int64_t(index) + 1) % n + n) % n);
}

int LabelManager::GetPreviousLabelIndex(int index) const {
  const int n = int(m_labelTexts.size());
  if (n == 0) return 0;
  // With 3 texts, index 0 gives (0 + 3 - 1) % 3 = 2, the last one.
  return int(((int64_t(index) + n - 1) % n + n) % n);
}

LabelManager::LabelTexture LabelManager::GetLabelTextureAt(int index) {
  if (m_textures.empty() || index < 0 || size_t(index) >= m_labelTexts.size()) return {};
  return m_textures[m_labelTexts[size_t(index)]];
}

// ---- Per frame ----------------------------------------------------------------------------

void LabelManager::TakeSharedLabels() {
  const StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world || !world->GetChanged()) return;
  std::vector<PlacedLabelInfo> shared;
  // The section comes from peers: each text's length is checked against the bytes left, and
  // a list that does not fit leaves ours as it is.
  try {
    world->ReadSection(kLabelsSection, shared);
  } catch (const std::exception& e) {
    if (!m_warnedShared)
      PrintFunc(1, "Shared labels (%zu bytes) cannot be read (%s); the labels are kept.",
                world->GetSectionBytes(kLabelsSection).size(), e.what());
    m_warnedShared = true;
    return;
  }
  m_warnedShared = false;
  // Neither stored nor passed to Sync, which would hand the received list back to the client.
  // Pointers to earlier labels are invalid after this.
  m_placedLabels = std::move(shared);
}

void LabelManager::Update(BaseProject* project, GeometryRenderer* renderer,
                          LabelTextureFactory* factory) {
  // Runs before the showLabels test so that hidden labels still follow the peers.
  TakeSharedLabels();
  if (!ConfigManager::GetBoolVariable("showLabels")) return;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  for (PlacedLabelInfo& label : m_placedLabels) {
    auto entry = m_textures.find(label.text);
    // A peer's label can carry a text this project lacks. It joins the texts in memory only: no
    // "labels::" record is written here.
    if (entry == m_textures.end()) {
      LabelTexture rendered = RenderText(label.text, factory);
      m_labelTexts.push_back(label.text);
      entry = m_textures.insert_or_assign(label.text, std::move(rendered)).first;
    }
    if (!renderer || !transformation) continue;
    const float fit = transformation->GetFitScale();
    // Labels grow with the project relative to its fitted size: scale 3, fit 1.5 and a label scale
    // of 0.0005 give 0.001. A fit of 0 gives size 0 instead of a division by zero.
    const float size = (fit != 0.0f ? transformation->GetScale() / fit : 0.0f) * label.scale;
    const glm::ivec2 pixels = entry->second.size;
    renderer->SetBillboardTexture(entry->second.texture,
                                  glm::ivec4(pixels.x, pixels.y, pixels.x / 2, pixels.y / 2));
    renderer->AddVertex(label.position, size, 255, 255, 255, 255);
    renderer->EndBillboards();
  }
}
