// The scatter plot over a full Core (object scene, shared state, Core's renderer): point
// placement and colours, labels, hover and selection, the stored and shared mapping, and
// what one frame draws.
#include "foundation/multivariatedata/mvdvisualization.h"

#include <gtest/gtest.h>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "statesync/worldstate.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

std::shared_ptr<MVD::Column> MakeColumn(MVD::ColumnType type, const std::string& name) {
  std::shared_ptr<MVD::Column> column;
  if (type == MVD::Float)
    column = std::make_shared<MVD::FloatColumn>();
  else if (type == MVD::Int)
    column = std::make_shared<MVD::IntColumn>();
  else
    column = std::make_shared<MVD::TextColumn>();
  column->SetName(name);
  return column;
}

// A data set of the given columns and rows (row i under key i).
MVD::DataSet MakeSet(const std::vector<std::pair<MVD::ColumnType, std::string>>& columns,
                     const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::shared_ptr<MVD::Column>> made;
  for (const auto& [type, name] : columns) made.push_back(MakeColumn(type, name));
  MVD::DataSet set("set", made);
  for (size_t i = 0; i < rows.size(); ++i) set.AddRow(std::to_string(i), rows[i]);
  // AddRow marks the set as changed. Clearing the mark lets a test start from an unchanged set, so
  // that a later AddRow is what makes a plot rebuild.
  set.SetChanged(false);
  return set;
}

// The base SetUp runs before the Core is built, so the Core starts with the temporary home in
// place. Each test's plots are locals and are destroyed before the Core they point to.
class MVDVisualizationTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  // Returns a pointer into the plot's own list, or null for an unknown key. It must not be kept
  // across a Rebuild, which replaces the points.
  const MVD::VisualizationPoint* PointOf(const MVD::Visualization& plot, const std::string& key) {
    for (const auto& point : plot.GetPoints())
      if (point.m_key == key) return &point;
    return nullptr;
  }
  std::unique_ptr<Core> m_core;
};

