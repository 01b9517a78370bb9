/*
 * Turns up to four data columns into points in a cube, lets a hand hover and select them, and
 * draws the result. Update drives it once a frame: it rebuilds after a data change, exchanges the
 * cube's transform and the mapping with the shared record, then draws. Rebuild merges the columns
 * by row key through ApplyColumn and gives each point a pick object whose callbacks lead to the
 * handlers here. The handlers copy points into the hover and selection slots that the drawing
 * reads, so code replacing the point list must first reset those slots and detach the callbacks.
 */
#include "foundation/multivariatedata/mvdvisualization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <unordered_map>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "multiplayer/multiplayerclient.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "statesync/worldstate.h"

namespace MVD {

namespace {

// Counts plots across the whole process, so that emptying one plot's object group does not touch
// another plot's objects. The first plot gets "MVD1".
std::atomic<int> g_plotNumber{0};

// Slots beyond the last column stay unmapped: two columns give (0, 1, -1, -1).
glm::ivec4 DefaultAxes(size_t columns) {
  glm::ivec4 axes(-1);
  for (int k = 0; k < 4; ++k)
    if (size_t(k) < columns) axes[k] = k;
  return axes;
}

// Types other than Float print without decimals. The largest float takes 39 digits, a sign and
// three decimals, so 64 bytes hold every finite value.
std::string FormatNumber(float value, int type) {
  char text[64];
  std::snprintf(text, sizeof text, type == Float ? "%.3f" : "%.0f", double(value));
  return text;
}

// The plot's colour ramp: red at the minimum, blue in the middle, green at the maximum.
glm::ivec4 RampColour(float d) {
  // Only the lower end needs a clamp while d stays in 0..255, as no channel then exceeds 255. For
  // d = 63.75 red and blue are both 127 and green, at -127.5, becomes 0.
  auto channel = [](float v) { return int(std::max(v, 0.0f)); };
  return glm::ivec4(channel(255.0f - 2.0f * std::abs(d)),
                    channel(255.0f - 2.0f * std::abs(d - 255.0f)),
                    channel(255.0f - 2.0f * std::abs(d - 127.5f)), 255);
}

}  // namespace

Visualization::Visualization(Core* core, const DataSet& dataSet)
    : m_dataSet(dataSet),
      m_cuboid(std::make_shared<InteractiveCuboidDualTransformation>()),
      m_core(core),
      m_axisIndex(DefaultAxes(dataSet.GetColumns().size())),
      m_group("MVD" + std::to_string(++g_plotNumber)) {
  m_cuboid->SetExtents(glm::vec3(1.0f));
  // The callback holds a bare this, and GetCuboid shares the cube with others that may keep it
  // longer than the plot, so the destructor has to take the callback off again.
  m_cuboid->SetHoverExitCallback([this](bool hand) { OnCuboidHoverEnd(hand); });
}

Visualization::~Visualization() {
  m_cuboid->SetHoverExitCallback(nullptr);
  ReleaseObjects();
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr) scene->RemoveAll(m_group);
}

// Only detaches the callbacks. Clearing m_points and emptying the scene group stay with the
// callers.
void Visualization::ReleaseObjects() {
  // An object a controller still holds must not call back into points that are gone.
  for (VisualizationPoint& point : m_points)
    if (point.m_object) {
      point.m_object->SetHoverEnterCallback(nullptr);
      point.m_object->SetHoverExitCallback(nullptr);
      point.m_object->SetGrabEndCallback(nullptr);
      point.m_object->SetGrabLostCallback(nullptr);
    }
}

void Visualization::SetDataSet(const DataSet& dataSet) {
  // A caller may pass back the set it got from GetDataSet; then only the mapping is reset.
  if (&dataSet != &m_dataSet) m_dataSet = dataSet;
  m_axisIndex = DefaultAxes(m_dataSet.GetColumns().size());
}

// Checks each slot on its own. With three columns the defaults are (0, 1, 2, -1), so (2, 5, -1, 3)
// becomes (2, 1, -1, -1): 5 and 3 name no column, while the explicit -1 is kept.
glm::ivec4 Visualization::ValidatedAxes(const glm::ivec4& axes) const {
  const int columns = int(m_dataSet.GetColumns().size());
  const glm::ivec4 defaults = DefaultAxes(size_t(columns));
  glm::ivec4 result;
  for (int k = 0; k < 4; ++k)
    result[k] = axes[k] == -1 || (axes[k] >= 0 && axes[k] < columns) ? axes[k] : defaults[k];
  return result;
}

