/*
 * Checks how DrawingManager stores, edits, receives and places strokes, using a fresh database in
 * a temporary folder and a Core, with no drawing calls. Local strokes enter through AddStroke and
 * are saved to the "drawings" record, which the tests read back as raw bytes or through a second
 * manager. Remote strokes arrive one node at a time: a test writes 32 nodes, one for each user
 * slot, to section 27 of the world state, and Update picks them up. InjectDB has to come before
 * the edits a test wants kept, because it replaces the local list with what the record holds.
 */
#include "foundation/drawingmanager/drawingmanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// A volume project with a placement of its own, without the GL state of a full set-up.
class DrawingPlacedProject : public VoxelProject {
 public:
  explicit DrawingPlacedProject(Core* core) : VoxelProject(core) {
    // The transformation is set here because OpenProject hands the project to the core without
    // calling Init, and the tests read and scale it through GetTransformation.
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

using Node = DrawingManager::DrawingNode;

// The kind decides what a received node does: 1 adds to a stroke, 2 erases around its position
// with `size` as the radius, and 3 empties the slot. The colour has three different components, so
// a swapped channel would show.
Node DrawNode(glm::vec3 p, uint16_t stroke, int kind = 1, float size = 0.1f) {
  Node n;
  n.position = p;
  n.normal = {0, 0, 1};
  n.color = {255, 0, 15};
  n.size = size;
  n.strokeId = stroke;
  n.kind = kind;
  n.brushType = 1;
  return n;
}

DrawingManager::Stroke StrokeOf(int nodes, uint16_t id, float x = 0.0f) {
  DrawingManager::Stroke stroke;
  // Nodes lie one unit apart along x, so a node's x tells its index: node 1 of a stroke starting
  // at 0 is at x = 1.
  for (int i = 0; i < nodes; ++i) stroke.push_back(DrawNode({x + float(i), 0, 0}, id));
  return stroke;
}

class DrawingStoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
  }
  std::string Record() {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey("drawings"), bytes);
    return bytes;
  }
  // A current project with a real placement, owned by the core.
  VoxelProject* OpenProject() {
    auto* project = new DrawingPlacedProject(&m_core);
    m_core.SetProject(project);
    return project;
  }
  void PublishNodes(const std::vector<Node>& nodes) {
    // The index in `nodes` is the user's slot. Section 27 has to hold 32 nodes, or Update drops
    // it.
    m_core.GetWorldState()->WriteSection(27, nodes);
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  // Declared last, so it is destroyed first, while the database and its folder still exist.
  Core m_core{glm::ivec2(72, 72), true};
};

TEST_F(DrawingStoreTest, StrokesAreStoredInTheNodeLayout) {
  DrawingManager manager(&m_core);
  // Before the database is attached nothing is written anywhere.
  manager.AddStroke(StrokeOf(2, 9));
  manager.InjectDB(m_db);
  // The stroke with id 9 is gone: attaching the still empty database replaced the list made before
  // it.
  EXPECT_TRUE(manager.GetLocalStrokes().empty());
  manager.AddStroke(StrokeOf(3, 1));
  manager.AddStroke(StrokeOf(1, 2));
  const std::string bytes = Record();
  // A stroke count of 4 bytes, then for each stroke a node count of 4 and 50 bytes per node: 4 +
  // (4 + 3 * 50) + (4 + 1 * 50) = 212.
  ASSERT_EQ(bytes.size(), 212u);
  int32_t strokes = 0, nodes = 0, kind = 0, brush = 0;
  uint16_t id = 0;
  float x = 0.0f, red = 0.0f;
  std::memcpy(&strokes, bytes.data(), 4);
  std::memcpy(&nodes, bytes.data() + 4, 4);
  const char* second = bytes.data() + 8 + 50;  // second node of the first stroke
  // Fields are copied out with memcpy because the layout is packed: the 2-byte id at 40 puts the
  // kind at 42 and the brush at 46, which are not aligned for an int32_t. Colours are stored as
  // floats, so 255 reads back as 255.0.
  std::memcpy(&x, second, 4);
  std::memcpy(&red, second + 24, 4);
  std::memcpy(&id, second + 40, 2);
  std::memcpy(&kind, second + 42, 4);
  std::memcpy(&brush, second + 46, 4);
  EXPECT_EQ(strokes, 2);
  EXPECT_EQ(nodes, 3);
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(red, 255.0f);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(brush, 1);

  DrawingManager reloaded(&m_core);
  reloaded.InjectDB(m_db);
  ASSERT_EQ(reloaded.GetLocalStrokes().size(), 2u);
  EXPECT_EQ(reloaded.GetLocalStrokes()[0].size(), 3u);
  // Undone strokes are not part of the record, so a reloaded manager starts with nothing to redo.
  EXPECT_TRUE(reloaded.GetRedoStack().empty());
}

