// The volume action menu over a real GL context: its layouts and templates as shipped, a small
// scheme file of its own (render 0 with a colour map, emission, maximum projection, gradient
// and difference options; render 1 the surface render) compiled from trivial shaders, and
// projects made in memory. What peers receive is read back from the local world state.
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/meshset/meshset.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "foundation/voxels/renderschemes/schemefixture.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/stringconversions.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "taskmanager/taskmanager.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Action = QF::BasicEvents::GUIAction;
using Menu = DenseVoxelActionMenuState;
namespace Offset = StateSync::RecordOffset;

// Names repeat across types: Brightness is a float and a vec3, Contrast a float and a vec4. A
// lookup therefore needs the type as well as the name. The bounds of the log-scale sliders are
// natural logarithms, so -2.302585 to 2.302585 spans factors of 0.1 to 10. "Brightness  Ch. 4" is
// spelled with two spaces, and lookups must match that.
const char kSchemeSliders[] = R"(
    <parameter type="float" name="Performance" uniform="u_performance" min="0" max="1" default="0.5"/>
    <parameter type="float" name="Brightness" uniform="u_intensity" logScale="true" min="-2.302585" max="2.302585" default="1"/>
    <parameter type="vec3" name="Brightness" uniform="u_intensity_rgb" logScale="true" multiChannel="true" min="-2.302585 -2.302585 -2.302585" max="2.302585 2.302585 2.302585" default="1 1 1"/>
    <parameter type="float" name="Brightness  Ch. 4" uniform="u_intensity_alpha" logScale="true" min="-2.302585" max="2.302585" default="1"/>
    <parameter type="float" name="Contrast" uniform="u_contrast" min="0" max="4" default="1"/>
    <parameter type="vec4" name="Contrast" uniform="u_channelContrasts" multiChannel="true" min="0 0 0 0" max="4 4 4 4" default="1 2 3 4"/>
    <parameter type="vec2" name="Threshold" uniform="u_threshold" logScale="true" unit="true" double="true" min="-4 -4" max="0 0" default="0 1"/>
    <parameter type="vec2" name="Window" uniform="u_select" logScale="true" unit="true" double="true" min="-4 -4" max="0 0" default="0 1"/>
    <parameter type="vec4" name="RGBA Threshold Low" uniform="u_channelThresholdsLow" logScale="true" unit="true" multiChannel="true" min="-4 -4 -4 -4" max="0 0 0 0" default="0 0 0 0"/>
    <parameter type="vec4" name="RGBA Threshold High" uniform="u_channelThresholdsHigh" logScale="true" unit="true" multiChannel="true" min="-4 -4 -4 -4" max="0 0 0 0" default="1 1 1 1"/>
    <parameter type="vec4" name="RGBA Window Low" uniform="u_channelWindowsLow" logScale="true" unit="true" multiChannel="true" min="-4 -4 -4 -4" max="0 0 0 0" default="0 0 0 0"/>
    <parameter type="vec4" name="RGBA Window High" uniform="u_channelWindowsHigh" logScale="true" unit="true" multiChannel="true" min="-4 -4 -4 -4" max="0 0 0 0" default="1 1 1 1"/>
    <parameter type="float" name="Opacity" uniform="u_opacity" logScale="true" min="-4.605170" max="2.302585" default="1"/>
)";

// Every uniform of the sliders above, used so that no variant's program drops one.
const char kFragment[] = R"(#version 330 core
out vec4 c;
uniform float u_performance, u_intensity, u_intensity_alpha, u_contrast, u_opacity;
uniform vec3 u_intensity_rgb;
uniform vec2 u_threshold, u_select;
uniform vec4 u_channelContrasts, u_channelThresholdsLow, u_channelThresholdsHigh,
             u_channelWindowsLow, u_channelWindowsHigh;
void main() {
  c = vec4(u_performance + u_intensity + u_intensity_alpha + u_contrast + u_opacity) +
      vec4(u_intensity_rgb, 1.0) + vec4(u_threshold, u_select) + u_channelContrasts +
      u_channelThresholdsLow + u_channelThresholdsHigh + u_channelWindowsLow + u_channelWindowsHigh;
}
)";
// Each vertex lands on the same point, so nothing is drawn; the shader exists to let the programs
// compile and link.
const char kVertex[] = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";

// Encodes raw bytes as the library's thumbnail text; the length is passed along, so zero bytes
// inside a picture do not end it early.
std::string Base64(const std::string& bytes) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
}

// Records the GUI actions emitted with the wrist menu's bit.
struct WristEchoes : QF::EventReceiver<Action> {
  // Keeps a copy of each action in order of arrival, so tests can compare both the contents and
  // the sequence.
  void EventReceiver_OnEvent(const Action& action) override { seen.push_back(action); }
  std::vector<Action> seen;
};