void Visualization::SetAxisIndex(int column, int slot) {
  if (slot < 0 || slot > 3) return;
  if (column != -1 && (column < 0 || size_t(column) >= m_dataSet.GetColumns().size())) return;
  m_axisIndex[slot] = column;
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateMVDAxisIndex(m_axisIndex);
  // The plot's own mapping counts as adopted, so when the shared record carries it back, Update
  // sees nothing new and does not rebuild.
  m_adoptedRecord = m_axisIndex;
}

void Visualization::LoadAxisIndex(const ProjectIO::DBAccessor& db) {
  const glm::ivec4 stored = ReadIVec4(db, db.ExperimentKey("mvdAxisIndex"), glm::ivec4(0));
  if (stored == glm::ivec4(0)) return;
  m_axisIndex = ValidatedAxes(stored);
}

void Visualization::SetVisible(bool visible) {
  // Update returns at once for a hidden plot, so a data change made meanwhile stays flagged and is
  // built when the plot is shown again.
  m_isVisible = visible;
  m_cuboid->m_enabled = visible;
}

// Neither the selected nor the hovered callback runs here, so listeners are not told that their
// point is gone.
void Visualization::ClearInteraction() {
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr) scene->RemoveAll(m_group);
  m_hovered[0] = m_hovered[1] = VisualizationPoint();
  m_selected = VisualizationPoint();
  m_previousSelected = VisualizationPoint();
}

void Visualization::ClearData() {
  ClearInteraction();
  ReleaseObjects();
  m_points.clear();
  for (const auto& column : m_dataSet.GetColumns()) column->Clear();
}

// Writes one column into the points: slots 0 to 2 set a coordinate, slot 3 the colour. A row this
// column lacks keeps what it had, which is coordinate 0 or the starting colour. With a range of 10
// to 30, the value 15 gives t = 0.25, and on slot 3 the ramp at 63.75.
void Visualization::ApplyColumn(Column& column, int slot) {
  const int type = column.GetType();
  const float min = column.GetMin(), max = column.GetMax();
  std::unordered_map<std::string, size_t> byKey;
  byKey.reserve(m_points.size());
  // Finds the points that earlier slots already made. It stores indices because the vector may
  // move its elements while rows are added.
  for (size_t i = 0; i < m_points.size(); ++i) byKey.emplace(m_points[i].m_key, i);

  auto apply = [&](const std::string& key, float v, bool refused) {
    // For a new key the stored index is the one push_back is about to fill; for a known key
    // emplace changes nothing and returns the existing entry.
    auto [entry, added] = byKey.emplace(key, m_points.size());
    if (added) {
      VisualizationPoint point;
      // Stays on the point when no column is mapped to colour or the colour column lacks this row.
      point.m_color = glm::ivec4(255, 30, 10, 255);
      point.m_key = key;
      point.m_isValid = true;
      m_points.push_back(std::move(point));
    }
    // Taken only after the push_back above, which may reallocate the vector.
    VisualizationPoint& point = m_points[entry->second];
    // A refused value sits at the axis' start and colours as the minimum.
    const float t = max == min || refused ? 0.0f : (v - min) / (max - min);
    // A column with a single value has no range to divide by, so its points sit at 0 on the axis
    // and are red, like the ramp's minimum.
    if (slot < 3)
      point.m_position[slot] = t;
    else
      point.m_color = max == min ? glm::ivec4(255, 0, 0, 255) : RampColour(t * 255.0f);
  };
  if (type == Float) {
    for (const auto& [key, v] : static_cast<FloatColumn&>(column).m_values)
      apply(key, v, v == std::numeric_limits<float>::lowest());
  } else if (type == Int) {
    // The marker is tested as an integer, before the conversion to float: -2147483647 would round
    // to the marker's value and be taken for a refused one.
    for (const auto& [key, v] : static_cast<IntColumn&>(column).m_values)
      apply(key, float(v), v == std::numeric_limits<int32_t>::min());
  } else {
    // A text's value is its place in the iteration order of the categories. DrawAxes and
    // DrawColorLegend count their labels in the same order, so all three must change together.
    // With min 0 and max 2, the second of three texts sits at 0.5.
    auto& categories = column.GetCategories();
    std::unordered_map<std::string, size_t> position;
    size_t k = 0;
    for (const auto& [text, count] : categories) position.emplace(text, k++);
    for (const auto& [key, text] : static_cast<TextColumn&>(column).m_values) {
      const auto found = position.find(text);
      apply(key, float(found == position.end() ? categories.size() : found->second), false);
    }
  }
}

