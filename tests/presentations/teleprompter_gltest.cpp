// The teleprompter on the started application's Core: the hint without scripts, names and
// the reload on a library change, scrolling to the end of the text, the font size taken at
// the next text, text that is not UTF-8, the tall texture of a full script, and the quad.
#include "presentations/teleprompter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/frameapp.h"

namespace {

constexpr const char* kHint =
    "To add a new script to the teleprompter, return to the 2D menu and click <b>File > Edit "
    "Scripts</b>.";

// A label's text as written: the wrapping's line marks and trailing space undone.
std::string Unwrapped(std::string text) {
  for (size_t at; (at = text.find("<n>")) != std::string::npos;) text.replace(at, 3, " ");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "Line " + std::to_string(i) + "\n";
  return text;
}

class TeleprompterTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_library = m_core->GetTeleprompterScriptLibrary();
    m_renderer = m_core->GetGeometryRenderer();
    m_renderer->Clear(false);
    // The application is the program's: the scripts an earlier test added are still listed.
    RemoveAllScripts();
    m_fontSize = ConfigManager::GetIntVariable("teleprompterFontSize");
    m_singleScript = ConfigManager::GetBoolVariable("SingleScript");
    ConfigManager::SetIntVariable("teleprompterFontSize", 0);
    ConfigManager::SetBoolVariable("SingleScript", false);
  }
  // The scripts the test added go with it, so that the podium's and the other users of the
  // program's library list only their own; the settings are put back.
  void TearDown() override {
    RemoveAllScripts();
    ConfigManager::SetIntVariable("teleprompterFontSize", m_fontSize);
    ConfigManager::SetBoolVariable("SingleScript", m_singleScript);
    m_renderer->Clear(false);
    m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Idle);
    OvTest::FrameAppTest::TearDown();
  }
  void AddScript(const std::string& name, const std::string& text) {
    ASSERT_TRUE(m_library->CreateScript(name, text.c_str()));
  }
  void RemoveAllScripts() {
    for (const auto& name : m_library->GetScriptNames()) m_library->RemoveScript(name.string());
  }
  static Label* Text(const Teleprompter& t) {
    return dynamic_cast<Label*>(t.GetDocument()->FindElement("TeleprompterText"));
  }
  static ScrollWindow* List(const Teleprompter& t) {
    return dynamic_cast<ScrollWindow*>(t.GetDocument()->FindElement("ScrollingList"));
  }
  // One frame as the application runs it: the page, then the update.
  static void Frame(Teleprompter& t, float dt) {
    t.PreDrawGUI();
    t.Update(dt);
  }

  Core* m_core = nullptr;
  TeleprompterScriptLibrary* m_library = nullptr;
  GeometryRenderer* m_renderer = nullptr;
  int m_fontSize = 0;
  bool m_singleScript = false;
};

TEST_F(TeleprompterTest, WithoutScriptsTheHintShowsAndNoScriptIsCurrent) {
  Teleprompter t(m_core);
  t.Init();
  ASSERT_NE(t.GetDocument(), nullptr);
  ASSERT_NE(Text(t), nullptr);
  EXPECT_TRUE(t.GetScriptNames().empty());
  EXPECT_EQ(t.GetCurrentScriptName(), "");
  // The hint is word-wrapped into the 580-pixel column, its words unchanged.
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), kHint);
  EXPECT_GT(List(t)->GetInternalLength(), 0.0f);
  t.ReloadCurrentScript();
  EXPECT_EQ(t.GetCurrentScriptName(), "");
}

TEST_F(TeleprompterTest, NamesLoseTheirLastDotWhileALibraryChangeSelectsTheNameAsItIs) {
  AddScript("Intro.old", "The old intro");
  AddScript("Closing", "Thank you");
  Teleprompter t(m_core);
  t.Init();
  EXPECT_EQ(t.GetScriptNames(), (std::vector<std::string>{"Intro", "Closing"}));
  t.SelectScript("Closing");
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), "Thank you");
  EXPECT_EQ(t.GetCurrentScriptName(), "Closing");

  // Hidden, a changed library waits; shown, the next update takes the first name exactly as
  // listed and then the current one again.
  m_library->ReplaceScriptText("Closing", "Thanks for watching");
  m_library->SetIsDirty(true);
  t.Update(0.01f);
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), "Thank you");
  t.SetVisible(true);
  t.Update(0.01f);
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), "Thanks for watching");
  EXPECT_EQ(t.GetCurrentScriptName(), "Closing");
  EXPECT_FALSE(m_library->GetIsDirty());
}