// The fixture gives each test a small scheme of its own in a temporary resource directory. Open
// pushes the menu, Send emits an action whose effects can be read as soon as it returns, and
// Update runs one frame, in which a menu marked dirty is rebuilt. The scheme registries are
// static, so what was in them is saved first and put back at the end.
class VolumeActionMenuTest : public OvMenuTest::MenuGLCoreTest {
 protected:
  void SetUp() override {
    OvMenuTest::MenuGLCoreTest::SetUp();
    // Taken before ClearRegistries below, which would leave nothing to save.
    m_found = OvTest::SchemeRegistries::Now();
    // The scheme is opened by a relative name, so the temporary directory has to be on the search
    // path first.
    QF::FileSystem::AddResourcesSearchPath(m_resources.Path().string());
    WriteScheme();
    ClearRegistries();
    OvTest::LogCapture quiet;
    // Comes after the files are written and the registries emptied, so that the two renders of
    // this file get the ids 0 and 1 the tests rely on.
    RenderSchemes::OpenSchemeFile("test/scheme.xml");
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    // The state machine is reached through the Core, so this pointer is dropped before the Core
    // goes.
    m_menus = nullptr;
    // The Core and its projects go before the registries they draw from are emptied; the saved
    // contents return after that.
    m_core.reset();
    ClearRegistries();
    // The colour maps and renders of the program's started application, for the tests after.
    m_found.Put();
    OvMenuTest::MenuGLCoreTest::TearDown();
    testing::internal::GetCapturedStdout();
  }
  // These containers are shared by the whole process. Left filled, they would shift the ids of the
  // renders loaded next and mix in other colour maps.
  static void ClearRegistries() {
    RenderSchemes::GetRenderArray().clear();
    RenderSchemes::Free();
    RenderSchemes::GetOldPalettes().clear();
    RenderSchemes::GetPaletteRaster().clear();
  }
  // Creates the missing parent directories, because a file stream does not, and would write
  // nothing without reporting it here.
  void Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_resources.Path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // Options (in this order) COLORMAP, EMISSION, MAXPROJECTION, GRAD (hidden while COLORMAP
  // is on), DIFF; EMISSION and MAXPROJECTION exclude each other; globals CUT_PLANE and ROI.
  void WriteScheme() {
    // Both renders carry the same sliders, so a slider can be looked up by name under either.
    // Surface differs in its default define and has no options of its own.
    Write("test/scheme.xml", std::string(R"(<RenderSchemes>
  <global_option name="CUT_PLANE" defines="CUT_PLANE"/>
  <global_option name="ROI" defines="ROI"/>
  <render name="Default" fshader="T" vshader="T">
    <defaultDefines list=""/>)") + kSchemeSliders + R"(
    <option name="COLORMAP" text="Colour map" icon="COLORRGB_icon.pvr" defines="COLORMAP"/>
    <option name="EMISSION" text="Emission" icon="EMISSION_icon.pvr" defines="EMISSION" hideif="MAXPROJECTION"/>
    <option name="MAXPROJECTION" text="Maximum" icon="MAXPROJECTION_icon.pvr" defines="MAXPROJECTION" hideif="EMISSION"/>
    <option name="GRAD" text="Gradient" defines="GRAD" hideif="COLORMAP"/>
    <option name="DIFF" text="Difference" defines="DIFF"/>
    <option_rule condition="EMISSION"><inactive name="MAXPROJECTION"/></option_rule>
    <option_rule condition="MAXPROJECTION"><inactive name="EMISSION"/></option_rule>
    <option_rule condition="DIFF"><inactive name="GRAD"/><inactive name="COLORMAP"/></option_rule>
  </render>
  <render name="Surface" fshader="T" vshader="T">
    <defaultDefines list="-SURFACE"/>)" + kSchemeSliders + R"(
  </render>
</RenderSchemes>
)");
    Write("shaders/DVR/T.vs", kVertex);
    // Seven switches give 128 combinations, and with the two bases 256 fragment shaders, so
    // whichever variant a test turns on finds its file.
    const std::vector<std::string> options = {"COLORMAP", "EMISSION", "MAXPROJECTION", "GRAD",
                                              "DIFF", "CUT_PLANE", "ROI"};
    for (const std::string base : {"", "-SURFACE"})
      for (unsigned set = 0; set < (1u << options.size()); ++set) {
        // The file name lists the defines from the end of the options to their start: COLORMAP
        // with GRAD gives T-GRAD-COLORMAP.fs, and the surface render puts -SURFACE in front of
        // them.
        std::string defines = base;
        // The test happens before the decrement, so the unsigned index runs from 6 down to 0 and
        // the loop ends without using a wrapped value.
        for (size_t i = options.size(); i-- > 0;)
          if (set & (1u << i)) defines += "-" + options[i];
        Write("shaders/DVR/T" + defines + ".fs", kFragment);
      }
  }

  // Builds a project over data held in memory, one 8-bit frame unless told otherwise. It is not
  // yet current: callers pass the pointer to the Core with SetProject or SetAttachedProject.
  VoxelProject* MakeProject(int channels, ProjectIO::DataType type = ProjectIO::UINT8,
                            int frames = 1) {
    OvTest::MemoryProject::Options options;
    options.channels = ProjectIO::Channels(channels);
    options.dataType = type;
    options.frames = frames;
    auto* project = new VoxelProject(m_core.get(), false);
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    return project;
  }
  // A project of `channels` channels made current, under two base states.
  VoxelProject* UseProject(int channels, ProjectIO::DataType type = ProjectIO::UINT8,
                           int frames = 1) {
    VoxelProject* project = MakeProject(channels, type, frames);
    // The project must be current before Open, since the menu takes its sliders, channels and
    // frames from it.
    m_core->SetProject(project);
    return project;
  }
  Menu* Open() {
    testing::internal::CaptureStdout();
    m_menus = m_core->GetMenuStateMachine();
    // Two empty states go below the menu because closing it pops two states: the menu and one of
    // these leave, and the other still stands.
    m_menus->PushState<EmptyMenuState>();
    m_menus->PushState<EmptyMenuState>();
    m_menu = m_menus->PushState<Menu>();
    testing::internal::GetCapturedStdout();
    return m_menu;
  }
  // One frame of 16 ms. Actions may only mark the content dirty; the rebuild they ask for happens
  // in here.
  void Update() {
    testing::internal::CaptureStdout();
    m_menus->Update(0.016f);
    testing::internal::GetCapturedStdout();
  }
  // The default mask 1 addresses view 0, where this menu listens. Tests pass 32, bit 5, for the
  // wrist menu and 0x80, bit 7, for the prompt. The handlers run inside Emit, so results can be
  // read right after the call.
  void Send(const std::string& name, const std::string& argument = "", float value = 0.0f,
            bool dragging = false, int checked = 0, float value2 = 0.0f, uint64_t mask = 1) {
    Action action;
    action.action = name;
    action.argument = argument;
    action.value = value;
    action.value2 = value2;
    action.checked = checked;
    action.inProgress = dragging;
    testing::internal::CaptureStdout();
    m_core->GetEventManager()->Emit(action, mask);
    testing::internal::GetCapturedStdout();
  }
  // Searches afresh on each call, because a pointer kept across a rebuild may belong to an element
  // that has been replaced.
  GUIElement* Element(const std::string& name) { return m_menu->GetRoot()->FindElement(name); }
  template <typename T>
  T* ElementAs(const std::string& name) {
    // Gives null both when the element is missing and when it is of another type, so tests assert
    // on the result before relying on it.
    return dynamic_cast<T*>(Element(name));
  }
  std::string LabelText(const std::string& element) {
    auto* label = dynamic_cast<Label*>(Element(element));
    // The marker text keeps a missing label apart from a label that is empty.
    return label ? label->GetText() : "<none>";
  }
  // The reference is to the render that is current now. After a switch of renders a kept reference
  // still means the previous one, so tests that switch call this again.
  RenderSchemes::Render& Current() { return *m_core->GetCurrentProject()->GetRenderSchemes()->GetCurrentRender(); }
  // Section 2 of the world state holds the slider values shared for the main project. The result
  // is empty when nothing was written there, and the section is read only if it has bytes.
  std::string SharedUniforms() {
    std::string text;
    StateSync::WorldState* world = m_core->GetWorldState();
    if (!world->GetSectionBytes(2).empty()) world->ReadSection(2, text);
    return text;
  }
  // An empty section is the starting point for proving that a later action did or did not send
  // anything.
  void ClearSharedUniforms() { m_core->GetWorldState()->WriteSection(2, std::string()); }
  // The titles of the blocks of `parent`, with their top constraint.
  std::vector<std::pair<std::string, float>> Blocks(GUIElement* parent) {
    std::vector<std::pair<std::string, float>> blocks;
    for (const std::unique_ptr<GUIElement>& block : parent->GetChildren()) {
      // The channel block contains sliders with titles of their own, and a search below it would
      // return one of those. It is therefore reported under its element name.
      auto* title = block->GetName() == "ChannelControls"
                        ? nullptr
                        : dynamic_cast<Label*>(block->FindElement("Title"));
      // -1 stands for a block without a top constraint, a value that none of the expected
      // positions has.
      float top = -1.0f;
      for (const LayoutConstraint& c : block->GetLayoutConstraints())
        if (c.kind == LayoutConstraint::Top) top = c.value;
      blocks.emplace_back(title ? title->GetText() : block->GetName(), top);
    }
    return blocks;
  }

  OvTest::TempDir m_resources;
  OvTest::SchemeRegistries m_found;
  MenuStateMachine* m_menus = nullptr;
  Menu* m_menu = nullptr;
};

// ---- the state and its table -------------------------------------------------------------------

TEST_F(VolumeActionMenuTest, UnknownActionsAreLoggedAndTheTableIsComplete) {
  UseProject(1);
  Open();
  // The list is the menu's complete vocabulary, including the two wrist actions that its layouts
  // do not carry. A handler that is renamed or dropped fails here by name.
  for (const char* action :
       {"volaction_close", "palette", "volaction_loop", "use_alt_frame", "mm_help",
        "volaction_play_movie", "volaction_previous_frame", "volaction_next_frame",
        "frameHzSlider", "volaction_colorSwitch", "volaction_transferFunction",
        "slider_action_frame", "slider_action_alt_frame", "volaction_regen_content", "close_menu",
        "volaction_save", "volaction_show_tablet", "channel_select", "checkbox_channel_select",
        "slider_action", "wrist_slider_action", "double_slider_action", "wrist_selection_action",
        "checkbox_action", "increase_increment", "increase_min_increment",
        "increase_max_increment", "decrease_increment", "decrease_min_increment",
        "decrease_max_increment", "update_shader_settings", "shader_preset", "auto_window",
        "auto_threshold", "first_project_settings", "second_project_settings"})
    EXPECT_TRUE(m_menu->HasHandler(action)) << action;
  OvTest::LogCapture log;
  Send("foo");
  // An action without a handler leaves a warning with its name and changes nothing else that a
  // user could see as an answer.
  EXPECT_TRUE(log.Contains("W: Unknown event: foo"));
  EXPECT_TRUE(log.Contains("File:sources/menustates/densevoxelactionmenustate\nline:1502"));
}

TEST_F(VolumeActionMenuTest, PausedTheMenuHearsOnlyMaskThirtyTwoAndRebuildsOnceAfterResume) {
  VoxelProject* project = UseProject(1);
  Open();
  testing::internal::CaptureStdout();
  // A state on top pauses the menu, which from then on must ignore the actions of view 0.
  m_menus->PushState<EmptyMenuState>();
  testing::internal::GetCapturedStdout();
  const float opacity = Current().GetFloatSlider("Opacity")->value;
  Send("slider_action", "Opacity", opacity - 0.5f, false);
  // Compared exactly, because the ignored action must leave the value untouched and not merely
  // close.
  EXPECT_EQ(Current().GetFloatSlider("Opacity")->value, opacity);
  // The wrist menu's echo arrives on bit 5 and re-takes the project.
  Send("wrist_selection_action", "", 0.0f, false, 0, 0.0f, 32);
  // The echo only marks the content; the rebuild itself waits for an update with the menu on top.
  EXPECT_TRUE(m_menu->IsContentDirty());
  EXPECT_EQ(m_menu->GetProject(), project);

  testing::internal::CaptureStdout();
  m_menus->PopState();
  testing::internal::GetCapturedStdout();
  // Read after the menu has resumed, so that a rebuild done by resuming would not be counted as
  // the update's.
  const int before = m_menu->GetRebuildCount();
  for (int i = 0; i < 10; ++i) Send("volaction_regen_content");
  Update();
  // The ten requests just raise one flag, so a single update answers them with one rebuild.
  EXPECT_EQ(m_menu->GetRebuildCount(), before + 1);
  Update();
  // The rebuild lowered the flag, so a second update has nothing to do.
  EXPECT_EQ(m_menu->GetRebuildCount(), before + 1);
  Send("slider_action", "Opacity", opacity - 0.5f, false);
  EXPECT_FLOAT_EQ(Current().GetFloatSlider("Opacity")->value, opacity - 0.5f);
}

TEST_F(VolumeActionMenuTest, VoiceCloseAndTheHideAction) {
  UseProject(1);
  Open();
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.SetViewVisible(0, true);
  Send("close_menu");
  // close_menu hides view 0 and leaves the state on the stack, unlike volaction_close, which pops.
  EXPECT_FALSE(display.IsViewVisible(0));
  EXPECT_EQ(m_menus->GetCurrentState(), m_menu);

  // A second receiver on the same mask, subscribed after the menu, shows what the menu passes on.
  struct Listener : QF::EventReceiver<VoiceCmd::VoiceCommandEvent> {
    void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& c) override { kinds.push_back(c.m_id); }
    std::vector<int> kinds;
  } other;
  m_core->GetEventManager()->Subscribe<VoiceCmd::VoiceCommandEvent>(&other, 1);
  const size_t states = m_menus->GetStateCount();
  VoiceCmd::VoiceCommandEvent command;
  // Kind 2 is none of the menu's business: the stack stays as it was, and the listener hears the
  // command once.
  command.m_id = 2;
  m_core->GetEventManager()->Emit(command, 1);
  EXPECT_EQ(m_menus->GetStateCount(), states);
  command.m_id = 3;
  testing::internal::CaptureStdout();
  m_core->GetEventManager()->Emit(command, 1);
  testing::internal::GetCapturedStdout();
  // Kind 3 removes one state, the menu itself. It hands the command on before leaving, which is
  // why the listener hears that kind twice.
  EXPECT_EQ(m_menus->GetStateCount(), states - 1);
  // The other receiver heard kind 2 once and kind 3 twice: handed on, then its own delivery.
  EXPECT_EQ(other.kinds, (std::vector<int>{2, 3, 3}));
}