// Objects are made only after every column has been applied, because their callbacks hold point
// indices and the list must not change afterwards.
void Visualization::Rebuild() {
  ClearInteraction();
  ReleaseObjects();
  m_points.clear();
  m_showColorLegend = true;
  const auto& columns = m_dataSet.GetColumns();
  for (int slot = 0; slot < 4; ++slot) {
    const int index = m_axisIndex[slot];
    if (index < 0 || size_t(index) >= columns.size()) continue;
    ApplyColumn(*columns[size_t(index)], slot);
    // Slot 3 comes last, so the callback sees finished positions and ramp colours and may
    // overwrite them. When it returns true the standard legend is hidden, since the ramp no longer
    // describes the colours.
    if (slot == 3 && m_customizeColors)
      m_showColorLegend = !m_customizeColors(columns[size_t(index)]->GetName(), m_points);
  }
  std::vector<std::shared_ptr<InteractiveObject>> objects;
  objects.reserve(m_points.size());
  // Plots of 30 points or more give no haptic pulse on hover.
  const bool haptic = m_points.size() < 30;
  for (size_t i = 0; i < m_points.size(); ++i) {
    auto object = std::make_shared<InteractivePointObject>();
    // The index is captured, not the point's address, and the handler checks it against the
    // current size.
    object->SetHoverEnterCallback([this, i](bool hand) { OnPointHoverBegin(i, hand); });
    object->SetHoverExitCallback([this](bool hand) { OnPointHoverEnd(hand); });
    object->SetGrabEndCallback([this, i] { OnPointReleased(i); });
    object->SetGrabLostCallback([this] { OnPointFocusLost(); });
    object->m_hapticOnHover = haptic;
    // A point in reach wins over the cube around it.
    object->m_priority = 1;
    m_points[i].m_object = object;
    objects.push_back(std::move(object));
  }
  if (ObjectScene* scene = m_core ? m_core->GetObjectScene() : nullptr)
    scene->AddRange(std::move(objects), m_group);
}

std::string Visualization::BuildPointLabel(const VisualizationPoint& point) const {
  std::ostringstream label;
  const auto& columns = m_dataSet.GetColumns();
  for (const auto& column : columns) {
    bool mapped = false;
    // Columns are compared by identity, so two columns of the same name stay apart, and a column
    // mapped to several slots is marked once.
    for (int k = 0; k < 4; ++k)
      if (m_axisIndex[k] >= 0 && size_t(m_axisIndex[k]) < columns.size() &&
          columns[size_t(m_axisIndex[k])] == column)
        mapped = true;
    if (mapped) label << "<c#FFFF00FF>*";
    label << column->GetName() << ": ";
    if (mapped) label << "</c>";
    switch (column->GetType()) {
      case Float: {
        const auto& values = static_cast<const FloatColumn&>(*column).m_values;
        if (auto found = values.find(point.m_key); found != values.end()) label << found->second;
        break;
      }
      case Int: {
        const auto& values = static_cast<const IntColumn&>(*column).m_values;
        if (auto found = values.find(point.m_key); found != values.end()) label << found->second;
        break;
      }
      default: {
        const auto& values = static_cast<const TextColumn&>(*column).m_values;
        if (auto found = values.find(point.m_key); found != values.end()) label << found->second;
        break;
      }
    }
    label << "\n";
  }
  return label.str();
}

// ---- Interaction ---------------------------------------------------------------------------

void Visualization::OnPointHoverBegin(size_t index, bool hand) {
  // While a point is selected, hovering others changes nothing, so the selected label stays the
  // one shown.
  if (m_selected.m_isValid || index >= m_points.size()) return;
  VisualizationPoint& point = m_points[index];
  // Labels are built on hover and on selection only, so a rebuild does not have to format every
  // row.
  point.m_label = BuildPointLabel(point);
  VisualizationPoint& slot = m_hovered[hand ? 0 : 1];
  slot = point;
  if (m_onPointHovered) m_onPointHovered(slot);
}

