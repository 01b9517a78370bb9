/*
 * Keeps numbered series of points, one position per frame with a colour and a grab handle, and
 * moves them between memory, the project database, a shared session and CSV files. Edits find
 * their series by its handle, change it, update the database unless storing is suspended, and
 * share the result through UpdateWorldState. Update first adopts series shared by others, then
 * takes the positions of grabbed handles, then draws. Records hold voxel positions, and
 * StoredScale converts them on the way in and out. IngestCSV changes only the database, so
 * imported series appear after the next InjectDB.
 */
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <type_traits>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/numbertext.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/dbaccessor.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/sha256.h"
#include "statesync/worldstate.h"

namespace {

using Series = OnionTrackingManager::OnionPointSeries;
using Frame = ProjectIO::CoordinateFrame;

constexpr const char* kOnionRecordPrefix = "multiTracking::";
constexpr const char* kOnionLegacyPrefix = "onion_series::";
constexpr const char* kOnionGroup = "Default";
// Import files are read whole; an onion file of more than this is not one.
constexpr uint64_t kOnionMaxFileBytes = uint64_t(1) << 30;

struct OnionColour {
  const char* name;
  glm::ivec3 rgb;
};
// The index is the colour id. Eraser and Unknown are both black, so the lookups by value and by id
// stop before 7 and treat them as no colour.
constexpr OnionColour kOnionColours[9] = {
    {"Red", {240, 0, 15}},     {"Orange", {255, 127, 0}}, {"Yellow", {255, 240, 15}},
    {"Green", {0, 240, 15}},   {"Cyan", {0, 255, 255}},   {"Blue", {0, 0, 255}},
    {"Violet", {139, 0, 139}}, {"Eraser", {0, 0, 0}},     {"Unknown", {0, 0, 0}}};

// Divides each position by the divisor to get voxels: a physical 6 with a voxel size of 2 is
// stored as 3. Positions already in voxels are passed with a divisor of 1. The grab handle is left
// out of the copy.
std::string OnionEncodeSeries(const Series& series, const glm::vec3& divisor) {
  Series copy;
  copy.m_color = series.m_color;
  for (const auto& [frame, p] : series.m_framePositions) copy.m_framePositions[frame] = p / divisor;
  QF::FileHandle record = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::WriteOnionPointSeries(record, copy);
  return std::string(reinterpret_cast<const char*>(record.GetPointerConst()), record.GetSize());
}

// The series number at the end of a record key ("...::multiTracking::12"); false when the
// last ':'-separated part is not a whole decimal number.
bool OnionKeyNumber(const std::string& key, int& number) {
  const size_t colon = key.rfind(':');
  const char* first = key.data() + (colon == std::string::npos ? 0 : colon + 1);
  const char* last = key.data() + key.size();
  // Parsing stops at the first character that does not fit, so "12a" yields 12 but ends before
  // last and is refused.
  const auto [end, error] = std::from_chars(first, last, number);
  return first != last && error == std::errc() && end == last;
}

bool OnionReadWhole(const std::string& path, std::string& text) {
  QF::FileHandle file;
  try {
    // An exception leaves the handle invalid, so a throwing open and a failed one end in the same
    // test below.
    file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  } catch (const std::exception&) {
  }
  if (!file.Valid() || file.GetSize() > kOnionMaxFileBytes) return false;
  const uint64_t size = file.GetSize();
  text.resize(size_t(size));
  file.Seek(0);
  uint64_t read = 0;
  // An empty file counts as read, while a short read fails. IngestCSV refuses the empty one later
  // because it holds no point.
  return size == 0 || (file.Read(text.data(), size, &read) && read == size);
}

// Line 0: the file as a whole.
bool OnionImportFailed(const std::string& path, int line, const std::string& reason) {
  if (line > 0)
    PrintFunc(2, "Onion series import failed: %s, line %d: %s", path.c_str(), line, reason.c_str());
  else
    PrintFunc(2, "Onion series import failed: %s: %s", path.c_str(), reason.c_str());
  return false;
}

// Whole-field conversions in the C locale; surrounding blanks and a leading '+' are
// accepted as the standard conversions accept them.
template <typename T>
bool OnionParseWhole(std::string_view field, T& value) {
  const char* blanks = " \t\v\f";
  const size_t first = field.find_first_not_of(blanks);
  if (first == std::string_view::npos) return false;
  field = field.substr(first, field.find_last_not_of(blanks) - first + 1);
  // from_chars takes no leading plus, so it is dropped here. In "+-5" it stays, and the conversion
  // fails as it should for such a field.
  if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be used up: "3.5" read as an integer stops at the point and is refused.
  if (error != std::errc() || end != field.data() + field.size()) return false;
  // A position is a finite number: "nan" and "inf" are none.
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
  return true;
}

}  // namespace