TEST_F(VolumeActionMenuTest, CloseConnectedOnlyClearsTheSharedStateElsePopsTwo) {
  UseProject(1);
  Open();
  // No session has been joined in this test, so the close takes the branch that pops the menu
  // together with the state below it.
  const size_t states = m_menus->GetStateCount();
  Send("volaction_close");
  EXPECT_EQ(m_menus->GetStateCount(), states - 2);
}

TEST_F(VolumeActionMenuTest, TheMeshReviewMenuGoesOverTheBuiltMenuInTheFirstUpdate) {
  VoxelProject* project = UseProject(1);
  // A mesh set over the Core, as opening a project makes it.
  testing::internal::CaptureStdout();
  // The mesh set has to exist before GetMeshSetPtr is used on the next statements.
  project->ReinjectDB();
  testing::internal::GetCapturedStdout();
  project->GetMeshSetPtr()->SetReviewMode(true);
  ASSERT_TRUE(project->GetMeshSetPtr()->IsReviewMode());
  Open();
  // Being pushed does not yet bring up the mesh menu. This menu is first built completely, as its
  // slider panel shows, and the other goes over it in the first update.
  EXPECT_EQ(m_menus->GetCurrentState(), m_menu);
  EXPECT_NE(Element("RootAutoGeneratedSliders"), nullptr);
  Update();
  MenuState* review = m_menus->GetCurrentState();
  ASSERT_NE(review, m_menu);
  EXPECT_NE(dynamic_cast<MeshReviewMenuState*>(review), nullptr);
  // Only the top menu takes view-0 actions.
  const float opacity = Current().GetFloatSlider("Opacity")->value;
  Send("slider_action", "Opacity", opacity - 0.5f, false);
  EXPECT_EQ(Current().GetFloatSlider("Opacity")->value, opacity);
  // The flag on the mesh set is still on, so a second update must not push another mesh menu over
  // the first.
  Update();
  EXPECT_EQ(m_menus->GetCurrentState(), review);
}

TEST_F(VolumeActionMenuTest, ADragShowsOneBlockAndHidesTheViewsUntilReleaseOrPop) {
  UseProject(1);
  Open();
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  // Odd views are shown and even ones hidden. With a mixed pattern, a restore that simply showed
  // everything would be caught.
  for (int view = 1; view < 14; ++view) display.SetViewVisible(view, view % 2 == 1);
  std::vector<bool> shown(14);
  // The flags are read back, so the later comparison is with the state the display really had
  // before the drag.
  for (int view = 1; view < 14; ++view) shown[size_t(view)] = display.IsViewVisible(view);
  const float opacity = Current().GetFloatSlider("Opacity")->value;
  // The drag sends the value the slider already has: hiding depends on the drag itself and not on
  // a change of value.
  Send("slider_action", "Opacity", opacity, true);
  GUIElement* panel = Element("RootAutoGeneratedSliders");
  for (const std::unique_ptr<GUIElement>& block : panel->GetChildren()) {
    auto* title = dynamic_cast<Label*>(block->FindElement("Title"));
    ASSERT_NE(title, nullptr);
    // Only the block being dragged stays visible, so the volume can be seen behind the panel.
    EXPECT_EQ(block->m_visible, title->GetText() == "Opacity") << title->GetText();
  }
  for (int view = 1; view < 14; ++view) EXPECT_FALSE(display.IsViewVisible(view)) << view;
  EXPECT_TRUE(Menu::AreViewsHidden());
  // A second drag keeps the saved flags.
  Send("slider_action", "Performance", 0.3f, true);
  // The drag before this one began with the views already hidden. Saving the flags again at that
  // point would have recorded them as hidden, and this release would have restored nothing.
  Send("slider_action", "Performance", 0.3f, false);
  for (int view = 1; view < 14; ++view) EXPECT_EQ(display.IsViewVisible(view), shown[size_t(view)]) << view;
  for (const std::unique_ptr<GUIElement>& block : panel->GetChildren()) EXPECT_TRUE(block->m_visible);

  // Popped mid-drag, the views come back.
  Send("slider_action", "Opacity", opacity, true);
  testing::internal::CaptureStdout();
  // No release event will arrive once the menu is gone, so leaving the stack has to bring the
  // views back itself.
  m_menus->PopState();
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Menu::AreViewsHidden());
  for (int view = 1; view < 14; ++view) EXPECT_EQ(display.IsViewVisible(view), shown[size_t(view)]) << view;
}

// ---- the slider panel, labels and steps ------------------------------------------------------

TEST_F(VolumeActionMenuTest, ASingleChannelPanelListsActiveFloatsThenPairs) {
  UseProject(1);
  Open();
  // With one channel the vec3 and vec4 sliders are left out. The single floats come first in the
  // order of the scheme, and the low and high pairs follow them.
  const auto blocks = Blocks(Element("RootAutoGeneratedSliders"));
  const std::vector<std::string> names = {"Performance", "Brightness", "Brightness  Ch. 4",
                                          "Contrast", "Opacity", "Threshold", "Window"};
  ASSERT_EQ(blocks.size(), names.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].first, names[i]);
    // Blocks are spaced 0.12 apart from 0.04 down, so the third, at index 2, stands at 0.28.
    EXPECT_NEAR(blocks[i].second, 0.04f + 0.12f * float(i), 1e-5f) << i;
  }
  EXPECT_EQ(Element("ChannelControls"), nullptr);
}