void Visualization::OnPointHoverEnd(bool hand) {
  if (m_selected.m_isValid) return;
  // Once the hand leaves, a release can no longer bring back the point that was deselected last.
  m_previousSelected = VisualizationPoint();
  m_hovered[hand ? 0 : 1] = VisualizationPoint();
  if (m_onPointHovered) m_onPointHovered(VisualizationPoint());
}

// Leaving the cube also ends this hand's hover on every point inside it. The exit callback is
// tested first because ReleaseObjects may have removed it.
void Visualization::OnCuboidHoverEnd(bool hand) {
  for (VisualizationPoint& point : m_points) {
    if (!point.m_object) continue;
    bool& hovered = hand ? point.m_object->m_hoveredA : point.m_object->m_hoveredB;
    if (!hovered) continue;
    if (point.m_object->m_hoverExitCallback) point.m_object->m_hoverExitCallback(hand);
    hovered = false;
  }
  m_hovered[0] = m_hovered[1] = VisualizationPoint();
}

// Works as a toggle. Releasing a hovered point selects it and empties the hover slots; a second
// release matches no slot, so it deselects the point and remembers it in m_previousSelected; a
// third release without leaving the point selects it again. Empty slots cannot match a valid
// point, because their flag is false.
void Visualization::OnPointReleased(size_t index) {
  if (index >= m_points.size()) return;
  VisualizationPoint& point = m_points[index];
  if (point.IsSamePoint(m_hovered[0]) || point.IsSamePoint(m_hovered[1]) ||
      point.IsSamePoint(m_previousSelected)) {
    point.m_label = BuildPointLabel(point);
    m_selected = point;
    m_hovered[0] = m_hovered[1] = VisualizationPoint();
    m_previousSelected = VisualizationPoint();
  } else if (m_selected.m_isValid) {
    m_previousSelected = m_selected;
    m_selected = VisualizationPoint();
  }
  // Runs after every release of an existing point; an invalid point tells the listener that
  // nothing is selected.
  if (m_onPointSelected) m_onPointSelected(m_selected);
}

void Visualization::OnPointFocusLost() {
  m_selected = VisualizationPoint();
  if (m_onPointSelected) m_onPointSelected(m_selected);
}

// ---- Per frame -----------------------------------------------------------------------------

glm::vec3 Visualization::ToWorld(const glm::vec3& p) const {
  return glm::vec3(m_cuboid->GetTransform() * glm::vec4(p, 1.0f));
}

// Correct only after Update has taken this frame's transform. Outside the drawing methods, use
// ToWorld.
glm::vec3 Visualization::FrameToWorld(const glm::vec3& p) const {
  return glm::vec3(m_frameTransform * glm::vec4(p, 1.0f));
}

void Visualization::Update() {
  if (!m_isVisible) return;
  if (m_dataSet.IsChanged()) {
    Rebuild();
    m_dataSet.SetChanged(false);
  }
  MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr;
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  // While the cube is being moved its placement is only sent, never read back, so the shared
  // record cannot pull it out of the hand. The flag falls after one last send once the cube is
  // released, and from the next frame the record is followed again.
  if (m_cuboid->m_moved) {
    if (client) client->UpdateMVDTransform(m_cuboid->GetTransform());
    if (!m_cuboid->m_grabbed) m_cuboid->m_moved = false;
  } else if (!m_cuboid->m_grabbed && world) {
    // The record lists the matrix column by column: i = 6 fills column 1, row 2, from byte offset
    // 24.
    glm::mat4 shared;
    for (int i = 0; i < 16; ++i)
      shared[i / 4][i % 4] =
          world->GetField<float>(StateSync::RecordOffset::MVDTransformation + 4 * uint64_t(i));
    // An all-zero matrix is ignored, since it would collapse the cube into a single place.
    if (shared != m_cuboid->GetTransform() && shared != glm::mat4(0.0f))
      m_cuboid->SetTransform(shared);
  }
  if (world) {
    glm::ivec4 shared;
    for (int i = 0; i < 4; ++i)
      shared[i] = world->GetField<int32_t>(StateSync::RecordOffset::MVDAxisIndex + 4 * uint64_t(i));
    if (shared != m_adoptedRecord && shared != glm::ivec4(0)) {
      // The record is kept as received, before validation. With three columns (0, 1, 2, 3) becomes
      // (0, 1, 2, -1), and comparing that with the record would differ in every frame.
      m_adoptedRecord = shared;
      m_axisIndex = ValidatedAxes(shared);
      Rebuild();
    }
  }
  // The drawing methods use m_core and the renderer without testing them, so they rely on this
  // check.
  if (!m_core || !m_core->GetGeometryRenderer()) return;
  // The cube does not move while a frame is drawn: its transform is built once.
  m_frameTransform = m_cuboid->GetTransform();
  DrawGrid();
  DrawAxes();
  DrawColorLegend();
  DrawPoints();
  DrawPointLabel(m_hovered[0]);
  DrawPointLabel(m_hovered[1]);
  DrawPointLabel(m_selected);
}

