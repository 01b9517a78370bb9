// The help menu's online tutorials through the real xdg-open: "Open" hands the configured
// address to the browser that BROWSER names and the heads-up display says so.
#include "menustates/helpmenustate/helpmenustate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "platform/webpage.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Puts the help menu over the empty base in a core with a GL context, which the heads-up message
// needs. Send stands in for clicks on the menu and the prompt, and a small script plays the
// browser, so the test can read which address reached it.
class HelpMenuBrowserTest : public OvMenuTest::MenuGLCoreTest {
 protected:
  void SetUp() override {
    OvMenuTest::MenuGLCoreTest::SetUp();
    testing::internal::CaptureStdout();
    // Loads the panel layouts, among them the prompt that online_tutorials shows.
    Menus().LoadToolLayouts(m_core->GetEventManager());
    Menus().PushState<EmptyMenuState>();
    Menus().PushState<HelpMenuState>();
    testing::internal::GetCapturedStdout();
    // A null function removes any replacement opener, so the address really goes out through
    // xdg-open.
    Platform::SetWebPageOpener(nullptr);
  }
  void TearDown() override {
    // The settings are static and outlive the fixture, so the address stored by the test is
    // replaced here.
    ConfigManager::SetStringVariable("onlineTutorialsUrl", "");
    OvMenuTest::MenuGLCoreTest::TearDown();
  }
  MenuStateMachine& Menus() { return *m_core->GetMenuStateMachine(); }
  // The mask selects the receivers: 1 reaches the menu and 0x80, which is 1 << 7, the prompt in
  // view 7.
  void Send(const std::string& action, uint64_t mask) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    m_core->GetEventManager()->Emit(event, mask);
  }
  // What the recording browser wrote, waiting at most 10 s for it.
  static std::string HelpMenuBrowserOutput(const std::filesystem::path& path) {
    // The browser runs in a process of its own, so its file appears some time after the click.
    // Empty text counts as not written yet.
    for (int i = 0; i < 200; ++i) {
      const std::string text = OvTest::ReadFile(path);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
};

}  // namespace

TEST_F(HelpMenuBrowserTest, OpenHandsTheAddressToXdgOpenAndTellsTheUser) {
  const std::filesystem::path out = m_home.Path() / "opened.txt";
  const std::filesystem::path browser = m_home.Path() / "browser.sh";
  // The script stores its first argument without a newline, so the file can be compared with the
  // address as it is.
  OvTest::WriteFile(browser,
                    "#!/bin/sh\nprintf '%s' \"$1\" > " + OvTest::ShellQuote(out.string()) + "\n");
  // Without the execute permission the script could not be started as a browser.
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  m_env.Set("BROWSER", browser.string());
  // A plain desktop: xdg-open takes $BROWSER.
  m_env.Unset("XDG_CURRENT_DESKTOP");
  m_env.Unset("DESKTOP_SESSION");
  // The question mark and equals sign mean something in a shell or a pattern, so this address also
  // shows that it arrives unchanged.
  const std::string url = "https://example.org/tutorials?topic=menus";
  ConfigManager::SetStringVariable("onlineTutorialsUrl", url);

  Send("online_tutorials", 1);
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  Send("promptOption2", 0x80);
  // The click on the prompt only queues the answer; this update runs it and starts the browser.
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(HelpMenuBrowserOutput(out), url);
  const HUD::Message& message = m_core->GetHUD()->GetLastMessage();
  EXPECT_EQ(message.text, "Browser window opened");
  EXPECT_EQ(message.milliseconds, 2000);
}