TEST_F(VolumeActionMenuTest, TwoChannelsShowTheChannelBlockAndChannelTwosContrast) {
  VoxelProject* project = UseProject(2);
  Open();
  GUIElement* panel = Element("RootAutoGeneratedSliders");
  // With two channels, only the sliders that act on the whole volume stay in the outer panel;
  // brightness, contrast, threshold and window move into the channel block.
  const auto top = Blocks(panel);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].first, "Performance");
  EXPECT_EQ(top[1].first, "Opacity");
  EXPECT_EQ(top[2].first, "ChannelControls");
  const auto inner = Blocks(Element("ChannelSliders"));
  const std::vector<std::string> names = {"Brightness", "Contrast", "Threshold", "Window"};
  ASSERT_EQ(inner.size(), names.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    EXPECT_EQ(inner[i].first, names[i]);
    // Inside the channel block the first slider starts lower, at 0.21, with the same spacing;
    // Window, at index 3, stands at 0.57.
    EXPECT_NEAR(inner[i].second, 0.21f + 0.12f * float(i), 1e-5f);
  }
  // Global, Ch. 1, Ch. 2 shown; the blocks of channels 3 and 4 grey, disabled, hidden, off.
  EXPECT_EQ(LabelText("ChannelLabel"), "<b>Global</b>");
  for (int k = 3; k <= 4; ++k) {
    GUIElement* block = Element("Channel" + std::to_string(k) + "Button");
    EXPECT_FALSE(block->m_visible);
    EXPECT_FALSE(ElementAs<Button>("Channel" + std::to_string(k) + "Button")->IsEnabled());
    EXPECT_FALSE(ElementAs<CheckBox>("Channel" + std::to_string(k) + "CheckBox")->IsChecked());
    // The expected colour goes through a proxy as the element's does, so any conversion in
    // SetColor applies to both sides.
    QF::RenderProxy grey;
    grey.SetColor(GUILoader::GetInstance().GetColorVariable("InactiveGray"));
    EXPECT_EQ(block->GetRenderProxy().GetColor(), grey.GetColor());
  }
  EXPECT_TRUE(ElementAs<CheckBox>("Channel1CheckBox")->IsChecked());
  // Setting the channel on the project does not tell the menu, so a regeneration is requested and
  // one update carries it out.
  project->SetChannelControlState(VoxelProject::Channel2);
  Send("volaction_regen_content");
  Update();
  auto* contrast = ElementAs<Slider>("Contrast");
  ASSERT_NE(contrast, nullptr);
  // The scheme gives the vector contrast the defaults 1 2 3 4, and channel 2 is component 1, hence
  // 2. The scalar contrast would have shown 1.
  EXPECT_FLOAT_EQ(contrast->GetValue(), 2.0f);
  EXPECT_EQ(m_menu->GetValueLabel("Contrast")->GetText(), "2.000");
}

TEST_F(VolumeActionMenuTest, FormattersAndLevelLabels) {
  RenderSlider<float> plain;
  plain.value = 0.5f;
  EXPECT_EQ(Menu::FormatFloatSliderValue(plain), "0.500");
  // The text is cut to five characters and not rounded. As a float, 12.345 lies slightly above
  // that decimal, so rounding to two places would give 12.35 where 12.34 is expected.
  plain.value = 12.345f;
  EXPECT_EQ(Menu::FormatFloatSliderValue(plain), "12.34");
  RenderSlider<glm::vec2> window;
  window.logScale = window.unit = true;
  window.min = glm::vec2(-4.0f);
  window.max = glm::vec2(0.0f);
  const float e4 = std::exp(-4.0f);
  // The inverse of the unit log scale: a fraction q is stored as the logarithm of its place
  // between e^-4 and 1. So q = 0 gives -4 and q = 1 gives 0, the ends of the slider.
  auto raw = [&](float q) { return std::log(e4 + q * (1.0f - e4)); };
  // 0.1 of 255 is 25.5, right on the rounding boundary. The added 1e-5 lifts it to about 25.503,
  // so float error cannot turn the expected 26 into 25.
  window.value = glm::vec2(raw(0.1f + 1e-5f), raw(0.5f));
  // Type 0 shows levels out of 255, so a half, 127.5, reads 128. Type 4 shows the fraction with
  // three decimals, and the last argument decides whether a space follows it.
  EXPECT_EQ(Menu::DoubleSliderLabels(window, 0, false), (std::array<std::string, 2>{"26", "128"}));
  EXPECT_EQ(Menu::DoubleSliderLabels(window, 4, false),
            (std::array<std::string, 2>{"0.100 ", "0.500 "}));
  EXPECT_EQ(Menu::DoubleSliderLabels(window, 4, true), (std::array<std::string, 2>{"0.100", "0.500"}));
}

TEST_F(VolumeActionMenuTest, OneStepMovesALabelByOneLevel) {
  RenderSlider<glm::vec2> window;
  window.logScale = window.unit = true;
  window.min = glm::vec2(-4.0f);
  window.max = glm::vec2(0.0f);
  const float e4 = std::exp(-4.0f);
  for (const int type : {0, 1}) {
    // Type 0 has 2^8 - 1 = 255 levels and type 1 has 2^16 - 1 = 65535.
    const double levels = std::pow(2.0, 8.0 * type + 8.0) - 1.0;
    // The three fractions fall exactly on whole levels, so the labels start far from a rounding
    // boundary, where a step could seem to move them by none or two.
    for (const double q : {26.0 / levels, 128.0 / levels, 200.0 / levels}) {
      // Computed in double and narrowed once at the end. At 65535 levels, errors of several float
      // operations could add up to a visible part of one level.
      auto raw = [&](double v) { return float(std::log(e4 + v * (1.0 - e4))); };
      window.value = glm::vec2(raw(q), raw(q));
      // Component 0 is the step up of the low value and component 3 the step down of the high one.
      // On a logarithmic scale the two directions need different amounts for the same one level.
      const glm::vec4 steps = Menu::DoubleSliderSteps(window, levels);
      const long start = std::stol(Menu::DoubleSliderLabels(window, type, false)[0]);
      RenderSlider<glm::vec2> up = window;
      up.value.x += steps[0];
      EXPECT_EQ(std::stol(Menu::DoubleSliderLabels(up, type, false)[0]), start + 1) << type << q;
      RenderSlider<glm::vec2> down = window;
      down.value.y -= steps[3];
      EXPECT_EQ(std::stol(Menu::DoubleSliderLabels(down, type, false)[1]), start - 1) << type << q;
    }
  }
  // A range whose exponentials cannot carry a level gives the 1 % step, never NaN.
  RenderSlider<glm::vec2> odd = window;
  // e^-6 is about 0.0025 and e^-5.9 about 0.0027, so the range is some 0.0003 wide, while one of
  // 255 levels is about 0.0039.
  odd.min = glm::vec2(-6.0f);
  odd.max = glm::vec2(-5.9f);
  odd.value = glm::vec2(-6.0f);
  const glm::vec4 steps = Menu::DoubleSliderSteps(odd, 255.0);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isnan(steps[i])) << i;
}

// ---- slider actions ----------------------------------------------------------------------------

TEST_F(VolumeActionMenuTest, DragsTouchOnlyTheLabelAndTheReleaseSendsTheReleasedValue) {
  UseProject(1);
  Open();
  // Opening the menu may already have written to the section, so it is emptied before the drag is
  // watched.
  ClearSharedUniforms();
  RenderSlider<float>& brightness = *Current().GetFloatSlider("Brightness");
  Send("slider_action", "Brightness", 0.7f, true);
  // The drag to 0.7 changes the local render and the label but must not reach the peers.
  EXPECT_EQ(SharedUniforms(), "");
  EXPECT_FLOAT_EQ(brightness.value, 0.7f);
  EXPECT_EQ(m_menu->GetValueLabel("Brightness")->GetText(), Menu::FormatFloatSliderValue(brightness));
  Send("slider_action", "Brightness", 0.9f, false);
  const std::string shared = SharedUniforms();
  ASSERT_FALSE(shared.empty());
  // Without a line break the section holds one line, so the release shared the changed uniform
  // alone and not the whole set.
  EXPECT_EQ(shared.find('\n'), std::string::npos);
  // The released value itself: e^0.9 as uploaded.
  char expected[32];
  // %g prints 0.9 as "0.9", so the text looked for holds the slider's value at the release and not
  // the 0.7 of the drag.
  std::snprintf(expected, sizeof expected, "%g", 0.9);
  EXPECT_NE(shared.find(std::string("\"u_intensity\":\"") + expected), std::string::npos) << shared;

  // While a narration plays nothing is sent.
  ClearSharedUniforms();
  m_core->GetNarrationPlayer()->SetState(2);
  Send("slider_action", "Brightness", 0.2f, false);
  EXPECT_EQ(SharedUniforms(), "");
  // The local value still follows the slider during a narration; only the sharing is held back.
  EXPECT_FLOAT_EQ(brightness.value, 0.2f);
  // Returned to the stopped state, so that tear-down does not run with a narration still playing.
  m_core->GetNarrationPlayer()->SetState(0);
}

TEST_F(VolumeActionMenuTest, DoubleEventsAreStoredSorted) {
  VoxelProject* project = UseProject(2);
  Open();
  // The event carries its values in reverse, -3.2 first and -3.8 second. The slider must store the
  // smaller one as its low end.
  Send("double_slider_action", "Window", 0.8f - 4.0f, false, 0, 0.2f - 4.0f);
  const glm::vec2 global = Current().GetVec2Slider("Window")->value;
  EXPECT_FLOAT_EQ(global.x, 0.2f - 4.0f);
  EXPECT_FLOAT_EQ(global.y, 0.8f - 4.0f);
  // No rebuild is requested: the handler looks up the selected channel when the event arrives.
  project->SetChannelControlState(VoxelProject::Channel2);
  Send("double_slider_action", "Window", -1.0f, false, 0, -3.0f);
  // For a single channel the pair is spread over two vectors, one for the low ends and one for the
  // high ends, with channel 2 at index 1 of both.
  EXPECT_FLOAT_EQ(Current().GetVec4Slider("RGBA Window Low")->value[1], -3.0f);
  EXPECT_FLOAT_EQ(Current().GetVec4Slider("RGBA Window High")->value[1], -1.0f);
}