// ---- Palette ---------------------------------------------------------------------------------

int GetOnionColorByName(const std::string& name) {
  // The match is exact, with no trimming and no change of case, and any other name becomes 8,
  // "Unknown".
  for (int id = 0; id < 9; ++id)
    if (name == kOnionColours[id].name) return id;
  return 8;
}

// Black and every colour outside the palette give 8. DumpCSV therefore writes them as "Unknown",
// which IngestCSV reads back as black.
int GetOnionColorByValue(const glm::ivec3& color) {
  for (int id = 0; id < 7; ++id)
    if (color == kOnionColours[id].rgb) return id;
  return 8;
}

std::string GetOnionColorName(int id) {
  return id >= 0 && id < 9 ? kOnionColours[id].name : "";
}

glm::ivec3 GetOnionColorValue(int id) {
  return id >= 0 && id < 7 ? kOnionColours[id].rgb : glm::ivec3(0);
}

float GetOnionPointRadius() {
  return 0.003f;
}

// Takes the latest point at or before the frame, or the first point when all lie later. With
// points at frames 3 and 7, frames 1 and 5 show the one of 3, and frames 7 and 9 the one of 7. A
// series without points gives the origin.
glm::vec3 OnionDisplayPosition(const Series& series, int frame) {
  const auto& points = series.m_framePositions;
  if (points.empty()) return glm::vec3(0.0f);
  const auto next = points.upper_bound(frame);
  if (next == points.begin()) return next->second;
  return std::prev(next)->second;
}

// ---- Series ----------------------------------------------------------------------------------

OnionTrackingManager::OnionPointSeries::OnionPointSeries(int frame, const glm::vec3& position,
                                                         const glm::ivec3& color,
                                                         InteractivePointPtr handle)
    : m_color(color), m_isGrabHandleDirty(false) {
  m_framePositions[frame] = position;
  if (handle) handle->SetRadius(0.0f);
  m_grabHandle = std::move(handle);
}

// Starts with an accessor and a scene of its own, so the methods can use both without null tests
// before InjectDB has run.
OnionTrackingManager::OnionTrackingManager()
    : m_dbAccessor(std::make_shared<ProjectIO::DBAccessor>()),
      m_objectScene(std::make_shared<ObjectScene>()) {}

OnionTrackingManager::~OnionTrackingManager() = default;

// Without a stored voxel size the factor is 1, and physical and voxel positions are the same.
glm::vec3 OnionTrackingManager::VoxelSize() const {
  return m_dbAccessor->ReadVec3("voxelSize", glm::vec3(1.0f));
}

// The factor from a record's voxels to the units held in memory: loading multiplies by it and
// SaveSeries divides by it. m_positionsInVoxels must not change while series are loaded, or they
// would be stored in the wrong unit.
glm::vec3 OnionTrackingManager::StoredScale() const {
  return m_positionsInVoxels ? glm::vec3(1.0f) : VoxelSize();
}

// With a voxel size of (0.5, 0.5, 2), the voxel position (10, 4, 3) becomes (5, 2, 6).
glm::vec3 OnionTrackingManager::PhysicalPosition(const glm::vec3& position) const {
  return m_positionsInVoxels ? position * VoxelSize() : position;
}

