// The mesh corrector on a real context with a scripted controller: the mode table, split,
// merge and delete with their prompts and what reaches the database (read with plyvel and
// lz4 from outside), result names that never take over another mesh, the brush, a wrist
// selection while busy, the dial of the scene and the menu's actions.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "projectfileio/testproject.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

// A 4 x 4-cell grid over [0, size]^2 in the plane z, facing +z.
std::shared_ptr<SurfaceMesh> CorrectorGrid(const std::string& name, float z, bool wideIndices,
                                           float size = 1.0f) {
  // The grid has 5 x 5 = 25 vertices and 4 x 4 x 2 = 32 triangles, so 96 indices; the counts the
  // cases below expect (25, 50, 2 * 96) come from here. A change of the cell count changes them
  // too.
  auto mesh = std::make_shared<SurfaceMesh>(name);
  // A vertex is four 32-bit words: x, y, z and the normal as four signed bytes, 127 standing for
  // 1. The bytes are copied bit by bit into a float because the vertex array holds floats; a
  // numeric conversion would give another bit pattern.
  const int8_t normal[4] = {0, 0, 127, 0};
  float n;
  std::memcpy(&n, normal, 4);
  std::vector<float> words;
  // Rows run along x, so the vertex of column x in row y has index y * 5 + x. With size 1 the
  // columns stand at 0, 0.25, 0.5, 0.75 and 1, which the split cases rely on.
  for (int y = 0; y <= 4; ++y)
    for (int x = 0; x <= 4; ++x) words.insert(words.end(), {size * x / 4, size * y / 4, z, n});
  std::vector<uint32_t> indices;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t v = uint32_t(y * 5 + x);
      // Each cell is cut along the diagonal from v to v + 6. Cell 0 gives 0, 1, 6 and 0, 6, 5,
      // both anticlockwise seen from +z, in agreement with the stored normal.
      indices.insert(indices.end(), {v, v + 1, v + 6, v, v + 6, v + 5});
    }
  mesh->SetVertices(words, 4);
  if (wideIndices) {
    mesh->SetIndices32(indices);
  } else {
    // The highest index is 24, so narrowing to 16 bits loses nothing. The wide variant exists to
    // give a merge two meshes of different index width.
    std::vector<uint16_t> narrow(indices.begin(), indices.end());
    mesh->SetIndices16(narrow);
  }
  mesh->SetLocalBounds(glm::vec3(0, 0, z), glm::vec3(size, size, z));
  mesh->BuildCollisionMesh(false);
  return mesh;
}

// A rotation whose +y axis is `y`.
glm::mat4 WithYAxis(const glm::vec3& y) {
  // The helper must not be parallel to u, or the cross product is zero and normalizing it divides
  // by zero; hence the switch to the x axis when u is close to z. For y = (1, 0, 0) the columns
  // become (0, -1, 0), (1, 0, 0) and (0, 0, 1), a right-handed frame. z needs no normalizing, as x
  // and u are perpendicular unit vectors.
  const glm::vec3 u = glm::normalize(y);
  const glm::vec3 helper = std::abs(u.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
  const glm::vec3 x = glm::normalize(glm::cross(u, helper));
  const glm::vec3 z = glm::cross(x, u);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0);
  m[1] = glm::vec4(u, 0);
  m[2] = glm::vec4(z, 0);
  return m;
}

// A project over the test project file, placed with a plain coordinate frame.
class CorrectorTestProject : public VoxelProject {
 public:
  explicit CorrectorTestProject(Core* core) : VoxelProject(core, false) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
  }
};