TEST_F(VolumeActionMenuTest, AStepAtTheMaximumKeepsItAndStillSends) {
  UseProject(1);
  Open();
  RenderSlider<float>& contrast = *Current().GetFloatSlider("Contrast");
  // Only the widget is moved. The render's contrast still has its default of 1, so finding the
  // maximum there afterwards proves that the step starts from the widget and is clamped.
  ElementAs<Slider>("Contrast")->SetValue(contrast.max);
  ClearSharedUniforms();
  Send("increase_increment", "Contrast");
  EXPECT_FLOAT_EQ(contrast.value, contrast.max);
  // The value is sent even though the step could not move the widget any further.
  EXPECT_FALSE(SharedUniforms().empty());
  // The pair's steps move its low value by one level.
  Send("increase_min_increment", "Window");
  auto* window = ElementAs<DoubleSlider>("Window");
  ASSERT_NE(window, nullptr);
  // Window starts at its lower end, level 0, and one step up makes it level 1 of the 8-bit data.
  // The label of a pair's low end is found under the slider's name with Min added.
  EXPECT_EQ(m_menu->GetValueLabel("WindowMin")->GetText(), "1");
}

// ---- channels ----------------------------------------------------------------------------------

TEST_F(VolumeActionMenuTest, UncheckingAChannelSavesItsValuesAndTellsTheWristMenu) {
  UseProject(2);
  Open();
  WristEchoes echoes;
  // Mask 32 is the wrist menu's bit, so the receiver stands in for that menu and does not hear the
  // actions sent to view 0.
  m_core->GetEventManager()->Subscribe<Action>(&echoes, 32);
  RenderSchemes::Render& render = Current();
  // Channel 2: component 1 of the vector brightness.
  const float brightness = render.GetVec3Slider("Brightness")->value[1];
  // The values are noted before the channel is switched off, to be compared after it has been
  // switched on again.
  const float high = render.GetVec4Slider("RGBA Threshold High")->value[1];
  Send("checkbox_channel_select", "1", 0.0f, false, 0);
  // A channel that is off has brightness -19, far below the slider's own minimum, and both
  // thresholds at their lower end, -4, which leaves no range between them.
  EXPECT_FLOAT_EQ(render.GetVec3Slider("Brightness")->value[1], -19.0f);
  EXPECT_FLOAT_EQ(render.GetVec4Slider("RGBA Threshold Low")->value[1], -4.0f);
  EXPECT_FLOAT_EQ(render.GetVec4Slider("RGBA Threshold High")->value[1], -4.0f);
  EXPECT_FALSE(ElementAs<CheckBox>("Channel2CheckBox")->IsChecked());
  std::vector<std::string> names;
  for (const Action& a : echoes.seen) names.push_back(a.action);
  // The order is part of the agreement with the wrist menu: first the new brightness, then the
  // state of the box.
  ASSERT_EQ(names, (std::vector<std::string>{"wrist_slider_action", "ToggleChn"}));
  EXPECT_FLOAT_EQ(echoes.seen[0].value, -19.0f);
  EXPECT_EQ(echoes.seen[1].checked, 0);
  // The -999 marks the toggle as an echo, to be shown and not to be carried out again.
  EXPECT_FLOAT_EQ(echoes.seen[1].value, -999.0f);
  echoes.seen.clear();
  Send("checkbox_channel_select", "1", 0.0f, false, 1);
  // Switching on brings back the values noted when the channel went off, not the scheme's
  // defaults.
  EXPECT_FLOAT_EQ(render.GetVec3Slider("Brightness")->value[1], brightness);
  EXPECT_FLOAT_EQ(render.GetVec4Slider("RGBA Threshold High")->value[1], high);
  EXPECT_TRUE(ElementAs<CheckBox>("Channel2CheckBox")->IsChecked());
  ASSERT_EQ(echoes.seen.size(), 2u);
  EXPECT_FLOAT_EQ(echoes.seen[0].value, brightness);
  // An echo of a change made elsewhere sets the box and the wrist value only.
  echoes.seen.clear();
  const glm::vec3 before = render.GetVec3Slider("Brightness")->value;
  // Here the marker travels in value2. The box follows the event, but the render keeps its
  // brightness and no ToggleChn goes out, so two menus cannot keep answering each other.
  Send("checkbox_channel_select", "1", 0.0f, false, 0, -999.0f);
  EXPECT_FALSE(ElementAs<CheckBox>("Channel2CheckBox")->IsChecked());
  EXPECT_EQ(render.GetVec3Slider("Brightness")->value, before);
  ASSERT_EQ(echoes.seen.size(), 1u);
  EXPECT_EQ(echoes.seen[0].action, "wrist_slider_action");
  // Arguments outside the four channels change nothing.
  echoes.seen.clear();
  OvTest::LogCapture log;
  // Channels are indexed from 0 to 3, so "4" and "-1" are the first values outside on either side;
  // the last two are not numbers at all.
  for (const char* bad : {"4", "-1", "x", ""}) Send("checkbox_channel_select", bad, 0.0f, false, 0);
  EXPECT_TRUE(echoes.seen.empty());
  EXPECT_TRUE(log.Contains("checkbox_channel_select"));
}

TEST_F(VolumeActionMenuTest, AutoThresholdSwitchesTheSelectedChannelOnFirst) {
  VoxelProject* project = UseProject(3);
  Open();
  const float high = Current().GetVec4Slider("RGBA Threshold High")->value[2];
  // The argument is an index, so "2" is the third channel, the one selected by Channel3 below.
  Send("checkbox_channel_select", "2", 0.0f, false, 0);
  project->SetChannelControlState(VoxelProject::Channel3);
  Send("volaction_regen_content");
  Update();
  // The test is worthless unless the channel really is off at this point, so this stops it
  // otherwise.
  ASSERT_FALSE(ElementAs<CheckBox>("Channel3CheckBox")->IsChecked());
  Send("auto_threshold");
  EXPECT_TRUE(ElementAs<CheckBox>("Channel3CheckBox")->IsChecked());
  // Above -19 means the channel is on again. Switching on writes back the saved thresholds, so it
  // has to come before the automatic ones are set, or it would overwrite them.
  EXPECT_GT(Current().GetVec3Slider("Brightness")->value[2], -19.0f);
  EXPECT_FLOAT_EQ(Current().GetVec4Slider("RGBA Threshold High")->value[2], high);
}

// ---- rebuilding, render modes and presets -----------------------------------------------------

TEST_F(VolumeActionMenuTest, TheCheckBoxesFollowTheOptionsOfRenderZero) {
  UseProject(1);
  Open();
  std::vector<std::string> names;
  // The panel holds other children too, so only the check boxes are collected, in the order in
  // which they are laid out.
  for (const std::unique_ptr<GUIElement>& child : Element("CheckBoxPanel")->GetChildren())
    if (dynamic_cast<CheckBox*>(child.get())) names.push_back(child->GetName());
  // COLORMAP, EMISSION, MAXPROJECTION, GRAD, DIFF: GRAD and MAXPROJECTION trade places, the list
  // is read from its end and DIFF never shows.
  EXPECT_EQ(names, (std::vector<std::string>{"MAXPROJECTION", "GRAD", "EMISSION", "COLORMAP",
                                             "Surface", "Average"}));
  // The box is found by its title-like name, but the action carries the upper-case argument, which
  // is what the handler compares.
  EXPECT_EQ(ElementAs<CheckBox>("Surface")->m_argument, "SURFACE");
  // Each box shows its option's icon; an option without one shows none.
  auto textures = [&](const char* box) {
    return Element(box)->GetRenderProxy().GetMaterial()->GetTextures().size();
  };
  EXPECT_EQ(textures("Surface"), 1u);
  EXPECT_EQ(textures("EMISSION"), 1u);
  EXPECT_EQ(textures("GRAD"), 0u);
  EXPECT_EQ(ElementAs<CheckBox>("Average")->m_action, "checkbox_action");
  // Average has no option of its own. It is shown as checked while the surface render, emission
  // and maximum projection are all off.
  EXPECT_TRUE(ElementAs<CheckBox>("Average")->IsChecked());
  // A box whose hideif option is on is faded: disabled, with a dark label.
  Send("checkbox_action", "COLORMAP", 0.0f, false, 1);
  // The fading is worked out when the boxes are built, so it shows only after this update.
  Update();
  auto* gradient = ElementAs<CheckBox>("GRAD");
  EXPECT_FALSE(gradient->m_enabled);
  EXPECT_EQ(dynamic_cast<Label*>(gradient->FindElement("CheckBoxLabel"))->m_colour,
            glm::ivec4(30, 30, 30, 255));
  EXPECT_TRUE(ElementAs<CheckBox>("EMISSION")->m_enabled);
  // The colour map shows the palettes.
  EXPECT_TRUE(Element("LUTPanel")->m_visible);
  // A single frame hides the time series; without an attached project the name wraps at 1000
  // and the second thumbnail is hidden.
  EXPECT_FALSE(Element("TimeSeriesSettings")->m_visible);
  EXPECT_EQ(m_menu->GetNameWrapWidth(), 1000);
  EXPECT_FALSE(Element("SecondThumbnailBackground")->m_visible);
}

