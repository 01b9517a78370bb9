// MVD::Visualization: one multivariate data set shown as a scatter plot inside a grabbable unit
// cube. Up to four columns are mapped: x, y, z and the points' colour (-1: nothing mapped).
//
// So far the plot's data, its axis mapping (stored as "mvdAxisIndex": four int32 under the
// current experiment), its cube, its points (one per row of the first mapped column, placed
// by each axis column's range, each with a grabbable point object in the object-scene group
// "MVD") and the project's callbacks. Drawing, hovering and the point labels come with the
// multivariate plots.
// Ownership: the visualisation owns its copy of the data set (sharing the columns), its cube
// and its points; the project registers the cube in the object scene. Core outlives it.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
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
};

class Visualization {
 public:
  using PointCallback = std::function<void(const VisualizationPoint&)>;
  using ColorsCallback = std::function<bool(const std::string&, std::vector<VisualizationPoint>&)>;

  // `core` may be null (no object scene, nothing shared).
  Visualization(Core* core, const DataSet& dataSet);
  ~Visualization();
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  // Rebuilds the points when rows were added since.
  void Update();
  // Drops the points (empties the object-scene group "MVD") and the values of its columns.
  void Reset();

  DataSet& GetDataSet() { return m_dataSet; }
  // Takes the set (columns shared) and the default mapping: axis k is column k, or -1 when
  // the set has no column k. Does not rebuild.
  void SetDataSet(const DataSet& dataSet);
  // Applies the stored mapping's axes that name -1 or an existing column.
  void InjectDB(const ProjectIO::DBAccessor& db);
  void Rebuild();
  glm::ivec4 GetAxisIndex() const { return m_axisIndex; }
  const std::vector<VisualizationPoint>& GetPoints() const { return m_points; }

  // The grabbable cube that places the plot in the world.
  std::shared_ptr<InteractiveCuboidDualTransformation> GetCuboid() const { return m_cuboid; }

  void SetPointSelectedCallback(PointCallback callback) { m_onPointSelected = std::move(callback); }
  void SetPointHoveredCallback(PointCallback callback) { m_onPointHovered = std::move(callback); }
  void SetPointColorsCallback(ColorsCallback callback) { m_customizeColors = std::move(callback); }
  bool HasCallbacks() const { return m_onPointSelected && m_onPointHovered && m_customizeColors; }

 private:
  void ClearInteraction();

  DataSet m_dataSet;
  std::vector<VisualizationPoint> m_points;
  std::shared_ptr<InteractiveCuboidDualTransformation> m_cuboid;
  PointCallback m_onPointSelected;
  PointCallback m_onPointHovered;
  ColorsCallback m_customizeColors;
  Core* m_core;
  bool m_showColorLegend = false;
  glm::ivec4 m_axisIndex{-1};
};

}  // namespace MVD