// Cases call the logic's button handlers and mode methods directly instead of going through input
// events. Splits, merges, stores and deletes then run as tasks, and their completions are handled
// on this thread only inside TaskManager::Update. So a case can check the Busy state right after a
// trigger release, and has to call Drive before it looks at a result.
class MeshCorrectorGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_file = OvTest::MakeTestProject(m_dir.Path() / "db");
    ASSERT_TRUE(m_file->Open());
    m_project = new CorrectorTestProject(m_core.get());
    m_project->SetProjectFile(ProjectIO::Project(m_file));
    // The mesh manager stores through the accessor of the test project's database, which is the
    // one CheckDatabase later closes and reads from outside.
    m_project->GetMeshManager()->InjectDB(m_file->GetDBAccessor());
    // Core is handed the project made with new above; the fixture keeps a plain pointer and never
    // deletes it.
    m_core->SetProject(m_project);
    m_set = m_project->GetMeshSetPtr();
    ASSERT_NE(m_set, nullptr);
    m_tool = std::make_shared<Tool>(m_core.get(), "MeshCorrectorTool");
    m_tool->SetIsPrimary(true);
    // The component pointers are borrowed from the tool and dangle once it is gone.
    m_radial = m_tool->AddComponent<RadialMenuComponent>();
    m_tool->AddComponent<LinePointerComponent>();
    m_logic = m_tool->AddComponent<MeshCorrectorToolLogic>();
    m_scene = m_tool->AddComponent<MeshCorrectorToolScene>();
    m_menu = m_tool->AddComponent<MeshCorrectorToolMenuHandler>();
    m_tool->SortComponents();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
    m_core->GetVirtualDisplay()->SetControllers(m_controller, nullptr);
    // A default pugi node is a null node, on which lookups find nothing, so the logic gets no
    // parameters from it.
    m_logic->LoadParameters(pugi::xml_node());
    m_scene->SetUpDial();
    m_menu->Reset();
  }
  // Running tasks are finished first, while the tool, the project and the database they work on
  // still exist. The tool goes before the Core it was built with, the database after the Core, and
  // the GL context last, since GL objects can be freed only while their context lives.
  void TearDown() override {
    Drive();
    m_tool.reset();
    m_set.reset();
    m_core.reset();
    m_file.reset();
    OvTest::GLContextTest::TearDown();
  }

  MeshManager& Manager() { return *m_project->GetMeshManager(); }
  // Runs the frame thread's share of the tasks until the manager is idle and the tool is not
  // busy; `frame` runs between turns (the frame loop).
  void Drive(const std::function<void()>& frame = {}) {
    // The limit turns a task that never ends into a failure instead of a hung test run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both conditions are needed: the manager's count may be down while the tool still waits for
    // its completion to be handled on this thread. m_logic is null after a case has destroyed the
    // tool, and then the manager alone decides.
    while ((Manager().GetState() || (m_logic && m_logic->GetState() == Busy)) &&
           std::chrono::steady_clock::now() < until) {
      TaskManager::GetInstance()->Update();
      if (frame) frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more turn handles what was queued after the last turn of the loop, or when the loop did
    // not run at all because nothing was busy yet.
    TaskManager::GetInstance()->Update();
    // A failing ASSERT returns from Drive alone; the calling case goes on with its own checks.
    ASSERT_FALSE(Manager().GetState()) << "mesh tasks did not finish";
  }
  // Adds the meshes to the set and stores them, as meshes loaded with the project are.
  void AddStored(const std::vector<std::shared_ptr<SurfaceMesh>>& meshes) {
    for (const auto& mesh : meshes) {
      // The count is raised by hand, one per mesh, before AddMesh. It has to come down again as
      // the meshes are taken in, or the Drive below would run into its time limit.
      Manager().AdjustTaskCount(1);
      Manager().AddMesh(m_set, mesh->GetName(), mesh, 0);
    }
    // Adding must be complete before the set is saved, and the save complete before the case
    // starts, so that a later Busy state or log line belongs to the case's own action.
    Drive();
    Manager().SaveMeshSet(m_set);
    Drive();
  }
  std::shared_ptr<SurfaceMesh> Mesh(const std::string& name) { return m_set->GetMesh(name); }
  void Hover(const std::shared_ptr<SurfaceMesh>& mesh) { Manager().SetHoveredMesh(mesh, true); }
  void Release(CtrlButton button) { m_logic->OnButtonUnpress(m_controller, nullptr, button); }
  void Press(CtrlButton button) { m_logic->OnButtonPress(m_controller, nullptr, button); }
  // Setting the hovered mesh by hand stands in for the laser, and the release of the trigger is
  // what selects. No logic update may come in between, because it picks again with the laser and
  // would replace the hovered mesh.
  void Select(const std::shared_ptr<SurfaceMesh>& mesh) {
    Hover(mesh);
    Release(CtrlButton::Trigger);
  }
  // Holds the controller at the mesh-space point with its +y axis along the mesh-space
  // direction: the plane of the next split.
  void AimPlane(const glm::vec3& point, const glm::vec3& normal) {
    // The point is transformed with w = 1 so that the translation applies, the direction with w =
    // 0 so that it does not. WithYAxis normalizes, so the scale of the mesh set has no effect on
    // the direction.
    const glm::mat4 world = m_set->GetWorldTransform();
    m_controller->SetPosition(glm::vec3(world * glm::vec4(point, 1.0f)));
    m_controller->SetOrientation(WithYAxis(glm::vec3(world * glm::vec4(normal, 0.0f))));
  }
  // Needs a selected mesh (SplitSelected). The plane is x = const in mesh space with its normal
  // along +x, so the positive side is the one of greater x; y = 0.5 merely picks a point on that
  // plane.
  void Split(float x) {
    AimPlane(glm::vec3(x, 0.5f, 0.0f), glm::vec3(1, 0, 0));
    Release(CtrlButton::Trigger);
  }
  void LoadPrompt() { m_core->GetMenuStateMachine()->LoadToolLayouts(m_core->GetEventManager()); }
  std::string PromptText(const char* element) {
    auto* label = dynamic_cast<::Label*>(
        m_core->GetMenuStateMachine()->GetPanel(MenuStateMachine::kPrompt)->FindElement(element));
    // A missing element yields a text that no expectation matches, so the comparison fails
    // readably instead of following a null pointer.
    return label ? label->GetText() : std::string("(none)");
  }
  // Sends the event of a prompt button: in these cases promptOption1 is "No" and promptOption2 is
  // "Yes". The turn before Drive lets an answer queued for this thread start its mesh tasks;
  // otherwise Drive could find nothing running, start them in its closing turn and fail on them.
  void Answer(const char* option) {
    m_core->GetMenuStateMachine()->EventReceiver_OnEvent(
        QF::BasicEvents::GUIAction{option, "", 0, 0.0f});
    TaskManager::GetInstance()->Update();
    Drive();
  }
  // Sorted: new meshes join the set in the order their uploads end.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& mesh : m_set->GetMeshes()) names.push_back(mesh->GetName());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Runs `script` (plyvel and lz4) over the closed database; "ok" on success.
  std::string CheckDatabase(const std::string& script) {
    // LevelDB lets one process at a time hold a database, so it is closed here before Python opens
    // it. The mesh manager cannot store anything afterwards, which is why this is the last call of
    // a case.
    m_file->Database().Close();
    std::string out;
    // xs returns the x coordinate of each stored vertex. A record is read as a little-endian int32
    // compressed size l, l bytes of LZ4 data, an int32 uncompressed size at 4 + l, and an int32
    // count of words per vertex w at 8 + l. With w = 4 a vertex takes 16 bytes, so 19 vertices are
    // 304 bytes and give 19 numbers.
    const std::string header =
        "import sys, struct, plyvel, lz4.block\n"
        "db = plyvel.DB(sys.argv[1] + '/db')\n"
        "keys = [k.decode() for k, _ in db]\n"
        "def xs(name):\n"
        "    v = db.get(b'default::meshes::' + name.encode())\n"
        "    l = struct.unpack_from('<i', v, 0)[0]\n"
        "    raw = lz4.block.decompress(v[4:4 + l], uncompressed_size=struct.unpack_from('<i', v, "
        "4 + l)[0])\n"
        "    w = struct.unpack_from('<i', v, 8 + l)[0]\n"
        "    return [struct.unpack_from('<f', raw, 4 * w * i)[0] for i in range(len(raw) // (4 * w))]\n";
    // A failed Python assert ends the script before its print, so the output lacks "ok" and the
    // caller's comparison fails.
    OvTest::RunPythonIn(m_dir.Str(), header + script, &out);
    return out;
  }
  // These two labels together tell the four modes apart; either one alone is shared by several
  // modes.
  std::pair<std::string, std::string> Sections() const {
    return {m_radial->GetButtonLabel(RadialDirection::Left),
            m_radial->GetButtonLabel(RadialDirection::Down)};
  }

  OvTest::DefaultSettings m_settings;
  // Declared ahead of the Core and the database file, so it is destroyed after them and the folder
  // outlives what is open inside it.
  OvTest::TempDir m_dir;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::TestProject> m_file;
  VoxelProject* m_project = nullptr;
  std::shared_ptr<MeshSet> m_set;
  std::shared_ptr<Tool> m_tool;
  // A case that destroys m_tool has to set m_logic to null, because Drive reads it.
  RadialMenuComponent* m_radial = nullptr;
  MeshCorrectorToolLogic* m_logic = nullptr;
  MeshCorrectorToolScene* m_scene = nullptr;
  MeshCorrectorToolMenuHandler* m_menu = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
};

