#include "hud/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftime.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

// The application's HUD on a test clock, with Core's renderer emptied around each test.
class HUDTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_hud = m_core->GetHUD();
    m_hud->SetClock([this] { return m_now; });
    m_renderer = m_core->GetGeometryRenderer();
    m_renderer->Clear(false);
  }
  void TearDown() override {
    m_hud->HideProgressBar();
    // Nothing stays shown for the next test, which runs on the real clock again.
    m_hud->ShowWarning("", 0);
    m_hud->ShowMessage("", 0);
    m_hud->SetClock([] { return QF::GetTimeMilliseconds(); });
    m_renderer->Clear(false);
    m_core->GetNarrationPlayer()->SetState(0);
    OvTest::FrameAppTest::TearDown();
  }

  int64_t m_now = 0;
  Core* m_core = nullptr;
  HUD* m_hud = nullptr;
  GeometryRenderer* m_renderer = nullptr;
};

TEST_F(HUDTest, AWarningAndAMessageShowForTheirTimeAtTheirPlaces) {
  m_now = 0;
  m_hud->ShowWarning("Check Firewall (TCP)", 5000);
  m_now = 1000;
  m_hud->ShowMessage("Hello", 1000);
  EXPECT_EQ(m_hud->GetLastMessage().text, "Hello");
  const glm::ivec2 size = m_hud->GetMessageSize();
  ASSERT_GT(size.x, 0);

  const glm::mat4 pose = m_core->GetCamera()->GetInverseViewMatrix();
  const glm::vec3 right(pose[0]), up(pose[1]), back(pose[2]);
  // On the monitor the HUD stands in front of the desktop camera.
  const glm::vec3 head(pose[3]);
  const float w = float(size.x) * 0.0005f, h = float(size.y) * 0.0005f;
  const glm::vec3 p = head - 0.5f * back, q = head - 0.1f * back;
  const std::vector<glm::vec3> expected = {
      p - w * right - h * up,          p + w * right - h * up,
      p - w * right + h * up,          p - (w + 2 * h) * right + h * up,
      p - w * right + h * up,          p - (w + 2 * h) * right - h * up,
      q - 0.065f * right - 0.05f * up, q + 0.065f * right - 0.05f * up,
      q - 0.065f * right + 0.05f * up};
  for (int64_t at : {1500, 4999}) {
    SCOPED_TRACE(at);
    m_now = at;
    m_renderer->Clear(false);
    m_hud->Draw();
    const auto& quads = m_renderer->GetQuads();
    ASSERT_EQ(quads.size(), 9u);
    for (size_t k = 0; k < quads.size(); ++k) {
      EXPECT_EQ(quads[k].ignoreDepth, 1);
      EXPECT_LT(
          glm::distance(m_renderer->GetVertices()[size_t(quads[k].vertex)].position, expected[k]),
          1e-5f)
          << k;
    }
    EXPECT_EQ(quads[0].texture, m_hud->GetMessageTexture());
    EXPECT_EQ(quads[3].texture, m_hud->GetWarningIcon());
    EXPECT_EQ(quads[6].texture, m_hud->GetFrameBuffer().GetColorTexture());
    EXPECT_EQ(quads[0].rect, glm::ivec4(size, size / 2));
  }
  m_now = 5000;
  m_renderer->Clear(false);
  m_hud->Draw();
  EXPECT_TRUE(m_renderer->GetQuads().empty());
}