// SaveSeries and DeleteSeries ask this before touching the database. The edit itself still happens
// in memory and is still shared, so in demo mode or an active session only the stored records stay
// as they were.
bool OnionTrackingManager::IsStoringSuspended() const {
  if (ConfigManager::GetBoolVariable("demoMode")) return true;
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  return client && client->IsActiveState();
}

void OnionTrackingManager::SaveSeries(int number, const Series& series) {
  if (IsStoringSuspended()) return;
  m_dbAccessor->Put(m_dbAccessor->ExperimentKey(kOnionRecordPrefix + std::to_string(number)),
                    OnionEncodeSeries(series, StoredScale()));
}

InteractivePointPtr OnionTrackingManager::NewHandle(const glm::vec3& position) {
  auto handle = std::make_shared<InteractivePointObject>();
  handle->SetRotationMatrix(position, glm::mat4(1.0f));
  handle->SetRadius(0.0f);
  m_objectScene->Add(handle, kOnionGroup);
  return handle;
}

// A null handle is turned away first, because it would match a series that has no handle. The
// iterator is good only until its series is erased.
OnionTrackingManager::MultiTrackingPoints::iterator OnionTrackingManager::FindByHandle(
    const InteractiveObjectPtr& handle) {
  if (!handle) return m_series.end();
  for (auto it = m_series.begin(); it != m_series.end(); ++it)
    if (it->second.m_grabHandle == handle) return it;
  return m_series.end();
}

void OnionTrackingManager::SetIsDragging(bool dragging, bool primaryHand) {
  (primaryHand ? m_isDragging.first : m_isDragging.second) = dragging;
}

void OnionTrackingManager::CreatePointSeries(int frame, const glm::vec3& position,
                                             const glm::ivec3& color) {
  Series series(frame, position, color, NewHandle(position));
  // One more than the highest number, so gaps are not filled: 1, 2 and 5 are followed by 6. Once 5
  // is deleted, the next number is 3.
  const int number = m_series.empty() ? 1 : m_series.rbegin()->first + 1;
  // Saved before the move below, which empties the local series.
  SaveSeries(number, series);
  m_series.emplace(number, std::move(series));
  UpdateWorldState();
}

void OnionTrackingManager::ChangeSeriesColor(const glm::ivec3& color,
                                             const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  if (it == m_series.end()) return;
  it->second.m_color = color;
  SaveSeries(it->first, it->second);
  UpdateWorldState();
}

void OnionTrackingManager::RemovePointFromSeries(int frame, const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  // A frame without a point changes nothing, so nothing is stored or shared.
  if (it == m_series.end() || it->second.m_framePositions.erase(frame) == 0) return;
  // A series that loses its last point is deleted, not stored empty. DeleteSeries shares the
  // change itself, hence the early return.
  if (it->second.m_framePositions.empty()) {
    DeleteSeries(handle);
    return;
  }
  SaveSeries(it->first, it->second);
  UpdateWorldState();
}

void OnionTrackingManager::DeleteSeries(const InteractiveObjectPtr& handle) {
  const auto it = FindByHandle(handle);
  if (it == m_series.end()) return;
  if (!IsStoringSuspended())
    m_dbAccessor->DeleteExperimentKey(kOnionRecordPrefix + std::to_string(it->first));
  // Others may still hold the handle, so it is disabled before its series goes. It cannot be null
  // here, since FindByHandle only matches a real handle.
  it->second.m_grabHandle->m_enabled = false;
  // The handle argument may be a reference to this series' own member, so it must not be used
  // after this line.
  m_series.erase(it);
  UpdateWorldState();
}

// ---- Records ---------------------------------------------------------------------------------