// Walks 11 states by 4 mode methods, 44 cells, and rebuilds the starting state for each one from
// the same two meshes.
TEST_F(MeshCorrectorGLTest, ModeChangesFollowTheTable) {
  using Sec = std::pair<std::string, std::string>;
  const Sec split{"Delete Mode", "Brush Mode"}, merge{"Split Mode", "Brush Mode"},
      del{"Merge Mode", "Brush Mode"}, brush{"Merge Mode", "Save Changes"};
  struct Row {
    MeshCorrectorState from;
    MeshCorrectorState to[4];  // by EnterSplitMode, EnterMergeMode, EnterDeleteMode, EnterBrushMode
  };
  // The pattern of the table: a mode's own method leaves its states alone, another mode's method
  // goes to that mode's idle state, and Busy refuses all four.
  const Row rows[] = {
      {SplitIdle, {SplitIdle, MergeIdle, DeleteIdle, BrushIdle}},
      {SplitSelected, {SplitSelected, MergeIdle, DeleteIdle, BrushIdle}},
      {SplitDone, {SplitDone, MergeIdle, DeleteIdle, BrushIdle}},
      {Busy, {Busy, Busy, Busy, Busy}},
      {MergeIdle, {SplitIdle, MergeIdle, DeleteIdle, BrushIdle}},
      {MergeFirstSelected, {SplitIdle, MergeFirstSelected, DeleteIdle, BrushIdle}},
      {MergeDone, {SplitIdle, MergeDone, DeleteIdle, BrushIdle}},
      {DeleteIdle, {SplitIdle, MergeIdle, DeleteIdle, BrushIdle}},
      {DeleteSelected, {SplitIdle, MergeIdle, DeleteSelected, BrushIdle}},
      {BrushIdle, {SplitIdle, MergeIdle, DeleteIdle, BrushIdle}},
      {BrushEditing, {SplitIdle, MergeIdle, DeleteIdle, BrushEditing}},
  };
  AddStored({CorrectorGrid("a.obj", 0.0f, false), CorrectorGrid("b.obj", 0.5f, true)});
  LoadPrompt();
  const auto a = Mesh("a.obj"), b = Mesh("b.obj");
  // Starts from SplitIdle through the menu's Reset, so that state and the default branch need no
  // steps. The ASSERT at the end leaves only the lambda.
  auto reach = [&](MeshCorrectorState state) {
    m_menu->Reset();
    switch (state) {
      case SplitSelected: Select(a); break;
      case SplitDone: Select(a); Split(0.6f); Drive(); break;
      // The same steps as for SplitDone without Drive: the completion is not handled on this
      // thread, so the tool stays Busy however fast the worker is.
      case Busy: Select(a); Split(0.6f); break;
      case MergeIdle: m_logic->EnterMergeMode(); break;
      case MergeFirstSelected: m_logic->EnterMergeMode(); Select(a); break;
      case MergeDone: m_logic->EnterMergeMode(); Select(a); Select(b); Drive(); break;
      case DeleteIdle: m_logic->EnterDeleteMode(); break;
      case DeleteSelected: m_logic->EnterDeleteMode(); Select(a); break;
      case BrushIdle: m_logic->EnterBrushMode(); break;
      case BrushEditing: m_logic->EnterBrushMode(); Select(a); break;
      default: break;
    }
    ASSERT_EQ(m_logic->GetState(), state);
  };
  // The order has to match the columns of Row::to and the sections array, as one index runs
  // through all three.
  void (MeshCorrectorToolLogic::*const modes[4])() = {
      &MeshCorrectorToolLogic::EnterSplitMode, &MeshCorrectorToolLogic::EnterMergeMode,
      &MeshCorrectorToolLogic::EnterDeleteMode, &MeshCorrectorToolLogic::EnterBrushMode};
  const Sec sections[4] = {split, merge, del, brush};
  for (const Row& row : rows) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE("from " + std::to_string(row.from) + " by mode " + std::to_string(mode));
      reach(row.from);
      const Sec before = Sections();
      (m_logic->*modes[mode])();
      EXPECT_EQ(m_logic->GetState(), row.to[mode]);
      // Busy sets the sections only for delete and brush; every other cell sets them.
      const bool busyRefusal = row.from == Busy && mode < 2;
      EXPECT_EQ(Sections(), busyRefusal ? before : sections[mode]);
      // Leaving a state drops what it held. After SplitDone this means that both pieces are gone
      // and the hidden source is shown again, so the next cell finds a.obj and b.obj as before.
      if (row.to[mode] != row.from) {
        EXPECT_TRUE(m_logic->GetSelection().empty());
        EXPECT_EQ(Names(), (std::vector<std::string>{"a.obj", "b.obj"})) << "results discarded";
        EXPECT_TRUE(a->IsVisible());
      }
      // In the Busy row the split is still running here and ends in SplitDone; in the Done rows
      // the tool's own mode kept the result. Rejecting it removes the new meshes before the next
      // cell starts.
      Drive();
      if (m_logic->GetState() == SplitDone || m_logic->GetState() == MergeDone) m_logic->RejectChanges();
    }
  }
  // Out of a pending result, mode changes wait for running mesh tasks.
  reach(SplitDone);
  // Raising the count makes the manager report running tasks although there are none. The matching
  // -1 is needed, or the Drive in TearDown would wait for its time limit.
  Manager().AdjustTaskCount(1);
  m_logic->EnterBrushMode();
  m_logic->RejectChanges();
  EXPECT_EQ(m_logic->GetState(), SplitDone);
  Manager().AdjustTaskCount(-1);
  m_logic->RejectChanges();
  EXPECT_EQ(m_logic->GetState(), SplitIdle);
}