TEST_F(VolumeActionMenuTest, RenderModesSwitchRendersAndKeepRoiAndCutPlane) {
  UseProject(1);
  Open();
  RenderSchemes* schemes = m_core->GetCurrentProject()->GetRenderSchemes();
  // ROI is switched on in render 0 alone; finding it on in render 1 later proves that the switch
  // carried it over.
  Current().EnableOption("ROI", true, false);
  Send("checkbox_action", "SURFACE", 0.0f, false, 1);
  EXPECT_EQ(schemes->GetCurrentRenderID(), 1);
  EXPECT_TRUE(Current().IsOptionEnabled("ROI"));
  const StateSync::WorldState& world = *m_core->GetWorldState();
  // Peers learn of the switch through two fields, the render's id and its active variant. Both
  // must be written, since a variant number has a meaning only within its render.
  EXPECT_EQ(world.GetField<int32_t>(Offset::ShaderRenderID), 1);
  EXPECT_EQ(world.GetField<int32_t>(Offset::ShaderVariant), Current().GetActiveVariant());
  Update();
  EXPECT_TRUE(ElementAs<CheckBox>("Surface")->IsChecked());
  EXPECT_FALSE(ElementAs<CheckBox>("Average")->IsChecked());
  // GRAD is faded under render 1.
  EXPECT_FALSE(ElementAs<CheckBox>("GRAD")->m_enabled);
  // Unchecking Surface leads back to render 0, which has no surface entry to switch off.
  Send("checkbox_action", "SURFACE", 0.0f, false, 0);
  EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
  Send("checkbox_action", "EMISSION", 0.0f, false, 1);
  EXPECT_TRUE(Current().IsOptionEnabled("EMISSION"));
  // AVERAGE is the absence of the other modes: it clears emission and maximum projection and
  // leaves ROI alone. It works here although the event says unchecked, since choosing it is what
  // counts.
  Send("checkbox_action", "AVERAGE", 0.0f, false, 0);
  EXPECT_EQ(schemes->GetCurrentRenderID(), 0);
  EXPECT_FALSE(Current().IsOptionEnabled("EMISSION"));
  EXPECT_FALSE(Current().IsOptionEnabled("MAXPROJECTION"));
  EXPECT_TRUE(Current().IsOptionEnabled("ROI"));
  Update();
  EXPECT_TRUE(ElementAs<CheckBox>("Average")->IsChecked());
}

TEST_F(VolumeActionMenuTest, PresetButtonsShowTheCurrentPresetAndBadArgumentsChangeNothing) {
  VoxelProject* project = UseProject(1);
  // Presets are counted from 0 in the project and from 1 on the buttons, so index 1 is the button
  // "Shader Preset 2".
  project->SetShaderPreset(1);
  Open();
  QF::RenderProxy bright, grey;
  // The current preset has the button colour brightened by a quarter and a bold number; the others
  // are light grey.
  bright.SetColor(GUILoader::GetInstance().GetColorVariable("Button") * 1.25f);
  grey.SetColor(GUILoader::GetInstance().GetColorVariable("InactiveLightGray"));
  EXPECT_EQ(Element("Shader Preset 2")->GetRenderProxy().GetColor(), bright.GetColor());
  EXPECT_EQ(LabelText("Preset 2 Label"), "<b>2</b>");
  EXPECT_EQ(LabelText("Preset 1 Label"), "1");
  for (const char* name : {"Shader Preset 1", "Shader Preset 3"})
    EXPECT_EQ(Element(name)->GetRenderProxy().GetColor(), grey.GetColor()) << name;
  OvTest::LogCapture log;
  // The buttons are numbered 1 to 3, so "0" and "4" lie just outside. The long number does not fit
  // a 32-bit integer, and it must be refused and not wrapped into the range.
  for (const char* bad : {"x", "0", "4", "99999999999", ""}) Send("shader_preset", bad);
  EXPECT_EQ(project->GetShaderPreset(), 1);
  EXPECT_TRUE(log.Contains("shader_preset"));
  Send("shader_preset", "3");
  // The button's 3 becomes index 2.
  EXPECT_EQ(project->GetShaderPreset(), 2);
}

// ---- colour maps and saving -------------------------------------------------------------------