TEST_F(DrawingStoreTest, UndoRedoAndClear) {
  DrawingManager manager(&m_core);
  manager.InjectDB(m_db);
  for (uint16_t id = 1; id <= 3; ++id) manager.AddStroke(StrokeOf(2, id));
  manager.Undo();
  EXPECT_EQ(manager.GetLocalStrokes().size(), 2u);
  EXPECT_EQ(manager.GetRedoStack().size(), 1u);
  manager.Redo();
  EXPECT_EQ(manager.GetLocalStrokes().size(), 3u);

  // Clear, then Undo, brings back every stroke in its order.
  manager.Clear(false);
  EXPECT_TRUE(manager.GetLocalStrokes().empty());
  // What remains is the stroke count alone, so a cleared drawing is saved as an empty list and the
  // record is not deleted.
  EXPECT_EQ(Record().size(), 4u);
  manager.Undo();
  ASSERT_EQ(manager.GetLocalStrokes().size(), 3u);
  EXPECT_EQ(manager.GetLocalStrokes()[2][0].strokeId, 3);
  EXPECT_TRUE(manager.GetRedoStack().empty());
  // Clear, then Redo, does the same.
  manager.Clear(false);
  manager.Redo();
  EXPECT_EQ(manager.GetLocalStrokes().size(), 3u);

  // Redo with an empty stack changes nothing but still saves.
  m_db.DeleteExperimentKey("drawings");
  manager.Redo();
  EXPECT_EQ(manager.GetLocalStrokes().size(), 3u);
  EXPECT_FALSE(Record().empty());

  // An index outside the list erases nothing.
  manager.EraseStroke(3);
  manager.EraseStroke(-1);
  EXPECT_EQ(manager.GetLocalStrokes().size(), 3u);
  manager.EraseStroke(0);
  ASSERT_EQ(manager.GetLocalStrokes().size(), 2u);
  // The later strokes move down: id 2, which was at index 1, is now first.
  EXPECT_EQ(manager.GetLocalStrokes()[0][0].strokeId, 2);
}

TEST_F(DrawingStoreTest, ADamagedRecordOpensWithoutStrokes) {
  DrawingManager manager(&m_core);
  // A count of 1,000 strokes in eight bytes, and a record cut inside a node.
  std::string tooMany(8, '\0');
  // The first four bytes claim 1,000 strokes, and the four bytes left could not hold even their
  // node counts.
  const int32_t count = 1000;
  std::memcpy(tooMany.data(), &count, 4);
  m_db.Put(m_db.ExperimentKey("drawings"), tooMany);
  {
    OvTest::LogCapture log;
    manager.InjectDB(m_db);
    EXPECT_TRUE(log.Contains("W: ")) << log.Text();
  }
  EXPECT_TRUE(manager.GetLocalStrokes().empty());
}

TEST_F(DrawingStoreTest, ColourIndicesWrapAround) {
  DrawingManager manager(&m_core);
  // There are eight colours, 0 to 7, so 8 wraps to 0 and -1 to 7. The last case leaves index 7
  // selected, and the colour check after the loop depends on that.
  const std::pair<int, int> cases[] = {{8, 0}, {-1, 7}, {3, 3}, {7, 7}};
  for (const auto& [given, expected] : cases) {
    manager.SetColorIndex(given, true);
    EXPECT_EQ(manager.GetColorIndex(true), expected) << given;
  }
  EXPECT_EQ(manager.GetColor(true), glm::ivec3(255, 255, 255));  // the eraser
  // The flag selects one of two separate settings: the calls with true left this one at 0.
  EXPECT_EQ(manager.GetColorIndex(false), 0);
  EXPECT_EQ(manager.GetBrushType(false), 1);
  // The direct setter skips the wrapping, so 12 stays 12 where SetColorIndex would bring it into 0
  // to 7.
  manager.SetColorIndexDirect(12, false);
  EXPECT_EQ(manager.GetColorIndex(false), 12);
}