// The new names drop the folder of "dir/cell.obj" and add _p or _n before the extension. As
// cell_p.obj is taken, the positive side gets the number 2, while cell_n.obj is free as it is.
TEST_F(MeshCorrectorGLTest, AcceptedSplitStoresBothSidesUnderFreeNames) {
  // "cell_p.obj" exists already: the positive side must not take over its records.
  AddStored({CorrectorGrid("dir/cell.obj", 0.0f, false), CorrectorGrid("cell_p.obj", 2.0f, false)});
  ProjectIO::DBAccessor& db = m_file->Database();
  // One record per family under the source's name, their content being of no interest. The script
  // below accepts no key that ends in this name, so accepting the split must erase these along
  // with the mesh itself.
  for (const char* family : {"meshMaterials::", "meshTransform::", "meshSpecificTags::"})
    ASSERT_TRUE(db.Put(db.ExperimentKey(std::string(family) + "dir/cell.obj"), "x"));
  LoadPrompt();
  OvTest::LogCapture log;
  const auto source = Mesh("dir/cell.obj");
  Select(source);
  EXPECT_EQ(m_logic->GetState(), SplitSelected);
  Split(0.6f);
  EXPECT_EQ(m_logic->GetState(), Busy);
  // The plane is kept while the split runs and is dropped on completion, as checked again after
  // Drive.
  EXPECT_EQ(m_logic->GetPlanes().size(), 1u);
  Drive();
  EXPECT_TRUE(log.Contains("I: 2 mesh splitting tasks have been pushed to queue.")) << log.Text();
  EXPECT_TRUE(log.Contains("I: mesh splitting tasks done.")) << log.Text();
  ASSERT_EQ(m_logic->GetState(), SplitDone);
  EXPECT_TRUE(m_logic->GetPlanes().empty());
  ASSERT_TRUE(m_logic->GetPositiveResult());
  EXPECT_EQ(m_logic->GetPositiveResult()->GetName(), "cell_p2.obj");
  EXPECT_EQ(m_logic->GetNegativeResult()->GetName(), "cell_n.obj");
  EXPECT_EQ(m_logic->GetNewMeshOrdinal(), 2);
  // The source is hidden but stays in the set, which lets a rejected split bring it back. It
  // leaves the set once the answer is "Yes".
  EXPECT_FALSE(source->IsVisible());
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"cell_n.obj", "cell_p.obj", "cell_p2.obj", "dir/cell.obj"}));
  // "_p" is the side the plane's normal points to.
  EXPECT_FLOAT_EQ(m_logic->GetPositiveResult()->GetVertices()[0], 0.75f);
  // Each piece starts with its first kept grid vertex. A cut at 0.6 leaves the columns 0, 0.25 and
  // 0.5 on the negative side (15 vertices) and 0.75 and 1 on the positive side (10).
  EXPECT_FLOAT_EQ(m_logic->GetNegativeResult()->GetVertices()[0], 0.0f);
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(PromptText("promptTitle"), "Accept changes?");
  EXPECT_EQ(PromptText("promptLabel"), "Would you like to save the changes made to the mesh?");

  Answer("promptOption2");  // "Yes"
  EXPECT_EQ(m_logic->GetState(), SplitIdle);
  EXPECT_TRUE(m_logic->GetSelection().empty());
  EXPECT_FALSE(m_logic->GetPositiveResult());
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell_n.obj", "cell_p.obj", "cell_p2.obj"}));
  EXPECT_EQ(m_set->GetUnsavedMeshCount(), 0u);
  // The 9 cut edges lie between the columns 0.5 and 0.75: one horizontal edge in each of the 5
  // rows of vertices and one diagonal in each of the 4 rows of cells. That makes 10 + 9 = 19 and
  // 15 + 9 = 24 vertices. The 1e-5 allows for rounding on the way through world space and back.
  EXPECT_EQ(CheckDatabase(R"(
assert not [k for k in keys if k.endswith('::dir/cell.obj')], keys
assert min(xs('cell_p2.obj')) > 0.6 - 1e-5 and max(xs('cell_n.obj')) < 0.6 + 1e-5
# 10 and 15 grid vertices, and one new vertex per side on each of the 9 cut edges
assert (len(xs('cell_p2.obj')), len(xs('cell_n.obj'))) == (19, 24)
assert set(xs('cell_p.obj')) == {0.0, 0.25, 0.5, 0.75, 1.0}
print('ok')
)"),
            "ok\n");
}