void OnionTrackingManager::InjectDB(const ProjectIO::DBAccessor& db) {
  m_dbAccessor = std::make_shared<ProjectIO::DBAccessor>(db);
  m_series.clear();
  // Read only now, because the voxel size must come from the accessor just taken over.
  const glm::vec3 voxelSize = VoxelSize();
  std::vector<std::pair<std::string, Series>> records;

  // Older records hold physical positions; they move to the current family at once.
  const std::string legacyPrefix = m_dbAccessor->ExperimentKey(kOnionLegacyPrefix);
  try {
    m_dbAccessor->ReadOnionSeriesRecords(legacyPrefix.c_str(), records);
  } catch (const std::exception& e) {
    PrintFunc(2, "Onion series: an older series record is damaged (%s).", e.what());
  }
  if (!records.empty()) {
    // The removal of the old keys and their replacements go into one batch, so that neither is
    // written without the other.
    ProjectIO::DBWriteBatch batch;
    m_dbAccessor->DeleteExperimentPrefix(kOnionLegacyPrefix, batch);
    for (const auto& [key, series] : records) {
      const size_t colon = key.rfind(':');
      // The series keeps its number: the part after the last colon moves behind the new prefix.
      // Dividing by the voxel size turns the physical positions into voxels.
      batch.Put(m_dbAccessor->ExperimentKey(kOnionRecordPrefix + key.substr(colon + 1)),
                OnionEncodeSeries(series, voxelSize));
    }
    if (!m_dbAccessor->Write(batch))
      PrintFunc(2, "Onion series: the older series records could not be converted.");
  }

  // Read after the conversion above, so series converted just now load together with the others.
  const std::string prefix = m_dbAccessor->ExperimentKey(kOnionRecordPrefix);
  const glm::vec3 storedScale = StoredScale();
  try {
    m_dbAccessor->ReadOnionSeriesRecords(prefix.c_str(), records);
  } catch (const std::exception& e) {
    PrintFunc(2, "Onion series: a series record is damaged (%s); the series before it load.",
              e.what());
  }
  for (auto& [key, series] : records) {
    int number = 0;
    if (!OnionKeyNumber(key, number)) {
      PrintFunc(1, "Onion series: the record %s has no series number and is skipped.", key.c_str());
      continue;
    }
    // Keeps empty series out of m_series, as the drawing needs at least one point.
    if (series.m_framePositions.empty()) continue;
    for (auto& [frame, p] : series.m_framePositions) p *= storedScale;
    // The current frame is not known here, so the handle waits at the origin and the dirty flag
    // makes the next Update place it.
    auto handle = NewHandle(glm::vec3(0.0f));
    series.m_grabHandle = handle;
    series.m_isGrabHandleDirty = true;
    // Two keys with the same number, such as "1" and "01", end in one series, and the one read
    // last wins.
    m_series[number] = std::move(series);
  }
}

// ---- Sharing ---------------------------------------------------------------------------------

std::string OnionTrackingManager::EncodeSeriesBlob(const MultiTrackingPoints& series) {
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::WriteOnionSeriesMap(blob, series);
  return std::string(reinterpret_cast<const char*>(blob.GetPointerConst()), blob.GetSize());
}

// The encoded form serves only for the hash; the client gets the series themselves as well. A
// receiver compares the hash in AdoptSharedSeries and decodes the series only when it is new.
void OnionTrackingManager::UpdateWorldState() {
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  if (!client) return;
  const std::string blob = EncodeSeriesBlob(m_series);
  client->UpdateMultiTrackingHash(sha256(blob.data(), blob.size()));
  client->UpdateMultiTrackingSeries(m_series);
}