TEST_F(DrawingStoreTest, RemoteNodesApplyOnceAndNeverToTheOwnSlot) {
  OpenProject();
  DrawingManager manager(&m_core);
  manager.InjectDB(m_db);
  m_core.GetNarrationPlayer()->SetState(2);  // playing: every slot but the own one applies
  // Slot 3 becomes the own slot, so the node put there below must not come back as a remote
  // stroke.
  m_core.GetMultiplayerClient()->SetUserId(3);
  std::vector<Node> nodes(32);
  nodes[1] = DrawNode({0, 0, 0}, 7);
  nodes[3] = DrawNode({5, 5, 5}, 7);
  PublishNodes(nodes);
  manager.Update(0.0f);
  manager.Update(0.0f);  // the same node, read again, is not applied again
  ASSERT_EQ(manager.GetSlotStrokes(1).size(), 1u);
  EXPECT_EQ(manager.GetSlotStrokes(1)[0].size(), 1u);
  EXPECT_TRUE(manager.GetSlotStrokes(3).empty());

  nodes[1] = DrawNode({1, 0, 0}, 7);
  PublishNodes(nodes);
  manager.Update(0.0f);
  // The stroke id is still 7 and the position is new, so the node extends the open stroke.
  EXPECT_EQ(manager.GetSlotStrokes(1)[0].size(), 2u);
  nodes[1] = DrawNode({2, 0, 0}, 8);  // another stroke id starts a new stroke
  PublishNodes(nodes);
  manager.Update(0.0f);
  ASSERT_EQ(manager.GetSlotStrokes(1).size(), 2u);

  // The eraser's radius is strict: a node exactly at it survives.
  nodes[1] = DrawNode({2, 1, 0}, 0xFFFF, 2, 1.0f);
  PublishNodes(nodes);
  manager.Update(0.0f);
  EXPECT_EQ(manager.GetSlotStrokes(1).size(), 2u);
  nodes[1] = DrawNode({2, 0.5f, 0}, 0xFFFF, 2, 1.0f);
  PublishNodes(nodes);
  manager.Update(0.0f);
  ASSERT_EQ(manager.GetSlotStrokes(1).size(), 1u);
  EXPECT_EQ(manager.GetSlotStrokes(1)[0][0].strokeId, 7);
  nodes[1] = DrawNode({0, 0, 0}, 0, 3);
  PublishNodes(nodes);
  manager.Update(0.0f);
  EXPECT_TRUE(manager.GetSlotStrokes(1).empty());

  // A section that is not 32 nodes is dropped with one warning.
  m_core.GetWorldState()->WriteSection(27, std::vector<Node>(5));
  OvTest::LogCapture log;
  manager.Update(0.0f);
  // The section is still the wrong size at this second update, but the warning is not repeated.
  manager.Update(0.0f);
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
}

TEST_F(DrawingStoreTest, LosingTheProjectKeepsTheStoredStrokes) {
  OpenProject();
  DrawingManager manager(&m_core);
  manager.InjectDB(m_db);
  manager.AddStroke(StrokeOf(2, 1));
  m_core.GetNarrationPlayer()->SetState(2);
  std::vector<Node> nodes(32);
  nodes[4] = DrawNode({0, 0, 0}, 7);
  PublishNodes(nodes);
  manager.Update(0.0f);
  EXPECT_EQ(manager.GetSlotStrokes(4).size(), 1u);
  m_core.CloseProjects();
  // The update after the close is what empties the remote slots. The local stroke is kept.
  manager.Update(0.0f);
  EXPECT_TRUE(manager.GetSlotStrokes(4).empty());
  EXPECT_EQ(manager.GetLocalStrokes().size(), 1u);
}

TEST_F(DrawingStoreTest, RebuildPlacesStrokesInTheWorld) {
  VoxelProject* project = OpenProject();
  ITransformation* placement = project->GetTransformation();
  placement->SetScale(2.0f);
  DrawingManager manager(&m_core);
  manager.InjectDB(m_db);
  manager.AddStroke(StrokeOf(5, 1));
  manager.AddStroke(StrokeOf(1, 2));
  manager.Update(0.0f);
  ASSERT_EQ(manager.GetRenderStrokeCount(), 2);
  const auto& vertices = manager.GetRenderVertices(0);
  ASSERT_EQ(vertices.size(), 5u);
  const glm::mat4 model = placement->GetCorrectedTransform();
  // Exact equality holds because the expected value comes from the same matrix and the same
  // product. Node 3 has x = 3 in the project's space.
  EXPECT_EQ(vertices[3].position, glm::vec3(model * glm::vec4(3, 0, 0, 1)));
  EXPECT_FLOAT_EQ(vertices[3].weight, 0.2f);  // the project's scale doubles every weight
  EXPECT_EQ(vertices[3].color, glm::u8vec4(255, 0, 15, 255));
  EXPECT_EQ(manager.GetRenderIndices(0), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  // A one-node stroke still gets its own entry here, so vertices, indices and brush types keep
  // matching stroke numbers.
  EXPECT_EQ(manager.GetRenderIndices(1).size(), 1u);
  EXPECT_EQ(manager.GetRenderBrushTypes(), (std::vector<int32_t>{1, 1}));
  // A frame updated but not drawn does not pile up geometry.
  manager.Update(0.0f);
  // Update rebuilds the geometry from the start, so the count stays at 2 and does not grow to 4.
  EXPECT_EQ(manager.GetRenderStrokeCount(), 2);
  manager.ClearRenderGeometry();
  EXPECT_EQ(manager.GetRenderStrokeCount(), 0);
}

}  // namespace