// Demo mode is kept across a restart: a session that starts in it says so on its first draw,
// long enough to be read, and only then; one started without it shows nothing.
TEST_F(HUDTest, ASessionStartedInDemoModeSaysSoAtItsFirstDraw) {
  struct Restore {
    ~Restore() { ConfigManager::m_variables.SetBoolVariable("demoMode", false); }
  } restore;
  for (const bool demo : {false, true}) {
    SCOPED_TRACE(demo);
    ConfigManager::m_variables.SetBoolVariable("demoMode", demo);
    HUD hud(m_core);
    hud.Init(glm::ivec2(64, 64), glm::ivec2(72, 72));
    hud.SetClock([this] { return m_now; });
    m_now = 100000;
    m_renderer->Clear(false);
    hud.Draw();
    EXPECT_EQ(hud.IsMessageActive(), demo);
    const auto& quads = m_renderer->GetQuads();
    if (!demo) {
      EXPECT_TRUE(quads.empty());
      continue;
    }
    // The message's quad is drawn in that first draw.
    ASSERT_GE(quads.size(), 3u);
    EXPECT_EQ(quads[0].texture, hud.GetMessageTexture());
    EXPECT_EQ(hud.GetLastMessage().text, HUD::kDemoNotice);
    EXPECT_GT(hud.GetMessageSize().x, 0);
    EXPECT_GE(HUD::kDemoNoticeMs, 8000);
    m_now += HUD::kDemoNoticeMs - 1;
    EXPECT_TRUE(hud.IsMessageActive());
    m_now += 2;
    m_renderer->Clear(false);
    hud.Draw();
    EXPECT_FALSE(hud.IsMessageActive());
    EXPECT_TRUE(m_renderer->GetQuads().empty());
  }
  m_renderer->Clear(false);
}

TEST_F(HUDTest, MessagesFaceTheDesktopCameraOnTheMonitorAndTheHeadInAHeadset) {
  // The head and the camera apart, as when the camera has flown off on the monitor.
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetHeadPosition(glm::vec3(5.0f, -3.0f, 1.0f));
  QF::Camera* camera = m_core->GetCamera();
  const QF::Camera saved = *camera;
  camera->SetPosition(glm::vec3(-2.0f, 7.0f, 4.0f));
  camera->Update();
  const glm::mat4 pose = camera->GetInverseViewMatrix();
  const glm::vec3 back(pose[2]);
  m_hud->ShowMessage("Hello", 1000);
  VRSelector* selector = m_core->GetVRSelector();
  const int state = selector->GetCurrentState();
  const struct {
    int state;
    glm::vec3 viewer;
  } cases[] = {{state, glm::vec3(pose[3])}, {3, world->GetHeadWorldPosition()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    selector->SetCurrentState(c.state);
    m_renderer->Clear(false);
    m_hud->Draw();
    const auto& quads = m_renderer->GetQuads();
    ASSERT_FALSE(quads.empty());
    // The message quad's first three corners centre on the viewer 0.5 ahead.
    const auto& v = m_renderer->GetVertices();
    const size_t first = size_t(quads[0].vertex);
    const glm::vec3 centre = 0.5f * (v[first + 1].position + v[first + 2].position);
    EXPECT_LT(glm::distance(centre, c.viewer - 0.5f * back), 1e-4f);
  }
  selector->SetCurrentState(state);
  world->SetHeadPosition(glm::vec3(0.0f));
  *camera = saved;
}

TEST_F(HUDTest, MessagesKeepTheirScaleAndOffset) {
  m_hud->ShowMessageAt("Offset", 1000, 0.0002f, glm::vec3(0, 0.08f, 0));
  EXPECT_EQ(m_hud->GetLastMessage().scale, 0.0002f);
  EXPECT_EQ(m_hud->GetLastMessage().offset, glm::vec3(0, 0.08f, 0));
  m_hud->ShowStickyMessage("Sticky");
  EXPECT_EQ(m_hud->GetLastMessage().milliseconds, 100);
  m_now = 99;
  EXPECT_TRUE(m_hud->IsMessageActive());
  m_now = 100;
  EXPECT_FALSE(m_hud->IsMessageActive());
  // The same text with other colours is the same label: warning and message share it.
  m_hud->ShowWarning("Sticky", 10);
  EXPECT_EQ(m_hud->GetLastMessage().scale, 0.0005f);
}

TEST_F(HUDTest, TheProgressBarTakesValuesOnlyWhileShown) {
  GUIElement* layout = m_hud->GetLayout();
  ASSERT_NE(layout, nullptr);
  GUIElement* value = layout->FindElement("ProgressValue");
  ASSERT_NE(value, nullptr);
  const auto width = [&] {
    for (const LayoutConstraint& c : value->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Width) return c.value;
    return -1.0f;
  };
  for (const char* name : {"MicOffIcon", "GrabToMove", "ProgressBar", "ProgressBarOverlay",
                           "ProgressValue", "RecordingPanel", "Timestamp"})
    EXPECT_NE(layout->FindElement(name), nullptr) << name;
  const float before = width();
  m_hud->SetProgressValue(0.5f);
  EXPECT_EQ(width(), before);
  m_hud->ShowProgressBar();
  EXPECT_TRUE(layout->FindElement("ProgressBar")->m_visible);
  m_hud->SetProgressValue(0.5f);
  EXPECT_FLOAT_EQ(width(), 50.0f);
  m_hud->HideProgressBar();
  EXPECT_FALSE(layout->FindElement("ProgressBarOverlay")->m_visible);
  EXPECT_FLOAT_EQ(width(), 0.0f);
}

TEST_F(HUDTest, TheRecordingTimerChangesColourWithTime) {
  auto* stamp = dynamic_cast<Label*>(m_hud->GetLayout()->FindElement("Timestamp"));
  ASSERT_NE(stamp, nullptr);
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  m_core->GetNarrationPlayer()->SetState(1);
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{95.7, "<b><c#780000FF>1:35</c></b>"},
               {61.0, "<c#E89C38FF>1:01</c>"},
               {59.0, "<c#EEEEEEFF>0:59</c>"}};
  for (const auto& c : cases) {
    client->SetTime(c.seconds);
    m_hud->PreDrawGUI();
    EXPECT_EQ(stamp->GetText(), c.text);
    EXPECT_TRUE(m_hud->GetLayout()->FindElement("RecordingPanel")->m_visible);
  }
  client->SetTime(0.0);
  m_core->GetNarrationPlayer()->SetState(0);
  m_hud->PreDrawGUI();
  EXPECT_FALSE(m_hud->GetLayout()->FindElement("RecordingPanel")->m_visible);
}