TEST_F(MeshCorrectorGLTest, RejectedOrMissedSplitsLeaveTheMeshAsItWas) {
  AddStored({CorrectorGrid("cell.obj", 0.0f, false)});
  LoadPrompt();
  const auto source = Mesh("cell.obj");
  // A plane beside the mesh cuts nothing: no prompt, still selected, no plane kept.
  Select(source);
  // The grid spans x from 0 to 1, so the plane x = 3 has the whole mesh on one side.
  Split(3.0f);
  Drive();
  EXPECT_EQ(m_logic->GetState(), SplitSelected);
  EXPECT_EQ(m_logic->GetSelection().size(), 1u);
  EXPECT_TRUE(m_logic->GetPlanes().empty());
  EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.obj"});
  EXPECT_TRUE(source->IsVisible());

  // No new Select: the missed split left the tool in SplitSelected, and that is enough for the
  // next cut.
  Split(0.3f);
  Drive();
  ASSERT_EQ(m_logic->GetState(), SplitDone);
  // In the sorted list "cell.obj" comes first because '.' sorts before '_'.
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell.obj", "cell_n.obj", "cell_p.obj"}));
  Answer("promptOption1");  // "No"
  EXPECT_EQ(m_logic->GetState(), SplitIdle);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.obj"});
  EXPECT_TRUE(source->IsVisible());
  EXPECT_FALSE(source->IsHighlighted());
  // The pieces were in the set while the prompt was open but must have left no record. The second
  // assert looks for _p and _n anywhere in a key, so no other key in this database may contain
  // them.
  EXPECT_EQ(CheckDatabase("assert [k for k in keys if k.endswith('::cell.obj')]\n"
                          "assert not [k for k in keys if '_p' in k or '_n' in k], keys\n"
                          "print('ok')\n"),
            "ok\n");
}

TEST_F(MeshCorrectorGLTest, MergePutsTheWideMeshFirstAndStoresTheJoin) {
  // The narrow mesh is selected first and the wide one second, so the order of the result shows
  // that the index width decides and not the order of selection.
  AddStored({CorrectorGrid("cell.obj", 0.0f, false), CorrectorGrid("wide.obj", 0.5f, true)});
  LoadPrompt();
  const auto a = Mesh("cell.obj"), b = Mesh("wide.obj");
  ASSERT_TRUE(a->HasShortIndices());
  ASSERT_FALSE(b->HasShortIndices());
  OvTest::LogCapture log;
  m_logic->EnterMergeMode();
  Select(a);
  EXPECT_EQ(m_logic->GetState(), MergeFirstSelected);
  Select(a);  // the same mesh again does nothing
  EXPECT_EQ(m_logic->GetState(), MergeFirstSelected);
  Select(b);
  EXPECT_EQ(m_logic->GetState(), Busy);
  Drive();
  EXPECT_TRUE(log.Contains("I: 1 mesh merging task has been pushed to queue.")) << log.Text();
  ASSERT_EQ(m_logic->GetState(), MergeDone);
  // The name comes from the mesh selected first, although the vertices of the other one lead.
  const auto merged = Mesh("cell_m.obj");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->GetVertexCount(), 50);
  EXPECT_EQ(merged->GetIndexCount(), 2 * 96);
  // (wide, cell): the first vertex is the wide mesh's, at z = 0.5.
  ASSERT_FALSE(merged->GetVertices().empty());
  // Word 2 of a vertex is its z; 0 here would mean that the narrow mesh came first.
  EXPECT_FLOAT_EQ(merged->GetVertices()[2], 0.5f);
  // Unlike the source of a split, both sources of a merge stay visible while the prompt is open.
  EXPECT_TRUE(a->IsVisible() && b->IsVisible());
  EXPECT_EQ(PromptText("promptTitle"), "Accept changes?");

  Answer("promptOption2");
  EXPECT_EQ(m_logic->GetState(), MergeIdle);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell_m.obj"});
  EXPECT_EQ(CheckDatabase(R"(
assert not [k for k in keys if k.endswith('::cell.obj') or k.endswith('::wide.obj')], keys
assert len(xs('cell_m.obj')) == 50
print('ok')
)"),
            "ok\n");
}

TEST_F(MeshCorrectorGLTest, DeleteAsksFirst) {
  AddStored({CorrectorGrid("cell.obj", 0.0f, false), CorrectorGrid("keep.obj", 1.0f, false)});
  LoadPrompt();
  m_logic->EnterDeleteMode();
  // Selecting is enough to raise the prompt; nothing is removed before the answer.
  Select(Mesh("cell.obj"));
  EXPECT_EQ(m_logic->GetState(), DeleteSelected);
  EXPECT_EQ(PromptText("promptTitle"), "Accept changes?");
  Answer("promptOption1");
  EXPECT_EQ(m_logic->GetState(), DeleteIdle);
  EXPECT_TRUE(m_logic->GetSelection().empty());
  EXPECT_EQ(Names().size(), 2u);
  Select(Mesh("cell.obj"));
  Answer("promptOption2");
  EXPECT_EQ(m_logic->GetState(), DeleteIdle);
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.obj"});
  // The kept mesh must not only have its record: xs has to unpack it and find at least one vertex.
  EXPECT_EQ(CheckDatabase("assert not [k for k in keys if k.endswith('::cell.obj')], keys\n"
                          "assert xs('keep.obj')\nprint('ok')\n"),
            "ok\n");
}