TEST_F(TeleprompterTest, AutoScrollLandsOnTheEndAndAShortTextNeverMoves) {
  AddScript("long", Lines(40));
  AddScript("short", "Hello");
  Teleprompter t(m_core);
  t.Init();
  t.SetVisible(true);
  t.SetScrollSpeed(2.0f);
  t.SelectScript("long");
  // A new text knows its end before its first frame: at its top it is not at its end.
  EXPECT_GT(t.GetEndOffset(), 1.0f);
  EXPECT_FALSE(t.IsScrolledToEnd());
  Frame(t, 0.0f);
  ASSERT_NE(t.GetTexture(), nullptr);
  const float end = t.GetEndOffset();
  ASSERT_GT(end, 1.0f);
  t.ToggleAutoScroll();
  int frames = 0;
  while (t.GetAutoScroll() && frames < 10000) {
    Frame(t, 0.0173f);
    ++frames;
    ASSERT_LE(t.GetScrollOffset(), end);
    EXPECT_EQ(List(t)->GetScrollOffset(), t.GetScrollOffset());
  }
  EXPECT_FALSE(t.GetAutoScroll());
  EXPECT_NEAR(float(frames), end / (2.0f * 0.0173f), 1.5f);
  EXPECT_TRUE(t.IsScrolledToEnd());
  EXPECT_FLOAT_EQ(t.GetScrollOffset(), end);
  t.ResetScroll();
  EXPECT_FALSE(t.IsScrolledToEnd());

  t.SelectScript("short");
  EXPECT_EQ(t.GetScrollOffset(), 0.0f);
  t.ToggleAutoScroll();
  Frame(t, 0.5f);
  EXPECT_LT(t.GetEndOffset(), 0.0f);
  EXPECT_FALSE(t.GetAutoScroll());
  EXPECT_EQ(t.GetScrollOffset(), 0.0f);
}

TEST_F(TeleprompterTest, AFontChangeAppliesAtTheNextText) {
  AddScript("five", Lines(5));
  Teleprompter t(m_core);
  t.Init();
  EXPECT_EQ(t.GetCurrentScriptName(), "five");
  const float large = List(t)->GetInternalLength();
  ConfigManager::SetIntVariable("teleprompterFontSize", 5);
  EXPECT_EQ(List(t)->GetInternalLength(), large);
  t.ReloadCurrentScript();
  EXPECT_LT(List(t)->GetInternalLength(), large * 0.6f);
  EXPECT_EQ(t.GetCurrentScriptName(), "five");
  ConfigManager::SetIntVariable("teleprompterFontSize", 0);
}

TEST_F(TeleprompterTest, TextThatIsNotUtf8ShowsEmptyAndLeavesTheLocale) {
  AddScript("broken", "caf\xC3 \xFF");
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  Teleprompter t(m_core);
  t.Init();
  testing::internal::CaptureStderr();
  t.SelectScript("broken");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Teleprompter script broken is not valid UTF-8\n");
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), "");
  EXPECT_EQ(t.GetCurrentScriptName(), "broken");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);

  // Valid text beyond ASCII passes unchanged and silently.
  AddScript("accents", "Caf\xC3\xA9 \xE2\x82\xAC");
  testing::internal::CaptureStderr();
  t.SelectScript("accents");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Unwrapped(Text(t)->GetText()), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST_F(TeleprompterTest, AFullScriptTallerThanTheLargestTextureIsClampedToIt) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  Teleprompter t(m_core);
  t.Init();
  t.SetVisible(true);
  t.SetFullScript(true);
  AddScript("tall", Lines(900));  // about 40,000 pixels of Large text at 144 DPI
  t.SelectScript("tall");
  int width = 0, height = 0;
  t.GetFrameBuffer().GetSize(width, height);
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, largest);
  EXPECT_EQ(t.GetFullScriptHeight(), float(largest));
  Frame(t, 0.0f);
  ASSERT_NE(t.GetTexture(), nullptr);
  GLint texHeight = 0;
  glBindTexture(GL_TEXTURE_2D, t.GetTexture()->GetID());
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &texHeight);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(texHeight, largest);

  // A short full script gets a frame buffer of its own height.
  t.SetText("Hello");
  t.GetFrameBuffer().GetSize(width, height);
  EXPECT_LT(height, 400);
  EXPECT_EQ(float(height), std::floor(t.GetFullScriptHeight()));
}

TEST_F(TeleprompterTest, TheQuadFacesTheHeadAndWaitsWhileANarrationPlays) {
  Teleprompter t(m_core);
  t.Init();
  t.SetVisible(true);
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadWorldPosition();
  t.SetPosition(head + glm::vec3(0.0f, 2.0f, 0.0f));
  t.PreDrawGUI();
  m_renderer->Clear(false);
  t.Update(0.01f);
  const auto& quads = m_renderer->GetQuads();
  ASSERT_EQ(quads.size(), 3u);
  EXPECT_EQ(quads[0].texture, t.GetTexture());
  EXPECT_EQ(quads[0].ignoreDepth, 0);
  const auto& vertices = m_renderer->GetVertices();
  // Seen from the head along +y: right is +x, up is +z; 4/3 wide, 1 high.
  const glm::vec3 p = t.GetPosition();
  const glm::vec3 expected[3] = {p + glm::vec3(-2.0f / 3, 0, -0.5f),
                                 p + glm::vec3(2.0f / 3, 0, -0.5f),
                                 p + glm::vec3(-2.0f / 3, 0, 0.5f)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& v = vertices[size_t(quads[size_t(i)].vertex)];
    EXPECT_NEAR(glm::distance(v.position, expected[i]), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v.size, 0.0025f);
    EXPECT_EQ(v.colour, glm::u8vec4(255, 0, 0, 255));
  }

  m_renderer->Clear(false);
  t.SetText(Lines(40));
  t.ToggleAutoScroll();
  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Playing);
  t.Update(0.5f);
  EXPECT_TRUE(m_renderer->GetQuads().empty());
  EXPECT_EQ(t.GetScrollOffset(), 0.0f);
  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Idle);
  t.Update(0.5f);
  EXPECT_GT(t.GetScrollOffset(), 0.0f);
  EXPECT_EQ(m_renderer->GetQuads().size(), 3u);
}

}  // namespace