TEST_F(MVDVisualizationTest, PlacesAndColoursPointsByRowKey) {
  using MVD::Float;
  using MVD::Text;
  MVD::Visualization plot(
      m_core.get(),
      MakeSet(
          {{Float, "x"}, {Float, "y"}, {Float, "z"}, {Text, "kind"}},
          {{"0", "1", "0", "a"}, {"1", "abc", ""}, {"4", "3", "5", "c"}, {"2", "2", "2", "b"}}));
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
  plot.Rebuild();
  // Each axis scales its column's range to 0..1. For row 1, x is 1 in a range of 0 to 4, giving
  // 0.25, and the refused y "abc" is placed at 0.
  ASSERT_EQ(plot.GetPoints().size(), 4u);
  // Row 1 has no kind: its z ("" refused) sits at 0, and the kind column does not reach it.
  EXPECT_EQ(PointOf(plot, "1")->m_position, glm::vec3(0.25f, 0.0f, 0.0f));
  // This is the colour of a point for which the colour column has no value, distinct from the pure
  // red of the lowest value.
  EXPECT_EQ(PointOf(plot, "1")->m_color, glm::ivec4(255, 30, 10, 255));
  EXPECT_EQ(PointOf(plot, "2")->m_position, glm::vec3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(PointOf(plot, "0")->m_color, glm::ivec4(255, 0, 0, 255));
  EXPECT_EQ(PointOf(plot, "3")->m_color, glm::ivec4(0, 0, 255, 255));
  EXPECT_EQ(PointOf(plot, "2")->m_color, glm::ivec4(0, 255, 0, 255));
  EXPECT_TRUE(plot.IsColorLegendShown());

  // A quarter of a float colour range; a refused value colours as the minimum.
  plot.SetAxisIndex(0, 3);
  plot.Rebuild();
  // Row 1 has 1 in a range of 0 to 4. A quarter of the range lies halfway between red and blue,
  // and 127.5 is cut to 127.
  EXPECT_EQ(PointOf(plot, "1")->m_color, glm::ivec4(127, 0, 127, 255));
  plot.SetAxisIndex(1, 3);
  plot.Rebuild();
  EXPECT_EQ(PointOf(plot, "1")->m_color, glm::ivec4(255, 0, 0, 255));

  // The colour callback may recolour, and then hides the legend.
  plot.SetCustomizeColorsCallback([](const std::string& name, auto& points) {
    EXPECT_EQ(name, "y");
    for (auto& point : points) point.m_color = glm::ivec4(1);
    return true;
  });
  plot.Rebuild();
  EXPECT_FALSE(plot.IsColorLegendShown());
  EXPECT_EQ(plot.GetPoints()[0].m_color, glm::ivec4(1));

  // Equal values put every point at 0.
  MVD::Visualization flat(m_core.get(), MakeSet({{Float, "a"}, {Float, "b"}, {Float, "c"}},
                                                {{"2", "2", "2"}, {"2", "2", "2"}}));
  // All values are 2, so the range is zero and there is nothing to divide by. The positions must
  // still come out as plain zeros.
  flat.Rebuild();
  for (const auto& point : flat.GetPoints()) EXPECT_EQ(point.m_position, glm::vec3(0.0f));
}

TEST_F(MVDVisualizationTest, ObjectsHapticsAndGroups) {
  // The two sizes sit on either side of the limit: with 29 points a hover gives haptic feedback,
  // with 30 it does not.
  for (size_t rows : {size_t(29), size_t(30)}) {
    std::vector<std::vector<std::string>> data(rows, {"1", "2", "3"});
    MVD::Visualization plot(
        m_core.get(), MakeSet({{MVD::Float, "a"}, {MVD::Float, "b"}, {MVD::Float, "c"}}, data));
    plot.Rebuild();
    ASSERT_EQ(plot.GetPoints().size(), rows);
    EXPECT_EQ(plot.GetPoints()[0].m_object->m_hapticOnHover, rows < 30);
    EXPECT_EQ(plot.GetPoints()[0].m_object->m_priority, 1);
    // The group holds this plot's objects alone, although the scene is shared and an earlier plot
    // has used it in the first pass.
    EXPECT_EQ(m_core->GetObjectScene()->GetGroup(plot.GetObjectGroup()).size(), rows);
  }
  MVD::Visualization a(m_core.get(), MVD::DataSet()), b(m_core.get(), MVD::DataSet());
  EXPECT_NE(a.GetObjectGroup(), b.GetObjectGroup());
}

TEST_F(MVDVisualizationTest, LabelsHoverAndSelection) {
  MVD::Visualization plot(m_core.get(), MakeSet({{MVD::Float, "Area"}, {MVD::Text, "Name"}},
                                                {{"12.5", "cell 4"}, {"3", "cell 5"}}));
  // Taking the y axis off column 1 leaves "Name" unmapped. The label below therefore marks "Area"
  // alone with the star and the colour.
  plot.SetAxisIndex(-1, 1);
  plot.Rebuild();
  EXPECT_EQ(plot.BuildPointLabel(plot.GetPoints()[0]),
            "<c#FFFF00FF>*Area: </c>12.5\nName: cell 4\n");
  MVD::VisualizationPoint missing;
  missing.m_key = "9";
  // A key without a row keeps the column names and leaves their values empty instead of throwing.
  EXPECT_EQ(plot.BuildPointLabel(missing), "<c#FFFF00FF>*Area: </c>\nName: \n");

  std::vector<std::string> hovered, selected;
  plot.SetPointHoveredCallback([&](const auto& p) { hovered.push_back(p.m_key); });
  plot.SetPointSelectedCallback([&](const auto& p) { selected.push_back(p.m_key); });
  // This refers to the plot's own list, so it may be used only up to the Rebuild near the end.
  const auto& points = plot.GetPoints();
  // The callbacks are called directly, in place of real input. The flag picks the hover slot: true
  // fills slot 0, false slot 1.
  points[0].m_object->m_hoverEnterCallback(true);
  EXPECT_EQ(plot.GetHovered(0).m_key, "0");
  EXPECT_EQ(plot.GetHovered(0).m_label, plot.BuildPointLabel(points[0]));
  points[0].m_object->m_grabEndCallback();  // a click on the hovered point selects it
  EXPECT_EQ(plot.GetSelected().m_key, "0");
  // Selecting clears the hover, so one point is not held as both.
  EXPECT_FALSE(plot.GetHovered(0).m_isValid);
  points[1].m_object->m_hoverEnterCallback(false);  // ignored while selected
  EXPECT_FALSE(plot.GetHovered(1).m_isValid);
  EXPECT_EQ(hovered, std::vector<std::string>{"0"});
  points[0].m_object->m_grabEndCallback();  // again: the selection drops
  EXPECT_FALSE(plot.GetSelected().m_isValid);
  points[0].m_object->m_grabEndCallback();  // and once more: back
  EXPECT_EQ(plot.GetSelected().m_key, "0");
  plot.Rebuild();  // nothing survives a rebuild, no callback
  EXPECT_FALSE(plot.GetSelected().m_isValid);
  // Dropping the selection also calls back, with a point whose key is empty. The Rebuild adds no
  // fourth entry.
  EXPECT_EQ(selected, (std::vector<std::string>{"0", "", "0"}));
}

TEST_F(MVDVisualizationTest, StoredAndSharedMapping) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir / "db"));
  MVD::Visualization plot(
      m_core.get(),
      MakeSet({{MVD::Float, "a"}, {MVD::Float, "b"}, {MVD::Float, "c"}}, {{"1", "2", "3"}}));
  // Without a record the first three columns go to x, y and z, and -1 leaves the colour unmapped.
  plot.LoadAxisIndex(db);  // no record
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
  // Column 5 does not exist in a set of three, and the mapping that results has column 0 on x.
  db.PutSerialised(db.ExperimentKey("mvdAxisIndex"), glm::ivec4(5, 1, 2, -1));
  plot.LoadAxisIndex(db);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 2, -1));
  db.PutSerialised(db.ExperimentKey("mvdAxisIndex"), glm::ivec4(2, -1, 0, 1));
  plot.LoadAxisIndex(db);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(2, -1, 0, 1));
  // Twelve bytes are too few for four int32_t values. The load throws before it touches the
  // mapping in use.
  db.Put(db.ExperimentKey("mvdAxisIndex"), std::string(12, '\0'));
  EXPECT_THROW(plot.LoadAxisIndex(db), std::runtime_error);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(2, -1, 0, 1));

  StateSync::WorldState& world = *m_core->GetWorldState();
  auto shared = [&] {
    glm::ivec4 v;
    for (int i = 0; i < 4; ++i)
      v[i] = world.GetField<int32_t>(StateSync::RecordOffset::MVDAxisIndex + 4 * i);
    return v;
  };
  // Column 7 and component 4 are both out of range, and each call is ignored without an error.
  plot.SetAxisIndex(7, 0);
  plot.SetAxisIndex(1, 4);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(2, -1, 0, 1));
  // -1 is a valid column that clears a component. The call also writes the new mapping to the
  // shared state, without waiting for an Update.
  plot.SetAxisIndex(-1, 2);
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(2, -1, -1, 1));
  EXPECT_EQ(shared(), glm::ivec4(2, -1, -1, 1));

  // A peer's mapping with a component this set lacks is adopted once, not every frame.
  for (int i = 0; i < 4; ++i)
    world.SetField<int32_t>(StateSync::RecordOffset::MVDAxisIndex + 4 * i,
                            glm::ivec4(9, 1, 0, -1)[i]);
  plot.Update();
  // The missing column 9 becomes 0, the default for x, and not the 2 held before. The other three
  // components are taken as sent.
  EXPECT_EQ(plot.GetAxisIndex(), glm::ivec4(0, 1, 0, -1));
  const auto object = plot.GetPoints().at(0).m_object;
  plot.Update();
  // A rebuild would create new objects, so the same pointer after a second Update shows that the
  // replaced 9 is not taken for a new mapping again.
  EXPECT_EQ(plot.GetPoints().at(0).m_object, object);
}