TEST_F(MeshCorrectorGLTest, BrushPaintsWhileTheTriggerIsHeldAndSavesWhatIsLeft) {
  // 0.02 wide in the world, vertices 0.005 apart: the largest brush covers all of it, the
  // smallest one vertex.
  const glm::mat4 world = m_set->GetWorldTransform();
  // The length of the matrix's first column is the scale from mesh space to the world. Sizes are
  // divided by it, since the brush radius is a world length.
  const float scale = glm::length(glm::vec3(world[0]));
  AddStored({CorrectorGrid("cell.obj", 0.0f, false, 0.02f / scale)});
  const auto mesh = Mesh("cell.obj");
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  auto tipAt = [&](const glm::vec3& p) {
    // The tip is 0.07 ahead of the controller along -z.
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(glm::vec3(world * glm::vec4(p, 1.0f)) + glm::vec3(0, 0, 0.07f));
  };
  auto frame = [&] {
    // The renderer keeps what was added until it is cleared, so without this the sphere read back
    // could be one from an earlier frame.
    renderer.Clear(false);
    m_logic->Update(0.01f);
    m_set->Update(nullptr, glm::vec3(0.0f), 0.01f);
  };
  auto sphereColour = [&] {
    // back() on an empty list is undefined, so a colour that matches nothing is returned instead.
    // ASSERT cannot be used, because this lambda returns a value.
    EXPECT_FALSE(renderer.GetSphereIndices().empty());
    if (renderer.GetSphereIndices().empty()) return glm::ivec3(-1);
    return glm::ivec3(renderer.GetVertices()[size_t(renderer.GetSphereIndices().back())].colour);
  };
  m_logic->EnterBrushMode();
  Select(mesh);
  ASSERT_EQ(m_logic->GetState(), BrushEditing);
  tipAt(glm::vec3(0.01f / scale, 0.01f / scale, 0.0f));
  frame();
  EXPECT_EQ(sphereColour(), glm::ivec3(10, 120, 10)) << "drawn without the trigger";
  EXPECT_EQ(mesh->GetPaintedVertexCount(), 0);
  Press(CtrlButton::Grip);
  frame();
  // With the grip held the sphere has a third of its brightness: 120 becomes 40 and 10 becomes 3.
  EXPECT_EQ(sphereColour(), glm::ivec3(3, 40, 3));
  Release(CtrlButton::Grip);
  EXPECT_TRUE(m_logic->GetBrushSign());

  // "Save Changes" with nothing painted: no task.
  m_logic->AcceptChanges();
  EXPECT_EQ(m_logic->GetState(), BrushIdle);
  EXPECT_FALSE(Manager().GetState());
  EXPECT_EQ(m_radial->GetButtonLabel(RadialDirection::Down), "Save Changes");

  // Everything painted: the paint is cleared, nothing stored.
  Select(mesh);
  // Detent 49 is a radius of 0.04. From the middle of the grid the corners are 0.01 * sqrt(2),
  // about 0.014, away, so all 25 vertices are inside.
  m_scene->GetDial().index[1] = 49;
  Press(CtrlButton::Trigger);
  frame();
  Release(CtrlButton::Trigger);
  ASSERT_EQ(mesh->GetPaintedVertexCount(), 25);
  m_logic->AcceptChanges();
  EXPECT_EQ(m_logic->GetState(), BrushIdle);
  // Removing all vertices would leave an empty mesh, so the mesh keeps its 25 and only the paint
  // goes.
  EXPECT_EQ(mesh->GetPaintedVertexCount(), 0);
  EXPECT_EQ(mesh->GetVertexCount(), 25);

  // A small brush at one corner: the rest is stored and drawn.
  Select(mesh);
  // Detent 0 is a radius of 0.0008, well below the spacing of 0.005, so only the corner vertex
  // under the tip is reached.
  m_scene->GetDial().index[1] = 0;
  tipAt(glm::vec3(0.0f, 0.0f, 0.0f));
  Press(CtrlButton::Trigger);
  frame();
  Release(CtrlButton::Trigger);
  frame();
  ASSERT_EQ(mesh->GetPaintedVertexCount(), 1);
  m_logic->AcceptChanges();
  EXPECT_EQ(m_logic->GetState(), Busy);
  Drive();
  EXPECT_EQ(m_logic->GetState(), BrushIdle);
  EXPECT_EQ(mesh->GetVertexCount(), 24);
  EXPECT_TRUE(mesh->GetVertices().empty()) << "the CPU copy goes with the upload";
  ASSERT_NE(mesh->GetCollisionMesh(), nullptr);
  // The collision mesh keeps its own positions, three floats per vertex, and must have been
  // rebuilt without the removed one.
  EXPECT_EQ(mesh->GetCollisionMesh()->GetVertices().size(), 24u * 3);
  EXPECT_EQ(CheckDatabase("assert len(xs('cell.obj')) == 24\nprint('ok')\n"), "ok\n");
}

