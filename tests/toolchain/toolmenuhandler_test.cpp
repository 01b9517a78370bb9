// Tool menus mounted by the menu manager: the handlers' subscription masks per hand, the
// silenced handler after a switch, and detached copies of a menu.
#include "toolchain/toolmenuhandler.h"

#include <gtest/gtest.h>

#include <memory>

#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolchainclassregistry.h"
#include "toolchain/toolconstants.h"

namespace {

// Each tool has a different menu handler class, and its name attribute is the text SetHandTool is
// asked for, so the names here and in the first test must agree.
const char* kTools = R"(<tools>
  <tool name="RoiTool"><component class="DefaultToolDevices"/><component class="RoiToolMenuHandler"/></tool>
  <tool name="CountingTool"><component class="DefaultToolDevices"/><component class="CountingToolMenuHandler"/></tool>
  <tool name="CameraTool"><component class="DefaultToolDevices"/><component class="CameraToolMenuHandler"/></tool>
</tools>)";

// A handler whose menu is a shipped layout.
class TemplateMenuHandler : public ToolMenuHandler {
 public:
  explicit TemplateMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // LoadLayout also leaves the new tree in the handler's menu field, while the caller takes the
  // returned pointer into its own unique_ptr.
  GUIElement* LoadMenu() override { return LoadLayout("CheckBoxTemplate.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};

}  // namespace

TEST(ToolMenuHandlers, MountingSubscribesWithTheHandsMasks) {
  OvTest::AddShippedResources();
  OvTest::TempDir dir;
  OvTest::WriteFile(dir.Path() / "MenuHandlerTools.xml", kTools);
  QF::FileSystem::AddResourcesSearchPath(dir.Path().string());
  Core core(glm::ivec2(72, 72), true);
  auto toolchain = std::make_shared<Toolchain>(&core);
  toolchain->Init();
  toolchain->GetToolFactory().LoadTools(toolchain, "MenuHandlerTools.xml");
  MenuStateMachine* menus = core.GetMenuStateMachine();
  menus->SetToolchain(toolchain);
  auto vr = std::make_shared<OvTest::FakeVR>();
  core.GetVRSelector()->SetVR(vr);
  vr->Left();
  vr->Right();
  vr->DispatchEvents(*toolchain);

  // Held by reference, so each lookup sees the subscriptions as the latest SetHandTool left them.
  const auto& masks = core.GetEventManager()->GetChannel<QF::BasicEvents::GUIAction>().m_masks;
  const auto maskOf = [&](const std::shared_ptr<Tool>& tool) {
    ToolMenuHandler* handler = tool->GetMenuHandler();
    const auto it = masks.find(handler);
    return it == masks.end() ? uint64_t(0) : it->second;
  };
  const auto roi = menus->SetHandTool(1, "RoiTool");
  ASSERT_NE(roi, nullptr);
  // 41 is 32 + 8 + 1. The two tools put in hand 0 below get 48 (32 + 16) and 16, so bit 16 is set
  // for them and clear here.
  EXPECT_EQ(maskOf(roi), 41u);
  const auto counting = menus->SetHandTool(0, "CountingTool");
  EXPECT_EQ(maskOf(counting), 48u);
  EXPECT_FALSE(counting->GetMenuHandler()->IsPaused());
  // CameraTool goes into the hand CountingTool holds and so replaces it. The counting pointer
  // keeps the old tool alive, which lets its handler still be asked whether it is paused.
  const auto camera = menus->SetHandTool(0, "CameraTool");
  EXPECT_EQ(maskOf(camera), 16u);
  // The switched-out handler hears nothing until it is mounted again.
  EXPECT_TRUE(counting->GetMenuHandler()->IsPaused());
  EXPECT_FALSE(camera->GetMenuHandler()->IsPaused());
  EXPECT_EQ(menus->SetHandTool(0, "NoSuchTool"), nullptr);
  // The manager lets go of the toolchain while the core is still alive, since the toolchain was
  // built on a pointer to that core.
  menus->SetToolchain(nullptr);
}

TEST(ToolMenuHandlers, DetachedMenusAreNewTreesAndTheMenuStays) {
  OvTest::AddShippedResources();
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  Tool tool(nullptr, "t");
  auto* handler = tool.AddComponent<TemplateMenuHandler>();
  EXPECT_EQ(handler->menu, nullptr);
  std::unique_ptr<GUIElement> mounted(handler->LoadMenu());
  ASSERT_NE(mounted, nullptr);
  std::unique_ptr<GUIElement> first(handler->LoadDetachedMenu());
  std::unique_ptr<GUIElement> second(handler->LoadDetachedMenu());
  ASSERT_NE(first, nullptr);
  // Compares the addresses of the two trees: a second call must build another tree, not hand out
  // the first again, or both unique_ptrs would delete the same one.
  EXPECT_NE(first, second);
  EXPECT_NE(first.get(), mounted.get());
  // LoadMenu set the menu field; the two detached loads left it on the mounted tree.
  EXPECT_EQ(handler->menu, mounted.get());
}

TEST(ToolMenuHandlers, ColoursAreIndependentCopies) {
  Tool tool(nullptr, "t");
  auto* handler = tool.AddComponent<TemplateMenuHandler>();
  std::vector<glm::vec4> colours = handler->GetColors();
  ASSERT_EQ(colours.size(), 7u);
  EXPECT_EQ(colours[4], glm::vec4(0.0f, 150 / 255.0f, 200 / 255.0f, 1.0f));
  EXPECT_EQ(handler->GetColorNames()[4], "Cyan");
  colours[4] = glm::vec4(0.0f);
  EXPECT_EQ(handler->GetColors()[4], ToolColors[4]);
  const glm::vec3 tilted = glm::vec3(ControllerTiltMatrix4 * glm::vec4(0, 1, 0, 1));
  // The matrix turns the up vector by -30 degrees about x: y becomes cos 30 = 0.866 and z becomes
  // -sin 30 = -0.5.
  EXPECT_FLOAT_EQ(tilted.y, 0.8660254f);
  EXPECT_FLOAT_EQ(tilted.z, -0.5f);
  // A point with w = 1 comes out with w = 0, so take the xyz part as above and do not divide by w.
  EXPECT_FLOAT_EQ((ControllerTiltMatrix4 * glm::vec4(0, 1, 0, 1)).w, 0.0f);
}

TEST(ToolMenuHandlers, EveryHandlerFindsItsShippedLayout) {
  OvTest::AddShippedResources();
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  Core core(glm::ivec2(72, 72), true);
  Tool tool(&core, "t");
  int handlers = 0;
  for (const std::string& name : ToolchainClassRegistry::GetClassNames()) {
    // The suffix is 11 characters long. The size test comes first because a shorter name would
    // make size() - 11 wrap round and compare throw.
    if (name.size() < 11 || name.compare(name.size() - 11, 11, "MenuHandler") != 0) continue;
    // Counted ahead of the skip, so the total checked at the end includes the handler whose layout
    // is not loaded here.
    ++handlers;
    // The multivariate-data tool's menu is that tool's own work, with its item template.
    if (name == "MultivariateDataToolMenuHandler") continue;
    // Each handler takes the tool's one handler slot from the one before.
    auto* handler = dynamic_cast<ToolMenuHandler*>(ToolchainClassRegistry::Create(&tool, name));
    ASSERT_NE(handler, nullptr) << name;
    std::unique_ptr<GUIElement> menu(handler->LoadMenu());
    EXPECT_NE(menu, nullptr) << name;
  }
  EXPECT_EQ(handlers, 24);
}