TEST_F(MVDVisualizationTest, OneFrameDraws) {
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  // r is the size a point is drawn at when nothing is hovered. R is the radius of its interactive
  // object and the size it is drawn at under a hover. Both are smaller for 50 points than for one.
  for (auto [rows, r, R] :
       {std::tuple<size_t, float, float>{1, 0.025f, 0.0275f}, {50, 0.002f, 0.008f}}) {
    SCOPED_TRACE(rows);
    std::vector<std::vector<std::string>> data;
    for (size_t i = 0; i < rows; ++i) data.push_back({std::to_string(i), "42", "3.14159"});
    MVD::DataSet set = MakeSet({{MVD::Float, "a"}, {MVD::Int, "n"}, {MVD::Float, "pi"}}, data);
    MVD::Visualization plot(m_core.get(), set);
    plot.Rebuild();
    // Clearing first makes the counts below belong to this one Update.
    renderer.Clear(false);
    // The cylinder count is 80, and each cylinder takes two indices, which gives 160. A sphere
    // takes one.
    plot.Update();
    // 75 grid lines and the axes' one chain of five segments; no legend without a colour.
    EXPECT_EQ(renderer.GetCylinderIndices().size(), 2u * (75u + 5u));
    const auto& spheres = renderer.GetSphereIndices();
    ASSERT_EQ(spheres.size(), rows);
    EXPECT_FLOAT_EQ(renderer.GetVertices()[size_t(spheres[0])].size, r);
    EXPECT_FLOAT_EQ(plot.GetPoints()[0].m_object->GetRadius(), R);
    const auto& requests = m_core->GetLabelTextureFactory()->GetRequests();
    EXPECT_EQ(requests.count("42"), 1u);
    // Label texts are rounded, so 3.14159 is requested as "3.142".
    EXPECT_EQ(requests.count("3.142"), 1u);

    // Hovered: that point at R in its own colour, the others a quarter and grey.
    plot.GetPoints()[0].m_object->m_hoverEnterCallback(true);
    renderer.Clear(false);
    plot.Update();
    const auto& focused = renderer.GetSphereIndices();
    EXPECT_FLOAT_EQ(renderer.GetVertices()[size_t(focused[0])].size, R);
    // With a single row there is no other point to shrink or grey.
    if (rows > 1) {
      EXPECT_FLOAT_EQ(renderer.GetVertices()[size_t(focused[1])].size, r * 0.25f);
      // The single argument fills all four channels, so the other points are also partly
      // transparent, with an alpha of 100.
      EXPECT_EQ(renderer.GetVertices()[size_t(focused[1])].colour, glm::u8vec4(100));
    }
    EXPECT_EQ(renderer.GetBillboards().size() - 6u, 1u);  // six axis labels and the point's

    // Hidden: nothing is drawn or rebuilt.
    plot.SetVisible(false);
    EXPECT_FALSE(plot.GetCuboid()->m_enabled);
    renderer.Clear(false);
    // The row goes into the plot's own data set while it is hidden. The change mark has to last
    // until the plot is shown, when the next Update builds the extra point.
    plot.GetDataSet().AddRow(std::to_string(rows), {"1", "2", "3"});
    plot.Update();
    EXPECT_TRUE(renderer.GetVertices().empty());
    plot.SetVisible(true);
    plot.Update();
    EXPECT_EQ(plot.GetPoints().size(), rows + 1);
  }
}

}  // namespace