TEST_F(MeshCorrectorGLTest, WristSelectionWhileBusyActsAfterTheTask) {
  AddStored({CorrectorGrid("cell.obj", 0.0f, false)});
  Select(Mesh("cell.obj"));
  Split(0.5f);
  ASSERT_EQ(m_logic->GetState(), Busy);
  // The time limit shows that the handler returns at once and does not wait for the split; the
  // choice is remembered and acted on in a later logic update.
  const auto started = std::chrono::steady_clock::now();
  m_menu->EventReceiver_OnEvent({"wrist_selection_action", "", 0, 0.0f});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  EXPECT_TRUE(m_logic->HasDeferredWristSelection());
  // The frame loop keeps running while the task works.
  Drive([&] { m_logic->Update(0.01f); });
  // The completion may have been handled in Drive's closing turn, after the last frame; this
  // update acts on the deferred selection in that case.
  m_logic->Update(0.01f);
  EXPECT_FALSE(m_logic->HasDeferredWristSelection());
  EXPECT_EQ(m_logic->GetState(), SplitIdle);
  EXPECT_EQ(Names(), std::vector<std::string>{"cell.obj"});
  EXPECT_TRUE(Mesh("cell.obj")->IsVisible());
}

TEST_F(MeshCorrectorGLTest, ToolsGoneDuringTheirTasksLeaveNoCountBehind) {
  AddStored({CorrectorGrid("cell.obj", 0.0f, false), CorrectorGrid("wide.obj", 0.5f, true)});
  LoadPrompt();
  // A split, then the tool goes while it runs.
  Select(Mesh("cell.obj"));
  Split(0.5f);
  ASSERT_EQ(m_logic->GetState(), Busy);
  // From here m_radial, m_scene and m_menu point to destroyed components and must not be used. The
  // next Drive is the real check: the split raised the manager's count, and it has to return to
  // zero with no tool left to receive the result.
  m_tool.reset();
  m_logic = nullptr;
  Drive();
  EXPECT_EQ(Names(), (std::vector<std::string>{"cell.obj", "wide.obj"}));
  // An accepted delete, then the tool goes before the completion.
  m_tool = std::make_shared<Tool>(m_core.get(), "MeshCorrectorTool");
  m_tool->SetIsPrimary(true);
  // The logic is added alone, without radial menu, laser or scene, and still has to select and
  // delete.
  m_logic = m_tool->AddComponent<MeshCorrectorToolLogic>();
  m_tool->SetController(m_controller);
  m_logic->EnterDeleteMode();
  Select(Mesh("cell.obj"));
  m_logic->AcceptChanges();
  ASSERT_EQ(m_logic->GetState(), Busy);
  m_tool.reset();
  m_logic = nullptr;
  Drive();
  // The delete was accepted before the tool went, so it is carried out, whereas the pieces of the
  // abandoned split above were dropped.
  EXPECT_EQ(Names(), std::vector<std::string>{"wide.obj"});
}

TEST_F(MeshCorrectorGLTest, SplitAndMergeWithTheFrameLoopRunning) {
  AddStored({CorrectorGrid("a.obj", 0.0f, false), CorrectorGrid("b.obj", 0.5f, true)});
  // Runs on each turn of Drive, so the tool, its scene and the mesh set are updated while worker
  // tasks handle the same meshes.
  auto frames = [&] {
    m_logic->Update(0.01f);
    m_scene->Update(0.01f);
    m_set->Update(m_core->GetGeometryRenderer(), glm::vec3(0.0f), 0.01f);
  };
  for (int round = 0; round < 3; ++round) {
    m_logic->EnterSplitMode();
    Select(Mesh("a.obj"));
    // The cuts are at 0.4, 0.5 and 0.6; 0.5 falls on a column of grid vertices, the other two
    // between columns.
    Split(0.4f + 0.1f * float(round));
    Drive(frames);
    ASSERT_EQ(m_logic->GetState(), SplitDone);
    m_logic->RejectChanges();
    m_logic->EnterMergeMode();
    Select(Mesh("a.obj"));
    Select(Mesh("b.obj"));
    Drive(frames);
    ASSERT_EQ(m_logic->GetState(), MergeDone);
    m_logic->RejectChanges();
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.obj", "b.obj"}));
  }
}

TEST_F(MeshCorrectorGLTest, LaserPicksTheMeshItPointsAt) {
  AddStored({CorrectorGrid("cell.obj", 0.0f, false)});
  Mesh("cell.obj")->SetOpacity(1.0f);  // opaque meshes are picked
  const glm::mat4 world = m_set->GetWorldTransform();
  const glm::vec3 target(world * glm::vec4(0.5f, 0.5f, 0.0f, 1.0f));
  const glm::vec3 from(world * glm::vec4(0.5f, 0.5f, 1.0f, 1.0f));
  m_controller->SetPosition(from);
  // The up vector must not be parallel to the line of sight, or lookAt has no solution. The first
  // column of WithYAxis is perpendicular to the given direction, whatever the mesh set's transform
  // is.
  const glm::vec3 up(WithYAxis(target - from)[0]);
  // lookAt maps the world into the view, so its inverse is the pose that looks at the target along
  // its -z axis. mat3 drops the translation, as the position is set separately.
  m_controller->SetOrientation(glm::mat4(glm::mat3(glm::inverse(glm::lookAt(from, target, up)))));
  m_logic->Update(0.01f);
  EXPECT_EQ(Manager().GetHoveredMesh(true), Mesh("cell.obj"));
  // A miss: the laser in the split colour, 100 long from 0.05 ahead of the controller.
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  // The direction stays and the start moves 100 to the side, so the ray passes the mesh.
  m_controller->SetPosition(from + glm::vec3(100.0f, 0.0f, 0.0f));
  m_logic->Update(0.01f);
  EXPECT_EQ(Manager().GetHoveredMesh(true), nullptr);
  ASSERT_EQ(renderer.GetVertices().size(), 2u);
  EXPECT_NEAR(glm::distance(renderer.GetVertices()[0].position, renderer.GetVertices()[1].position),
              100.0f - 0.05f, 1e-3f);
  EXPECT_EQ(glm::ivec3(renderer.GetVertices()[0].colour), glm::ivec3(120, 10, 10));
  EXPECT_FALSE(m_logic->IsUnavailable());
}