void OnionTrackingManager::AdoptSharedSeries(int frame) {
  StateSync::WorldState* state = m_core ? m_core->GetWorldState() : nullptr;
  // Adoption replaces every handle, so it waits until neither hand is dragging; otherwise the hand
  // would hold a handle that belongs to no series.
  if (!state || !state->GetChanged() || m_isDragging.first || m_isDragging.second) return;
  std::array<char, 65> text{};
  try {
    text = state->GetField<std::array<char, 65>>(StateSync::RecordOffset::MultiTrackingHash);
  } catch (const std::exception&) {
    return;
  }
  // The bytes come from the shared record and may lack a terminator, without which the string
  // constructor would read past the array.
  text.back() = '\0';
  const std::string hash(text.data());
  // A hash already adopted needs no work. One whose series could not be decoded is remembered too,
  // so the same data is not tried and reported again each time the state changes.
  if (hash == m_multiTrackingHash || hash == m_rejectedHash) return;

  // A peer's blob is decoded apart: a damaged one must not cost the series held now.
  MultiTrackingPoints shared;
  try {
    state->ReadOnionSeriesSection(25, shared);
  } catch (const std::exception& e) {
    PrintFunc(1, "Onion series: the shared series could not be read (%s); the current ones stay.",
              e.what());
    m_rejectedHash = hash;
    return;
  }
  // From here on the shared series have been decoded, so the old ones can go. Their handles leave
  // the scene one by one, before the map that leads to them is cleared.
  for (auto& [number, series] : m_series)
    if (series.m_grabHandle) m_objectScene->Remove(series.m_grabHandle, kOnionGroup);
  m_series.clear();
  for (auto& [number, series] : shared) {
    if (series.m_framePositions.empty()) continue;
    series.m_grabHandle = NewHandle(OnionDisplayPosition(series, frame));
    // The handle was just made at the position for this frame, so Update has nothing to correct.
    series.m_isGrabHandleDirty = false;
    m_series.emplace(number, std::move(series));
  }
  // Set only after the series are in place, so a failed read never counts as adopted.
  m_multiTrackingHash = hash;
  m_rejectedHash.clear();
}

// ---- Drawing ---------------------------------------------------------------------------------