TEST_F(HUDTest, ScaleBarLabelsRoundToTheirUnit) {
  HUDScaleBar& bar = m_hud->GetScaleBar();
  const struct {
    float length;
    bool voxels;
    const char* text;
  } cases[] = {{0.00002f, false, "300 nm"},  {2.0f, false, "3 cm"},
               {8000.0f, false, "120 "},     {0.05f, false, "750 \xCE\xBCm"},
               {1000.0f, true, "15 voxels"}, {0.3f, false, "5 mm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bar.Update(c.length, c.voxels);
    EXPECT_EQ(bar.GetText(), c.text);
    EXPECT_TRUE(bar.HasLabel());
  }
  // Not finite, not positive or beyond int32: no label.
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 1e30f}) {
    bar.Update(2.0f, false);
    bar.Update(bad, false);
    EXPECT_FALSE(bar.HasLabel()) << bad;
    EXPECT_EQ(bar.GetText(), "");
  }
  // Drawn: a line of ratio x 0.015 along the matrix's first column and the label.
  bar.Update(2.0f, false);
  m_renderer->Clear(false);
  bar.Draw(glm::mat4(1.0f));
  ASSERT_EQ(m_renderer->GetLineIndices().size(), 2u);
  EXPECT_NEAR(m_renderer->GetVertices()[1].position.x, bar.GetRatio() * 0.015f, 1e-6f);
  EXPECT_EQ(m_renderer->GetBillboards().size(), 1u);
  EXPECT_EQ(glm::ivec4(m_renderer->GetVertices()[0].colour), glm::ivec4(220, 220, 220, 255));
}

TEST_F(HUDTest, TheFadeClampsItsOpacity) {
  for (const auto& [opacity, alpha] : {std::pair{2.0f, 255}, {-1.0f, 0}, {0.5f, 127}}) {
    m_renderer->Clear(false);
    m_hud->DrawFade(opacity);
    ASSERT_EQ(m_renderer->GetQuads().size(), 3u);
    uint8_t texel[4] = {1, 1, 1, 1};
    m_hud->GetFadeTexture()->Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    m_hud->GetFadeTexture()->Unbind();
    EXPECT_EQ(int(texel[3]), alpha) << opacity;
    EXPECT_EQ(int(texel[0]), 0);
  }
}

TEST_F(HUDTest, TheTemplateIsWellFormed) {
  std::string output;
  EXPECT_EQ(
      OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(std::string(OV_RESOURCES_DIR) +
                                                                 "/Menus/HUDTemplate.xml"),
                         &output),
      0)
      << output;
}

}  // namespace