void Visualization::DrawGrid() {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 3; ++k) {
        // a and b are fixed by i and j, and the line runs along c. For i = 1, j = 2, k = 0 it goes
        // from (0.25, 0.5, 0) to (0.25, 0.5, 1). In all 75 lines are drawn.
        const int a = k, b = (k + 1) % 3, c = (k + 2) % 3;
        glm::vec3 start(0.0f);
        start[a] = float(i) * 0.25f;
        start[b] = float(j) * 0.25f;
        glm::vec3 end = start;
        end[c] = 1.0f;
        renderer->AddVertex(FrameToWorld(start), 0.001f, 35, 35, 35, 35);
        renderer->AddVertex(FrameToWorld(end), 0.001f, 35, 35, 35, 35);
        renderer->EndCylinders();
      }
}

void Visualization::DrawLabel(const std::string& text, const glm::vec3& position, int style) {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  TextEngine& engine = TextEngine::GetInstance();
  const glm::ivec2 size = engine.MeasureString(text, glm::ivec4(255), style);
  std::shared_ptr<QF::Texture> texture;
  if (LabelTextureFactory* labels = m_core->GetLabelTextureFactory())
    texture = labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size, true);
  renderer->SetBillboardTexture(texture, glm::ivec4(size, size / 2));
  renderer->AddVertex(FrameToWorld(position), m_cuboid->GetScale() * 0.0005f, 255, 255, 255, 255);
  // Each label closes its own batch because each has its own texture.
  renderer->EndBillboards();
}

void Visualization::DrawAxes() {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const float s = m_cuboid->GetScale();
  const glm::vec3 origin(m_frameTransform[3]);
  const auto& columns = m_dataSet.GetColumns();
  for (int i = 0; i < 3; ++i) {
    if (m_axisIndex[i] == -1) continue;
    glm::vec3 unit(0.0f);
    unit[i] = 1.0f;
    renderer->AddVertex(origin, s * 0.005f, 10, 10, 10, 255);
    renderer->AddVertex(FrameToWorld(unit), s * 0.005f, 10, 10, 10, 255);
  }
  renderer->EndCylinders();
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Large");
  for (int j = 0; j < 3; ++j) {
    const int index = m_axisIndex[j];
    if (index < 0 || size_t(index) >= columns.size()) continue;
    Column& column = *columns[size_t(index)];
    // Puts a label at t along axis j and 0.01 outside the cube on the other two: j = 1 and t = 0.5
    // give (-0.01, 0.5, -0.01).
    auto at = [j](float t) {
      glm::vec3 p(-0.01f);
      p[j] = t;
      return p;
    };
    if (column.GetType() == Text) {
      const float max = column.GetMax();
      int k = 0;
      for (const auto& [text, count] : column.GetCategories())
        DrawLabel(text, at(max == 0.0f ? 0.0f : float(k++) / max), style);
    } else {
      DrawLabel(column.GetName(), at(0.5f), style);
      DrawLabel(FormatNumber(column.GetMax(), column.GetType()), at(1.0f), style);
    }
  }
}