void OnionTrackingManager::Update(BaseProject* project, GeometryRenderer* renderer,
                                  LabelTextureFactory* labels) {
  const float m = ConfigManager::GetFloatVariable("radiusMultiplier");
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  if (!voxels || !renderer) return;
  if (!m_showPoints) {
    // Points that are not drawn must not be grabbed either. They are enabled again one by one in
    // the loop below.
    for (auto& [number, series] : m_series)
      if (series.m_grabHandle) series.m_grabHandle->m_enabled = false;
    return;
  }
  const int f = voxels->GetCurrentFrameId();
  // Must run before the loop, since it may replace every series and handle in m_series.
  AdoptSharedSeries(f);
  m_objectScene->RemoveUnreferenced();

  glm::vec3 above(0.0f);
  // Number labels are shifted by this much along the third column of the inverse transform;
  // without a transformation they sit on the point itself.
  if (ITransformation* transformation = project->GetTransformation())
    above = glm::vec3(transformation->GetInverseCorrectedTransform()[2]) * 0.015f;
  const bool numbers = ConfigManager::GetBoolVariable("showOnionSeriesNumbers");
  const float radius = GetOnionPointRadius();

  for (auto& [number, series] : m_series) {
    if (series.m_framePositions.empty() || !series.m_grabHandle) continue;
    InteractiveObject& handle = *series.m_grabHandle;
    auto& points = series.m_framePositions;
    // Comes before the grab test below, or a handle fresh from InjectDB could write its waiting
    // place at the origin into the series.
    if (series.m_isGrabHandleDirty) {
      const auto at = points.lower_bound(f);
      handle.SetRotationMatrix(at != points.end() ? at->second : OnionDisplayPosition(series, f),
                               glm::mat4(1.0f));
      series.m_isGrabHandleDirty = false;
    }
    if (handle.m_grabbed) {
      // Dragging moves this frame's point, or adds one if the frame had none. This happens before
      // the shown position is worked out, so the drawing follows the hand within the same frame.
      points[f] = handle.GetPosition();
      SaveSeries(number, series);
    }
    // The first point at or after the frame; the one before it is the latest strictly earlier
    // point, where the line starts. At frame 7, with points at 3 and 7, the line runs from 3 to 7.
    const auto before = points.lower_bound(f);
    const bool hasPrevious = before != points.begin();
    const glm::vec3 shown = OnionDisplayPosition(series, f);
    handle.m_enabled = true;
    // Moved only when the frame changes. For a grabbed handle the shown position is the one just
    // taken from it, so it does not jump.
    if (f != m_lastFrame) handle.SetRotationMatrix(shown, glm::mat4(1.0f));

    const glm::ivec3 c = series.m_color;
    if (hasPrevious) {
      renderer->AddVertex(std::prev(before)->second, m * 0.0006f, c.r, c.g, c.b, 0);
      renderer->AddVertex(shown, m * 0.0006f, c.r, c.g, c.b, 40);
      renderer->EndLines();
    }
    if (series.m_grabHandle == m_highlightedPoint)
      renderer->AddVertex(shown, m * radius * 1.15f, 255, 60, 0, 255);
    // Full colour means the series has a point in this very frame. A position carried over from
    // another frame is drawn at a fifth: (240, 0, 15) becomes (48, 0, 3).
    if (points.count(f))
      renderer->AddVertex(shown, m * radius, c.r, c.g, c.b, 255);
    else
      renderer->AddVertex(shown, m * radius, c.r / 5, c.g / 5, c.b / 5, 255);
    renderer->EndPoints();

    if (numbers && labels) {
      // Labels are cached by number, and a number's text never changes, so an entry stays usable
      // when a number is given out again. After a failure the entry is still null, so the next
      // frame tries once more.
      auto& texture = m_labelTextures[number];
      if (!texture) {
        try {
          const int style = TextEngine::GetInstance().GetFontStyleIndex("Large");
          texture =
              labels->GetLabelTexture(std::to_string(number), glm::vec4(255.0f),
                                      glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, glm::ivec2(50, 35));
        } catch (const std::exception& e) {
          PrintFunc(1, "Onion series: no label for series %d (%s).", number, e.what());
        }
      }
      if (texture) {
        renderer->SetBillboardTexture(texture, glm::ivec4(50, 35, 25, 17));
        renderer->AddVertex(shown + above, 0.00025f, 0, 0, 0, 255);
        renderer->EndBillboards();
      }
    }
  }
  renderer->EndPoints();
  // Set after the loop, so that every series compares with the previous frame and not only the
  // first one.
  m_lastFrame = f;

  if (!ConfigManager::GetBoolVariable("showOnionTrails")) return;
  for (const auto& [number, series] : m_series) {
    const auto& points = series.m_framePositions;
    const auto end = points.lower_bound(f);
    // A trail joins the points before the current frame, and a single one gives no segment.
    if (std::distance(points.begin(), end) < 2) continue;
    const glm::ivec3 c = series.m_color;
    // Runs from the newest earlier point back to the oldest: at frame 7, points 3, 5 and 7 give 5,
    // then 3.
    for (auto it = std::make_reverse_iterator(end); it != points.rend(); ++it)
      renderer->AddVertex(it->second, 0.00025f, c.r, c.g, c.b, 100);
    renderer->EndLines();
  }
}

// ---- Files -----------------------------------------------------------------------------------

bool OnionTrackingManager::DumpCSV(const boost::filesystem::path& path,
                                   const ProjectIO::CoordinateFrame& frame) const {
  // IngestCSV recognises this heading by its first word and skips it.
  std::string text = "SERIES,COLOR,FRAME,X,Y,Z\n";
  for (const auto& [number, series] : m_series) {
    const std::string colour = GetOnionColorName(GetOnionColorByValue(series.m_color));
    for (const auto& [index, position] : series.m_framePositions) {
      // The frame is told that it gets physical units, so positions held in voxels are scaled
      // first.
      const glm::vec3 p =
          frame.ToCustomFrame(PhysicalPosition(position), Frame::Center, Frame::PhysicalUnits);
      NumberText::AppendInt(text, number);
      text += ',';
      text += colour;
      text += ',';
      NumberText::AppendInt(text, index);
      for (int a = 0; a < 3; ++a) {
        text += ',';
        NumberText::AppendFixed(text, double(p[a]), 6);
      }
      text += '\n';
    }
  }
  // The whole text is built before the file is touched.
  if (!Platform::ReplaceFileContent(path.string(), text,
                                    Platform::ReplacementMode(path.string()))) {
    PrintFunc(2, "Onion series file %s cannot be written.", path.string().c_str());
    return false;
  }
  return true;
}