TEST_F(VolumeActionMenuTest, PalettesListTheirItemsAndTheTransferFunctionOpensItsEditor) {
  VoxelProject* project = UseProject(1);
  // Five palettes.
  RenderSchemes::PaletteMap& palettes = RenderSchemes::GetPalettes();
  while (palettes.size() > 5) palettes.erase(std::prev(palettes.end()));
  // The positions and the list length below are computed for exactly five items, so a scheme that
  // brought fewer ends the test here.
  ASSERT_EQ(palettes.size(), 5u);
  // The palettes are kept in key order, and the list shows them in that order, so the second key
  // belongs to child 1.
  const std::string second = std::next(palettes.begin())->first;
  project->GetRenderSchemes()->GetCurrentRender()->EnableOption("COLORMAP", true, true);
  // Chosen before the menu opens, so that the item is checked by the build itself and not by a
  // click.
  project->GetRenderSchemes()->SetCurrentPalette(second);
  Open();
  auto* list = ElementAs<ScrollWindow>("LUTList");
  ASSERT_EQ(list->GetChildCount(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    float top = -1.0f;
    for (const LayoutConstraint& c : list->GetChild(i)->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Top) top = c.value;
    // Items are 85 apart: the fifth, at index 4, starts at 340.
    EXPECT_FLOAT_EQ(top, 85.0f * float(i));
  }
  // Five items of 85 give 425, so the list scrolls to the end of the last item and no further.
  EXPECT_FLOAT_EQ(list->GetInternalLength(), 425.0f);
  auto* item = dynamic_cast<CheckBox*>(list->GetChild(1));
  EXPECT_TRUE(item->IsChecked());
  // Clicking the current palette again (unchecking it) leaves it checked.
  Send("palette", second, 0.0f, false, 0);
  // The click arrives as an uncheck, but one palette must stay chosen, so the menu checks the box
  // again and keeps the palette.
  EXPECT_TRUE(item->IsChecked());
  EXPECT_EQ(project->GetRenderSchemes()->GetCurrentPaletteID(), second);

  // The map's pixels as the volume shader reads them: the middle column of the row for a level.
  std::shared_ptr<QF::Texture> map = palettes.at(second);
  // The pixels are read before the editor opens, because after that the current palette is
  // "transfer" and no longer this map.
  map->Bind(0);
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  // An empty texture would make the row and texel computations below index an empty buffer.
  ASSERT_GT(width * height, 0);
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  // A row of RGBA bytes is a multiple of four bytes long, so this alignment adds no padding and
  // texels can be addressed by width alone.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  map->Unbind();

  Send("volaction_transferFunction");
  // Opening the editor makes the transfer function the current palette: its own box is checked and
  // no item of the list may stay so.
  EXPECT_EQ(project->GetRenderSchemes()->GetCurrentPaletteID(), "transfer");
  EXPECT_TRUE(ElementAs<CheckBox>("TFCheckBox")->IsChecked());
  for (size_t i = 0; i < list->GetChildCount(); ++i)
    EXPECT_FALSE(dynamic_cast<CheckBox*>(list->GetChild(i))->IsChecked());
  EXPECT_EQ(m_menus->GetCurrentState()->GetType(), 5);
  // The editor starts from the map the volume was drawn with (its colour bar no white block):
  // entry i of its table is the function at level i / 255, drawn for the levels just above.
  auto* editor = dynamic_cast<TransferFunctionMenuState*>(m_menus->GetCurrentState());
  // The table is read through this pointer, so a state of another type must stop the test here.
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(project->GetRenderSchemes()->GetTransferFunction()->GetColorPoints().empty());
  int worst = 0;
  for (int i = 0; i < TransferFunction::kRows; ++i) {
    // Samples the middle of the entry's interval, away from the edges where two rows of the map
    // meet.
    const float level = (float(i) + 0.5f) / float(TransferFunction::kRows);
    // The map is stored with the high levels first. If both had 256 rows, entry 0 would read row
    // 255 and entry 255 would read row 0; the clamp keeps the ends inside the texture.
    const int row = std::clamp(int((1.0f - level) * float(height)), 0, height - 1);
    const uint8_t* texel = &pixels[(size_t(row) * size_t(width) + size_t(width / 2)) * 4];
    const glm::vec4 entry = editor->GetColorTable()[size_t(i)] * 255.0f;
    for (int k = 0; k < 4; ++k)
      worst = std::max(worst, int(std::lround(std::fabs(entry[k] - float(texel[k])))));
  }
  // The editor fits its points to the map only within a tolerance; the extra 1 leaves room for
  // rounding to whole bytes.
  EXPECT_LE(worst, TransferFunction::kPaletteTolerance + 1);
}

TEST_F(VolumeActionMenuTest, SavingAsksFirstAndTheIconShowsTheState) {
  UseProject(1);
  Open();
  QF::RenderProxy white, offWhite;
  white.SetColor(GUILoader::GetInstance().GetColorVariable("White"));
  offWhite.SetColor(GUILoader::GetInstance().GetColorVariable("OffWhite"));
  // Requests a save, answers the prompt and runs the queued tasks. The answer goes to mask 0x80,
  // bit 7, matching view 7, where the prompt is shown; its effect is checked only after the task
  // manager has run.
  auto answer = [&](const char* option) {
    Send("volaction_save");
    EXPECT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
    Send(option, "", 0.0f, false, 0, 0.0f, 0x80);
    testing::internal::CaptureStdout();
    TaskManager::GetInstance()->Update();
    testing::internal::GetCapturedStdout();
  };
  Send("slider_action", "Opacity", 0.1f, false);
  // White marks unsaved changes, which the slider action has just made; off-white means that there
  // are none.
  EXPECT_EQ(Element("Save icon")->GetRenderProxy().GetColor(), white.GetColor());
  answer("promptOption1");  // No
  // Declining keeps the changes unsaved, so the icon must not change.
  EXPECT_EQ(Element("Save icon")->GetRenderProxy().GetColor(), white.GetColor());
  answer("promptOption2");  // Yes
  EXPECT_EQ(Element("Save icon")->GetRenderProxy().GetColor(), offWhite.GetColor());
  // The notification follows the save.
  EXPECT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  // The notification uses the same view as the prompt. Ending its time lets the next update take
  // it away, so the prompt that follows is not confused with it.
  m_menus->SetNotificationTimer(0.0f);
  Update();
  // Answered after the menu has gone, the prompt does nothing.
  Send("volaction_save");
  testing::internal::CaptureStdout();
  // The menu leaves while its prompt is still waiting for an answer.
  m_menus->PopState();
  m_menus->Update(0.016f);
  testing::internal::GetCapturedStdout();
  Send("promptOption2", "", 0.0f, false, 0, 0.0f, 0x80);
  testing::internal::CaptureStdout();
  // There is no value to compare here: the late answer and its tasks have to run through without
  // reaching the menu that is gone.
  TaskManager::GetInstance()->Update();
  testing::internal::GetCapturedStdout();
}

// ---- time series -----------------------------------------------------------------------------

TEST_F(VolumeActionMenuTest, TheFrameSliderLoadsOnReleaseAndTheRateMovesByIndex) {
  VoxelProject* project = UseProject(1, ProjectIO::UINT8, 10);
  // Every rate: the key-frame clock reads back the frame that was let go of (7 frames at
  // 3 Hz are 2333.3 ms, which a truncated clock read as frame 6).
  for (int rate = 0; rate < 9; ++rate) {
    // The rate is set before the menu opens, so the sliders are built for it.
    project->SetFrameHzIndex(rate, false);
    Open();
    Send("slider_action_frame", "", 7.0f, true);
    Send("slider_action_frame", "", 7.0f, false);
    EXPECT_EQ(project->GetCurrentFrameId(), 7) << project->GetFrameHzValue() << " Hz";
    // Goes back to frame 0, so that the 7 found at the next rate cannot be left over from this
    // one.
    Send("slider_action_frame", "", 0.0f, true);
    Send("slider_action_frame", "", 0.0f, false);
    m_menus->PopState();
    m_menus->Update(0.016f);
  }
  project->SetFrameHzIndex(2, false);
  Open();
  EXPECT_TRUE(Element("TimeSeriesSettings")->m_visible);
  // Frames count from 0, so ten frames give a maximum of 9.
  EXPECT_FLOAT_EQ(ElementAs<Slider>("FrameSlider")->GetMax(), 9.0f);
  Send("slider_action_frame", "", 7.0f, true);
  EXPECT_EQ(LabelText("Framelabel"), "<b>Frame:</b> 7 ");
  Update();
  // An update in the middle of a drag must not put the label back to the frame that is still
  // loaded.
  EXPECT_EQ(LabelText("Framelabel"), "<b>Frame:</b> 7 ");
  Send("slider_action_frame", "", 7.0f, false);
  EXPECT_EQ(project->GetCurrentFrameId(), 7) << ElementAs<Slider>("FrameSlider")->GetValue();

  const int index = project->GetFrameHzIndex();
  ClearSharedUniforms();
  Send("frameHzSlider", "", float(index) + 0.1f);
  Send("frameHzSlider", "", float(index) + 0.4f);
  // The rate slider is rounded to the nearest index, so moving it by 0.1 or 0.4 stays on the same
  // rate; only a half or more would reach the next.
  EXPECT_EQ(project->GetFrameHzIndex(), index);

  // Swapping twice returns to the first pair.
  // The widget holds where it was dragged to; the event reports it.
  ElementAs<Slider>("AltFrameSlider")->SetValue(3.0f);
  Send("slider_action_alt_frame", "", 3.0f, false);
  EXPECT_EQ(project->GetAltFrameId(), 3);
  EXPECT_EQ(LabelText("AltFrameLabel"), "<b>Alt.:</b> 3 ");
  // The action exchanges the two frames: current 7 and alternative 3 become 3 and 7, and the
  // second call turns them back.
  Send("use_alt_frame");
  EXPECT_EQ(project->GetCurrentFrameId(), 3);
  EXPECT_EQ(project->GetAltFrameId(), 7);
  Send("use_alt_frame");
  EXPECT_EQ(project->GetCurrentFrameId(), 7);
  EXPECT_EQ(project->GetAltFrameId(), 3);

  // Looping shows an unchecked loop box.
  if (!project->IsLooping()) Send("volaction_loop");
  EXPECT_TRUE(project->IsLooping());
  // The box works the other way round from its name: checked means that the series does not loop.
  EXPECT_FALSE(ElementAs<CheckBox>("LoopCheckBox")->IsChecked());
}

// ---- thumbnails and project choice ------------------------------------------------------------

TEST_F(VolumeActionMenuTest, DamagedOrHugeThumbnailsShowTheDefaultPicture) {
  // The library entry is stored under the project's name, so the project needs one before the
  // thumbnail can be found.
  UseProject(1)->SetProjectName("thumbnailed");
  Open();
  VolumeLibrary& library = *m_core->GetVolumeLibrary();
  // The default picture comes from the texture manager's cache, so a fallback can be recognised by
  // comparing pointers.
  const std::shared_ptr<QF::Texture> fallback =
      QF::TextureManager::GetInstance().GetTexture("defaultProjectThumbnail.pvr", true);
  // Replaces the project's library entry with one that has the given thumbnail text, then asks the
  // menu for the main project's picture; false selects the main project and not the attached one.
  auto thumbnailOf = [&](const std::string& text) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = m_core->GetProject()->GetProjectName();
    entry.thumbnail = text;
    library.PutEntry(entry, "", false);
    return m_menu->LoadProjectThumbnail(false);
  };
  // Has Pillow write a square picture of one colour and returns the file's bytes. Only the side
  // length matters to the checks.
  auto png = [&](int side) {
    const std::filesystem::path out = m_resources.Path() / ("p" + std::to_string(side) + ".png");
    const std::string command = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (" +
                                std::to_string(side) + ", " + std::to_string(side) +
                                "), (10, 200, 30, 255)).save('" + out.string() + "')\"";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    // Read in binary mode to the end of the file, as a PNG contains zero and line-break bytes.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The four refusals get further one by one: no text, text that is not Base64, valid Base64 that
  // is no picture, and a real picture that is too large.
  EXPECT_EQ(thumbnailOf(""), fallback);
  EXPECT_EQ(thumbnailOf("not base64 at all!"), fallback);
  EXPECT_EQ(thumbnailOf(Base64("not a picture")), fallback);
  EXPECT_EQ(thumbnailOf(Base64(png(8192))), fallback);
  const std::shared_ptr<QF::Texture> small = thumbnailOf(Base64(png(135)));
  // The texture is examined next, so a fallback here would make the size checks speak about the
  // wrong picture.
  ASSERT_NE(small, fallback);
  glBindTexture(GL_TEXTURE_2D, small->GetID());
  GLint width = 0, height = 0, format = 0, minFilter = 0, magFilter = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 135);
  EXPECT_EQ(height, 135);
  // The picture's colours are stored as sRGB, so sampling converts them to linear values.
  EXPECT_EQ(format, GL_SRGB8_ALPHA8);
  // Both filters are linear and need no mipmaps; with a mipmap filter and no further levels the
  // texture would be incomplete.
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(magFilter, GL_LINEAR);
  // Asked again, the same texture: nothing is uploaded twice.
  EXPECT_EQ(m_menu->LoadProjectThumbnail(false), small);
}

TEST_F(VolumeActionMenuTest, ChoosingAProjectMovesTheMenuToIt) {
  // The two projects differ in length, 2 and 5 frames, so the maximum of the frame slider, 1 or 4,
  // tells which one the menu shows.
  VoxelProject* main = UseProject(1, ProjectIO::UINT8, 2);
  VoxelProject* attached = MakeProject(1, ProjectIO::UINT8, 5);
  m_core->SetAttachedProject(attached);
  Open();
  WristEchoes echoes;
  m_core->GetEventManager()->Subscribe<Action>(&echoes, 32);
  // A second project needs room for its thumbnail, so the name wraps at 850 and not at 1000.
  EXPECT_EQ(m_menu->GetNameWrapWidth(), 850);
  EXPECT_TRUE(Element("SecondThumbnailBackground")->m_visible);
  Send("second_project_settings", "1");
  // The wrist menu has to follow the choice, and exactly one action tells it to.
  ASSERT_EQ(echoes.seen.size(), 1u);
  EXPECT_EQ(echoes.seen[0].action, "wrist_selection_action");
  EXPECT_EQ(m_menu->GetProject(), m_core->GetCurrentProject());
  // The menu and the Core must agree on the project, or the sliders would show one and change the
  // other.
  EXPECT_EQ(m_menu->GetProject(), attached);
  EXPECT_FLOAT_EQ(ElementAs<Slider>("FrameSlider")->GetMax(), 4.0f);
  Send("first_project_settings", "0");
  EXPECT_EQ(m_menu->GetProject(), main);
  // The attached project's changes go to its own slots.
  attached->SetIsAttached(true);
  Send("second_project_settings", "1");
  // The attached project shares its values in section 3 and the main one in section 2. Both are
  // emptied, so the next action shows which of them it writes.
  m_core->GetWorldState()->WriteSection(3, std::string());
  ClearSharedUniforms();
  Send("slider_action", "Opacity", 0.3f, false);
  std::string attachedUniforms;
  m_core->GetWorldState()->ReadSection(3, attachedUniforms);
  EXPECT_FALSE(attachedUniforms.empty());
  // A change to the attached project must leave the main project's section untouched, or peers
  // would apply it to the wrong volume.
  EXPECT_EQ(SharedUniforms(), "");
  Send("first_project_settings", "0");
  QF::RenderProxy accent;
  accent.SetColor(GUILoader::GetInstance().GetColorVariable("Accent"));
  // The thumbnail of the chosen project is marked with the accent colour.
  EXPECT_EQ(Element("ThumbnailBackground")->GetRenderProxy().GetColor(), accent.GetColor());
  EXPECT_FLOAT_EQ(ElementAs<Slider>("FrameSlider")->GetMax(), 1.0f);
}

TEST_F(VolumeActionMenuTest, ChannelSlidersWriteTheSelectedChannelAndFollowItsBox) {
  VoxelProject* project = UseProject(4);
  Open();
  RenderSchemes::Render& render = Current();
  // Channel 3 is component 2 of the vectors checked below.
  project->SetChannelControlState(VoxelProject::Channel3);
  Send("volaction_regen_content");
  Update();
  const glm::vec3 before = render.GetVec3Slider("Brightness")->value;
  Send("slider_action", "Brightness", 0.5f, false);
  EXPECT_FLOAT_EQ(render.GetVec3Slider("Brightness")->value[2], 0.5f);
  // The neighbouring components must keep their values, although the vector is stored as a whole.
  EXPECT_FLOAT_EQ(render.GetVec3Slider("Brightness")->value[0], before[0]);
  EXPECT_TRUE(ElementAs<CheckBox>("Channel3CheckBox")->IsChecked());
  // Down to the minimum switches the box off.
  const float minimum = render.GetVec3Slider("Brightness")->min[2];
  Send("slider_action", "Brightness", minimum, false);
  // The slider's own minimum already counts as off; the brightness need not be the -19 that
  // unchecking the box writes.
  EXPECT_FALSE(ElementAs<CheckBox>("Channel3CheckBox")->IsChecked());
  // Any other slider away from that minimum switches it on again, thresholds restored.
  Send("slider_action", "Contrast", 2.5f, false);
  EXPECT_TRUE(ElementAs<CheckBox>("Channel3CheckBox")->IsChecked());
  EXPECT_FLOAT_EQ(render.GetVec4Slider("Contrast")->value[2], 2.5f);
  // The text of a channel's slider set by an action ends with a space, unlike the one written when
  // the panel is built.
  EXPECT_EQ(m_menu->GetValueLabel("Contrast")->GetText(), "2.500 ");

  project->SetChannelControlState(VoxelProject::Channel4);
  Send("volaction_regen_content");
  Update();
  Send("slider_action", "Brightness", 0.25f, false);
  // The vec3 has room for three channels, so the fourth channel's brightness lives in a float
  // slider of its own.
  EXPECT_FLOAT_EQ(render.GetFloatSlider("Brightness  Ch. 4")->value, 0.25f);

  // The wrist menu's brightness reaches the render and the peers.
  ClearSharedUniforms();
  // The wrist menu names channels by index: "1" is channel 2 in the vector, and "3" is channel 4
  // in the separate float.
  Send("wrist_slider_action", "1", 0.75f, false, 0, 0.0f, 32);
  EXPECT_FLOAT_EQ(render.GetVec3Slider("Brightness")->value[1], 0.75f);
  Send("wrist_slider_action", "3", 0.6f, false, 0, 0.0f, 32);
  EXPECT_FLOAT_EQ(render.GetFloatSlider("Brightness  Ch. 4")->value, 0.6f);
  EXPECT_FALSE(SharedUniforms().empty());
  // The panel is only marked, so the sliders show the new brightness after the next update.
  EXPECT_TRUE(m_menu->IsContentDirty());
}

TEST_F(VolumeActionMenuTest, APeersRenderChangeRebuildsTheMenuOnTop) {
  VoxelProject* project = UseProject(1);
  Open();
  const int before = m_menu->GetRebuildCount();
  StateSync::WorldState& world = *m_core->GetWorldState();
  // Writing the field directly plays the part of a peer that has switched to the surface render.
  world.SetField(Offset::ShaderRenderID, int32_t(1));
  testing::internal::CaptureStdout();
  project->ReceiveSharedProjectSettings();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(project->GetRenderSchemes()->GetCurrentRenderID(), 1);
  // The rebuild happens while the settings are being received, with no update in between.
  EXPECT_EQ(m_menu->GetRebuildCount(), before + 1);
}

TEST_F(VolumeActionMenuTest, ThePaletteGoesToPeersAndTheTabletShows) {
  VoxelProject* project = UseProject(1);
  // The palettes matter only with the colour map on, so the option is enabled before the menu is
  // built.
  project->GetRenderSchemes()->GetCurrentRender()->EnableOption("COLORMAP", true, true);
  Open();
  const std::string first = RenderSchemes::GetPalettes().begin()->first;
  Send("palette", first, 0.0f, false, 1);
  EXPECT_EQ(project->GetRenderSchemes()->GetCurrentPaletteID(), first);
  std::string shared;
  m_core->GetWorldState()->ReadSection(21, shared);
  // Section 21 carries the palette's name and not its pixels, so peers must know a palette by that
  // name.
  EXPECT_EQ(shared, first);
  // Choosing a palette from the list ends the use of the transfer function, whose box must not
  // stay checked beside it.
  EXPECT_FALSE(ElementAs<CheckBox>("TFCheckBox")->IsChecked());

  Tablet* tablet = m_core->GetTablet();
  ASSERT_NE(tablet, nullptr);
  Send("volaction_show_tablet", "", 0.0f, false, 1);
  EXPECT_TRUE(tablet->IsVisible());
  // The tablet reacts at once, but the box is brought in line with it by the update.
  Update();
  EXPECT_TRUE(ElementAs<CheckBox>("TabletIconBorder")->IsChecked());
  Send("volaction_show_tablet", "", 0.0f, false, 0);
  EXPECT_FALSE(tablet->IsVisible());
}

}  // namespace