void Visualization::DrawColorLegend() {
  const int index = m_axisIndex[3];
  const auto& columns = m_dataSet.GetColumns();
  if (!m_showColorLegend || index < 0 || size_t(index) >= columns.size()) return;
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const float s = m_cuboid->GetScale();
  // Follows RampColour along the edge x = y = 1: green at the maximum, blue halfway, red at the
  // minimum.
  renderer->AddVertex(FrameToWorld(glm::vec3(1, 1, 1)), s * 0.005f, 0, 255, 0, 255);
  renderer->AddVertex(FrameToWorld(glm::vec3(1, 1, 0.5f)), s * 0.005f, 0, 0, 255, 255);
  renderer->AddVertex(FrameToWorld(glm::vec3(1, 1, 0)), s * 0.005f, 255, 0, 0, 255);
  renderer->EndCylinders();
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Large");
  Column& column = *columns[size_t(index)];
  auto at = [](float t) { return glm::vec3(1.01f, 1.01f, t); };
  if (column.GetType() == Text) {
    const float max = column.GetMax();
    int k = 0;
    for (const auto& [text, count] : column.GetCategories())
      DrawLabel(text, at(max == 0.0f ? 0.0f : float(k++) / max), style);
  } else {
    DrawLabel(column.GetName(), at(0.5f), style);
    DrawLabel(FormatNumber(column.GetMax(), column.GetType()), at(1.0f), style);
    DrawLabel(FormatNumber(column.GetMin(), column.GetType()), at(0.0f), style);
  }
}

void Visualization::DrawPoints() {
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  const float n = float(std::max<size_t>(m_points.size(), 1));
  // Points shrink as their number grows: one point gets 0.025, ten get 0.01, and from 50 on the
  // radius stays at 0.002.
  const float r = std::min(std::max(0.1f / n, 0.002f), 0.025f);
  const float R = std::max(1.1f * r, 0.008f);
  const bool onlySelected = m_selected.m_isValid;
  const bool anyFocus = onlySelected || m_hovered[0].m_isValid || m_hovered[1].m_isValid;
  // Read from locals: the vertices' colour bytes may alias any member (the frame transform
  // among them), which the loop would otherwise read again for every point.
  const glm::mat4 cube = m_frameTransform;
  // Written in place: a frame draws up to every point.
  GeometryRenderer::Vertex* const first = renderer->ExtendVertices(m_points.size());
  GeometryRenderer::Vertex* out = first;
  for (VisualizationPoint& point : m_points) {
    // With a selection the other points are neither drawn nor updated, so their pick objects keep
    // their last pose.
    if (onlySelected && !point.IsSamePoint(m_selected)) continue;
    float size = r;
    glm::ivec4 colour = point.m_color;
    if (anyFocus) {
      if (point.IsSamePoint(m_hovered[0]) || point.IsSamePoint(m_hovered[1]) ||
          point.IsSamePoint(m_selected)) {
        size = R;
      } else {
        size = r * 0.25f;
        colour = glm::ivec4(100);
      }
    }
    // The sphere and the pick object stand at the same place: one transform for both.
    const glm::vec4 at = cube * glm::vec4(point.m_position, 1.0f);
    *out++ = GeometryRenderer::MakeVertex(glm::vec3(at), size, colour.r, colour.g, colour.b,
                                          colour.a);
    if (point.m_object) {
      // The pick radius is R, not the drawn size: at 50 points or more the sphere has radius 0.002
      // but can be grabbed within 0.008.
      point.m_object->SetRadius(R);
      glm::mat4 pose = cube;
      pose[3] = at;
      point.m_object->SetTransform(pose);
    }
  }
  // Space was taken for all points, but a selection skips some, so the renderer is told how many
  // vertices were really written. Nothing else may add vertices in between, as the loop writes
  // through a raw pointer.
  renderer->KeepVertices(first, size_t(out - first));
  renderer->EndSpheres();
}

void Visualization::DrawPointLabel(VisualizationPoint point) {
  // Lets Update pass all three slots without asking which are filled.
  if (!point.m_isValid) return;
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyleIndex("ScaleBar");
  const glm::ivec2 size = engine.MeasureString(point.m_label, glm::ivec4(255), style);
  std::shared_ptr<QF::Texture> texture;
  if (LabelTextureFactory* labels = m_core->GetLabelTextureFactory())
    texture = labels->GetLabelTexture(point.m_label, glm::vec4(255.0f),
                                      glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size, true);
  const float n = float(std::max<size_t>(m_points.size(), 1));
  glm::vec3 position = FrameToWorld(point.m_position);
  // The shift is along the world's z axis, whichever way the cube is turned. A label 60 high among
  // ten points moves by 0.02 + 0.01 = 0.03.
  position.z += float(size.y) / 3000.0f + 0.1f / n;
  renderer->AddVertex(position, 0.0005f, 200, 200, 0, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(size, size / 2));
  renderer->EndBillboards();
}

}  // namespace MVD