// All or nothing: the lines are gathered apart, and the first bad one ends the import before
// anything is written, leaving the stored series as they were.
bool OnionTrackingManager::IngestCSV(const boost::filesystem::path& path,
                                     const ProjectIO::CoordinateFrame& frame) {
  const std::string name = path.string();
  std::string text;
  if (!OnionReadWhole(name, text)) return OnionImportFailed(name, 0, "the file cannot be read");

  MultiTrackingPoints collected;
  int number = 0;
  size_t start = 0;
  while (start <= text.size()) {
    ++number;
    // Either character ends a piece, so a CR LF pair yields an extra empty piece, which the test
    // for blanks below skips.
    size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view piece(text.data() + start, stop - start);
    start = stop + 1;
    if (piece.rfind("SERIES", 0) == 0 ||
        piece.find_first_not_of(" \t\v\f") == std::string_view::npos)
      continue;
    std::string_view fields[6];
    size_t count = 0, at = 0;
    for (;;) {
      const size_t comma = piece.find(',', at);
      if (count < 6)
        fields[count] = piece.substr(at, comma == piece.npos ? piece.npos : comma - at);
      // Counts on past six without storing, so a line with too many fields is refused instead of
      // cut short. A trailing comma counts as an empty field.
      ++count;
      if (comma == piece.npos) break;
      at = comma + 1;
    }
    if (count != 6) {
      return OnionImportFailed(name, number,
                               "Invalid number of fields in line " + std::to_string(number) +
                                   " of imported onion tracking CSV.");
    }
    int series = 0, index = 0;
    glm::vec3 p;
    if (!OnionParseWhole(fields[0], series))
      return OnionImportFailed(name, number, "the series is not a whole number");
    if (!OnionParseWhole(fields[2], index))
      return OnionImportFailed(name, number, "the frame is not a whole number");
    for (int a = 0; a < 3; ++a)
      if (!OnionParseWhole(fields[3 + a], p[a]))
        return OnionImportFailed(name, number, "a coordinate is not a finite number");
    // The colour comes from the first line of each series, and later lines only add points. The
    // lines of a series need not stand together.
    auto [it, created] = collected.try_emplace(series);
    if (created)
      it->second.m_color = GetOnionColorValue(GetOnionColorByName(std::string(fields[1])));
    // The position is converted to voxels here. A frame named twice for one series keeps the later
    // line.
    it->second.m_framePositions[index] = frame.FromCustomFrame(p, Frame::Center, Frame::Voxels);
  }

  // A file without a point would replace every stored series by none.
  if (collected.empty()) return OnionImportFailed(name, 0, "it holds no onion series point");
  // Deleting the old records and adding the new ones share one batch, so the old series are not
  // removed unless the new ones are written with them.
  ProjectIO::DBWriteBatch batch;
  if (!m_dbAccessor->DeleteExperimentPrefix(kOnionRecordPrefix, batch))
    return OnionImportFailed(name, 0, "the project database is not open");
  // The positions are voxels already, so the divisor is 1 whatever units are held in memory.
  for (const auto& [series, points] : collected)
    batch.Put(m_dbAccessor->ExperimentKey(kOnionRecordPrefix + std::to_string(series)),
              OnionEncodeSeries(points, glm::vec3(1.0f)));
  if (!m_dbAccessor->Write(batch))
    return OnionImportFailed(name, 0, "the imported series could not be stored");
  return true;
}