TEST_F(MeshCorrectorGLTest, DialSetsTheBrushRadius) {
  // Before the first update the radius is that of detent 0; the flip to axis 1 lands on 25.
  EXPECT_FLOAT_EQ(m_scene->GetBrushRadius(), 0.0008f);
  EXPECT_EQ(m_scene->GetDial().detents[1], 50);
  // 40 updates of 0.011 s are 0.44 s, enough for the dial to turn over to its second axis.
  for (int k = 0; k < 40; ++k) m_scene->Update(0.011f);
  EXPECT_EQ(m_scene->GetDial().activeAxis, 1);
  // The radius is 0.0008 * (index + 1): 0.0208 at detent 25 and 0.04 at 49, the last of the 50.
  EXPECT_FLOAT_EQ(m_scene->GetBrushRadius(), 0.0208f);
  m_scene->GetDial().index[1] = 49;
  EXPECT_FLOAT_EQ(m_scene->GetBrushRadius(), 0.04f);
  m_scene->GetDial().index[1] = 25;

  auto circle = [&](int frames) {
    // Steps of 0.3 radian over 20 frames sweep 5.7 radians, almost one turn of the pad, in 0.22 s.
    for (int k = 0; k < frames; ++k) {
      const float a = 0.3f * float(k);
      m_controller->SetAxis(glm::vec2(std::cos(a), std::sin(a)));
      m_scene->Update(0.011f);
    }
  };
  // A touch shorter than 0.3 s turns nothing.
  m_scene->OnButtonTouch(m_controller, nullptr, CtrlButton::Pad);
  circle(20);
  EXPECT_EQ(m_scene->GetDial().index[1], 25);
  EXPECT_FALSE(m_scene->GetDial().engaged);
  m_scene->OnButtonUntouch(m_controller, nullptr, CtrlButton::Pad);
  // A resting touch turns it, with one click per detent.
  m_controller->ClearPulses();
  m_scene->OnButtonTouch(m_controller, nullptr, CtrlButton::Pad);
  // 30 updates are 0.33 s, just over the 0.3 s of rest that engage the dial. The finger must not
  // circle yet, as the next check tells engaging from turning.
  for (int k = 0; k < 30; ++k) m_scene->Update(0.011f);
  EXPECT_TRUE(m_scene->GetDial().engaged);
  circle(20);
  const int turned = m_scene->GetDial().index[1];
  // Only a change is checked, not its direction or its size.
  EXPECT_NE(turned, 25);
  EXPECT_FALSE(m_controller->GetPulses().empty());
  // A click on the pad freezes the dial.
  m_controller->SetButton(CtrlButton::Pad, 3);
  circle(20);
  EXPECT_EQ(m_scene->GetDial().index[1], turned);
  m_controller->SetButton(CtrlButton::Pad, 0);
  m_scene->OnButtonUntouch(m_controller, nullptr, CtrlButton::Pad);
  EXPECT_FALSE(m_scene->GetDial().engaged);
  EXPECT_FALSE(m_scene->GetTouch().controller);
}

TEST_F(MeshCorrectorGLTest, MenuActionsAndProjectReset) {
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  EXPECT_NE(m_menu->menu->FindElement("mesh_bounded_slice_checkbox"), nullptr);
  // Dimmed in the tool list while the project has no meshes, pending or loaded.
  EXPECT_TRUE(m_logic->IsUnavailable());
  // A name that is merely announced counts as a mesh. This must come before AddStored, whose
  // loaded mesh would hide the difference.
  m_set->AddPendingMesh("later.obj");
  EXPECT_FALSE(m_logic->IsUnavailable());
  AddStored({CorrectorGrid("cell.obj", 0.0f, false)});
  m_logic->EnterMergeMode();
  Select(Mesh("cell.obj"));
  OvTest::LogCapture log;
  // The action is a known one: it leaves the merge selection alone and logs nothing, unlike the
  // unknown name below.
  m_menu->EventReceiver_OnEvent({"mesh_bounded_slice", "", 1, 0.0f});
  EXPECT_EQ(m_logic->GetState(), MergeFirstSelected);
  EXPECT_EQ(log.Text(), "");
  m_menu->EventReceiver_OnEvent({"wrist_menu_other", "", 0, 0.0f});
  EXPECT_TRUE(log.Contains("I: Unexpected event wrist_menu_other")) << log.Text();
  m_menu->Reset();
  EXPECT_EQ(m_logic->GetState(), SplitIdle);
  EXPECT_TRUE(m_logic->GetSelection().empty());
  EXPECT_EQ(m_radial->GetButtonLabel(RadialDirection::Up), "Reset");
  EXPECT_EQ(m_radial->GetButtonLabel(RadialDirection::Center), "Cancel");
  // LoadMenu was called in this case, so the menu is freed here. Its events are unregistered
  // first, since one arriving later would reach a deleted element, and the pointer is cleared so
  // that the handler does not keep a dangling one.
  m_menu->menu->UnregisterEvents();
  delete m_menu->menu;
  m_menu->menu = nullptr;
}

}  // namespace
