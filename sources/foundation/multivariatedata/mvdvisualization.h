// MVD::Visualization: one multivariate data set shown as a scatter plot inside a grabbable
// unit cube. Up to four columns are mapped: x, y, z and the points' colour (-1: nothing
// mapped); the default mapping puts column k on slot k.
//
// A rebuild makes one point per row (keyed by the row key, so every mapped column places
// the row's own point), placed in 0..1 by each axis column's range and coloured along a
// red-blue-green ramp by the colour column; a refused value (the column's lowest marker)
// sits at 0 and colours as the minimum. Each point gets a grabbable object in the plot's own
// object-scene group ("MVD" + a number); hovering shows the row's label, a click selects it.
// The mapping is stored as "mvdAxisIndex" (four int32 under the current experiment) and,
// with the cube's placement, shared with the session's other users through the shared
// state record, which `Update` follows.
// Ownership: the visualisation owns its copy of the data set (sharing the columns), its
// cube and its points; the project registers the cube in the object scene. Core outlives it.
// Thread safety: the frame thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/multivariatedata/mvddataset.h"

class Core;
class InteractiveCuboidDualTransformation;
class InteractivePointObject;

namespace MVD {

struct VisualizationPoint {
  glm::vec3 m_position{0.0f};
  glm::ivec4 m_color{0};
  std::shared_ptr<InteractivePointObject> m_object;
  std::string m_label;
  std::string m_key;
  bool m_isValid = false;

  // Two points are the same point when both flags and both keys agree.
  bool IsSamePoint(const VisualizationPoint& other) const {
    return m_isValid == other.m_isValid && m_key == other.m_key;
  }
};

class Visualization {
 public:
  using PointCallback = std::function<void(const VisualizationPoint&)>;
  using ColorsCallback = std::function<bool(const std::string&, std::vector<VisualizationPoint>&)>;

  // `core` may be null (no object scene, nothing shared or drawn).
  Visualization(Core* core, const DataSet& dataSet);
  ~Visualization();
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  DataSet& GetDataSet() { return m_dataSet; }
  // Takes the set (columns shared) and the default mapping. Does not rebuild.
  void SetDataSet(const DataSet& dataSet);
  std::shared_ptr<InteractiveCuboidDualTransformation> GetCuboid() const { return m_cuboid; }
  const std::vector<VisualizationPoint>& GetPoints() const { return m_points; }

  glm::ivec4 GetAxisIndex() const { return m_axisIndex; }
  // Puts `column` (-1 or an existing column) on `slot` (0-3) and shares the mapping; does
  // nothing otherwise. Does not rebuild.
  void SetAxisIndex(int column, int slot);
  // Applies the stored mapping: a stored (0, 0, 0, 0) or no record keeps the current one; a
  // component naming no column takes its slot's default. Throws for a record shorter than
  // 16 bytes (the mapping stays). Neither rebuilds nor shares.
  void LoadAxisIndex(const ProjectIO::DBAccessor& db);

  bool IsVisible() const { return m_isVisible; }
  // Also enables or disables the cube, so a hidden plot cannot be grabbed.
  void SetVisible(bool visible);
  std::pair<bool, bool> GetToolFlags() const { return m_toolFlags; }
  void SetToolFlags(std::pair<bool, bool> flags) { m_toolFlags = flags; }

  void SetPointSelectedCallback(PointCallback callback) { m_onPointSelected = std::move(callback); }
  void SetPointHoveredCallback(PointCallback callback) { m_onPointHovered = std::move(callback); }
  void SetCustomizeColorsCallback(ColorsCallback callback) {
    m_customizeColors = std::move(callback);
  }
  bool HasCallbacks() const { return m_onPointSelected && m_onPointHovered && m_customizeColors; }

  // Rebuilds the points and their objects from the mapped columns.
  void Rebuild();
  // Empties the plot's object group and the hover and selection slots.
  void ClearInteraction();
  // ClearInteraction, no points, and every column of the data set emptied (the columns are
  // shared, so every set that holds them sees it).
  void ClearData();
  // One line per column: "<c#FFFF00FF>*" name ": </c>" for mapped columns, "name: " for
  // the others, then the row's value (nothing when the column lacks the row) and "\n".
  std::string BuildPointLabel(const VisualizationPoint& point) const;

  // The per-frame step: rebuild when rows came, follow and share the cube's placement and
  // the mapping, and draw grid, axes, legend, points and labels into Core's renderer.
  void Update();
  bool IsColorLegendShown() const { return m_showColorLegend; }
  const VisualizationPoint& GetHovered(int slot) const { return m_hovered[slot]; }
  const VisualizationPoint& GetSelected() const { return m_selected; }
  const std::string& GetObjectGroup() const { return m_group; }

  // The interaction handlers (the controller code calls them through the objects).
  void OnPointHoverBegin(size_t point, bool hand);
  void OnPointHoverEnd(bool hand);
  void OnPointReleased(size_t point);
  void OnPointFocusLost();
  void OnCuboidHoverEnd(bool hand);

  // A point of the cube's own coordinates (0..1 per axis) in the world.
  glm::vec3 ToWorld(const glm::vec3& p) const;

 private:
  // ToWorld with the transform taken at the start of the frame's drawing.
  glm::vec3 FrameToWorld(const glm::vec3& p) const;
  void DrawGrid();
  void DrawAxes();
  void DrawColorLegend();
  void DrawPoints();
  void DrawPointLabel(VisualizationPoint point);
  // One billboard label at `position` (cube coordinates), drawn as the axis labels are.
  void DrawLabel(const std::string& text, const glm::vec3& position, int style);
  // Applies one column to one slot; `value` reads a row's value, NaN for a refused one.
  void ApplyColumn(Column& column, int slot);
  glm::ivec4 ValidatedAxes(const glm::ivec4& axes) const;
  void ReleaseObjects();

  DataSet m_dataSet;
  std::vector<VisualizationPoint> m_points;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_cuboid;
  VisualizationPoint m_hovered[2];
  VisualizationPoint m_selected;
  VisualizationPoint m_previousSelected;
  PointCallback m_onPointSelected;
  PointCallback m_onPointHovered;
  ColorsCallback m_customizeColors;
  Core* m_core;
  bool m_isVisible = true;
  bool m_showColorLegend = false;
  std::pair<bool, bool> m_toolFlags{false, false};
  glm::ivec4 m_axisIndex{-1};
  // The shared mapping record last adopted, so that a record this plot cannot take in full
  // is not adopted (and rebuilt) again every frame.
  glm::ivec4 m_adoptedRecord{0};
  glm::mat4 m_frameTransform{1.0f};
  std::string m_group;
};

}  // namespace MVD
