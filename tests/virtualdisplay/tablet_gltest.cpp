// The tablet's whiteboard on Mesa: the dot that starts a stroke, segments against a drawing of
// the same segments in numpy, strokes through the shared world state while connected, a stroke
// ended by its trigger off the tablet, the page rendered onto the model's screen and seen there
// from the screen's front, and the histogram pane's bins.
#include "virtualdisplay/tablet.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <string>
#include <vector>

#include "capture/saveimage.h"
#include "core.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfvr/qfcamera.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/displaycore.h"
#include "support/fakevr.h"
#include "support/python.h"
#include "toolchain/toolchain.h"

namespace {

class WhiteboardTest : public OvTest::DisplayCoreGLTest {
 protected:
  void SetUp() override {
    DisplayCoreGLTest::SetUp();
    Board().ResetTabs();
    Board().EnableTab("Whiteboard");
    ASSERT_TRUE(Board().HasWhiteboard());
    m_stroke = glm::ivec4(GUILoader::GetInstance().GetColorVariable("AccentSolid") * 255.0f);
  }
  Tablet& Board() { return *m_core->GetTablet(); }
  MenuViewIntersection At(float u, float v, int id = 0) {
    MenuViewIntersection hit;
    hit.distance = 0.5f;
    hit.normalizedPosition = {u, v};
    hit.view = Tablet::kView;
    hit.id = id;
    return hit;
  }
  static glm::ivec2 Pixel(float u, float v) {
    return {int(Tablet::kCanvasWidth * (0.5f + 0.4725f * u)),
            int(Tablet::kCanvasHeight * (1.0f - 520.0f / 445.0f * (v + 1.0f) / 2.0f))};
  }
  glm::ivec4 CanvasAt(const std::vector<uint8_t>& canvas, glm::ivec2 p) {
    const size_t i = (size_t(p.y) * Tablet::kCanvasWidth + size_t(p.x)) * 4;
    return {canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]};
  }
  size_t Painted(const std::vector<uint8_t>& canvas) {
    size_t count = 0;
    for (size_t i = 0; i < canvas.size(); i += 4)
      if (glm::ivec4(canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]) != glm::ivec4(255))
        ++count;
    return count;
  }

  glm::ivec4 m_stroke{0};
};

}  // namespace

TEST_F(WhiteboardTest, AStrokeStartsWithADotAndMatchesNumpy) {
  Tablet& board = Board();
  EXPECT_EQ(Painted(board.ReadCanvas()), 0u) << "a new canvas is blank";
  const glm::vec2 points[] = {{-0.5f, 0.2f}, {-0.1f, -0.3f}, {0.3f, 0.1f}, {0.6f, -0.6f}};
  board.CursorDown(At(points[0].x, points[0].y));
  board.CursorMove(At(points[0].x, points[0].y));
  const glm::ivec2 dot = Pixel(points[0].x, points[0].y);
  std::vector<uint8_t> canvas = board.ReadCanvas();
  EXPECT_EQ(CanvasAt(canvas, dot), m_stroke);
  EXPECT_EQ(Painted(canvas), 5u) << "the dot: its pixel and the four within radius 1";
  // A second controller moves its dot but draws nothing.
  board.CursorMove(At(0.9f, 0.9f, 1));
  EXPECT_EQ(Painted(board.ReadCanvas()), 5u);
  for (int i = 1; i < 4; ++i) board.CursorMove(At(points[i].x, points[i].y));
  board.CursorUp(At(points[3].x, points[3].y));

  // The canvas as a PNG against numpy's drawing of the same three segments (a raster keeps its
  // bottom row first; the PNG and the canvas rows run from the top).
  OvTest::TempDir folder;
  Raster image = Raster::ConstructEmpty(Raster::RGBA8,
                                        glm::ivec3(Tablet::kCanvasWidth, Tablet::kCanvasHeight, 1));
  canvas = board.ReadCanvas();
  for (int y = 0; y < Tablet::kCanvasHeight; ++y)
    std::copy_n(canvas.data() + size_t(y) * Tablet::kCanvasWidth * 4, Tablet::kCanvasWidth * 4,
                image.GetScanLinePtr(Tablet::kCanvasHeight - 1 - y, 0));
  ASSERT_TRUE(WritePngFileNow(image, (folder / "canvas.png").string()));
  std::string points_text;
  for (const glm::vec2& p : points) {
    const glm::ivec2 q = Pixel(p.x, p.y);
    points_text += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + "),";
  }
  const std::string script =
      "import sys, numpy as np\n"
      "from PIL import Image\n"
      "img = np.asarray(Image.open(sys.argv[1] + '/canvas.png').convert('RGBA')).astype(int)\n"
      "h, w = img.shape[:2]\n"
      "pts = [" +
      points_text +
      "]\n"
      "stroke = np.array([" +
      std::to_string(m_stroke.r) + "," + std::to_string(m_stroke.g) + "," +
      std::to_string(m_stroke.b) + "," + std::to_string(m_stroke.a) +
      "])\n"
      "ys, xs = np.mgrid[0:h, 0:w]\n"
      "inside = np.zeros((h, w), bool)\n"
      "for (ax, ay), (bx, by) in zip(pts, pts[1:]):\n"
      "    dx, dy = bx - ax, by - ay\n"
      "    px, py = xs - ax, ys - ay\n"
      "    along = px * dx + py * dy\n"
      "    l2 = dx * dx + dy * dy\n"
      "    cross = px * dy - py * dx\n"
      "    d2 = np.where(along <= 0, px * px + py * py,\n"
      "         np.where(along >= l2, (xs - bx) ** 2 + (ys - by) ** 2, -1))\n"
      "    mid = (along > 0) & (along < l2)\n"
      "    inside |= np.where(mid, cross * cross <= l2, d2 <= 1)\n"
      "want = np.where(inside[..., None], stroke, 255)\n"
      "bad = np.argwhere((img != want).any(axis=2))\n"
      "print(len(bad), inside.sum(), bad[:5].tolist())\n"
      "sys.exit(0 if len(bad) == 0 and inside.sum() > 100 else 1)\n";
  std::string output;
  EXPECT_EQ(OvTest::RunPythonIn(folder.Str(), script, &output), 0) << output;

  // Cleared without a session: blank at once.
  board.ClearWhiteboard();
  EXPECT_EQ(Painted(board.ReadCanvas()), 0u);
}

TEST_F(WhiteboardTest, ConnectedStrokesGoThroughTheWorldState) {
  Tablet& board = Board();
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  client.Connect(ServerInfo{}, "");
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  board.CursorDown(At(0.0f, 0.0f));
  board.CursorMove(At(0.0f, 0.0f));
  board.CursorMove(At(0.2f, 0.0f));
  board.Update(0.016f);
  EXPECT_EQ(Painted(board.ReadCanvas()), 0u) << "sent, not drawn";

  // The session hands strokes back: a sane one and one of a huge radius from a peer.
  StateSync::WorldState& world = *m_core->GetWorldState();
  WhiteboardStroke mine;
  mine.point1 = Pixel(0.0f, 0.0f);
  mine.point2 = Pixel(0.2f, 0.0f);
  mine.color = m_stroke;
  mine.radius = 1.0f;
  WhiteboardStroke huge = mine;
  huge.point1 = huge.point2 = {10, 10};
  huge.radius = 1e9f;
  world.WriteSection(13, std::vector<WhiteboardStroke>{mine, huge});
  board.Update(0.016f);
  std::vector<uint8_t> canvas = board.ReadCanvas();
  EXPECT_EQ(CanvasAt(canvas, Pixel(0.1f, 0.0f)), m_stroke);
  EXPECT_EQ(CanvasAt(canvas, {10, 10}), glm::ivec4(255)) << "the huge stroke is skipped";
  const size_t painted = Painted(canvas);
  EXPECT_GT(painted, 0u);
  // Unchanged next frame; the room TV shows the canvas.
  board.Update(0.016f);
  EXPECT_EQ(Painted(board.ReadCanvas()), painted);
  EXPECT_EQ(m_core->GetRoom()->GetDisplayState(), 1);

  // A shared clear empties the canvas.
  world.SetField<bool>(StateSync::RecordOffset::ShouldClearWhiteboard, true);
  board.Update(0.016f);
  EXPECT_EQ(Painted(board.ReadCanvas()), 0u);
}

TEST_F(WhiteboardTest, ATriggerReleasedOffTheTabletEndsTheStroke) {
  Tablet& board = Board();
  OvTest::FakeVR vr;
  auto toolchain = std::make_shared<Toolchain>(m_core.get());
  m_core->GetMenuStateMachine()->SetToolchain(toolchain);
  toolchain->OnControllersChanged({}, vr.Left(), vr.Right());
  vr.Right()->SetButton(QF::VR::IController::Trigger, 3);
  board.CursorDown(At(-0.5f, 0.0f));
  board.CursorMove(At(-0.5f, 0.0f));
  board.Update(0.016f);
  EXPECT_EQ(board.GetDrawingController(), 0) << "held: the stroke goes on";
  vr.Right()->SetButton(QF::VR::IController::Trigger, 1);
  board.Update(0.016f);
  EXPECT_EQ(board.GetDrawingController(), -1);
  // The next press starts with a dot, not a line from the old end.
  vr.Right()->SetButton(QF::VR::IController::Trigger, 3);
  board.CursorDown(At(0.5f, 0.0f));
  board.CursorMove(At(0.5f, 0.0f));
  const std::vector<uint8_t> canvas = board.ReadCanvas();
  EXPECT_EQ(CanvasAt(canvas, Pixel(0.0f, 0.0f)), glm::ivec4(255));
  EXPECT_EQ(Painted(canvas), 10u);
  m_core->GetMenuStateMachine()->SetToolchain(nullptr);
}

TEST_F(WhiteboardTest, ThePageTexturesTheScreen) {
  Tablet& board = Board();
  board.SetVisible(true);
  board.Update(0.016f);
  board.PreDrawGUI();
  ASSERT_NE(board.GetModel(), nullptr);
  QF::Mesh* screen = board.GetModel()->FindByName("Screen");
  ASSERT_NE(screen, nullptr);
  ASSERT_FALSE(screen->GetProxies().empty());
  const auto& textures = screen->GetProxies()[0].GetMaterial()->GetTextures();
  ASSERT_FALSE(textures.empty());
  EXPECT_EQ(textures[0], board.GetFrameBuffer()->GetColorTexture());
  int width = 0, height = 0;
  board.GetFrameBuffer()->GetSize(width, height);
  EXPECT_EQ(glm::ivec2(width, height), glm::ivec2(780, 520));
}

// The room's scene pass culls back faces: the screen is seen from the side its normal gives,
// in front of the case, and shows the page's picture (here one colour), not the case.
TEST_F(WhiteboardTest, TheScreenShowsThePageFromItsFrontWithBackFacesCulled) {
  Tablet& board = Board();
  board.ResetTabs();
  board.EnableTab("Histogram");
  board.SetVisible(true);
  board.SetTransform(glm::mat4(1.0f));
  board.Update(0.016f);
  board.PreDrawGUI();
  // The page's picture: plain red.
  board.GetFrameBuffer()->Bind();
  glViewport(0, 0, 780, 520);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  board.GetFrameBuffer()->Unbind();

  // Half a metre in front of the screen's middle (the screen faces -y), looking at it.
  const glm::vec3 middle(0.23f, 0.0f, 0.16f);
  m_core->GetCamera()->SetMatrices(
      glm::lookAt(middle - glm::vec3(0.0f, 0.5f, 0.0f), middle, glm::vec3(0.0f, 0.0f, 1.0f)),
      glm::perspective(glm::radians(60.0f), 1.0f, 0.01f, 10.0f));
  QF::FBO target;
  ASSERT_EQ(target.Init(32, 32, true, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 32, 32);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);
  board.Draw();
  target.BindRead();
  uint8_t pixel[4] = {0, 0, 0, 0};
  glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  target.Unbind();
  glDisable(GL_CULL_FACE);
  EXPECT_GT(int(pixel[0]), 40) << "the screen is not drawn";
  EXPECT_LT(int(pixel[1]) * 3, int(pixel[0])) << "the case, not the page: " << int(pixel[0]) << " "
                                              << int(pixel[1]) << " " << int(pixel[2]);
  EXPECT_LT(int(pixel[2]) * 3, int(pixel[0]));
}

// The histogram page's pane is the histogram widget itself: bins that fill their column
// light the pane in the channel's colour (the page around it stays dark).
TEST_F(WhiteboardTest, TheHistogramPaneDrawsItsBins) {
  Tablet& board = Board();
  board.ResetTabs();
  board.EnableTab("Histogram");
  board.SetVisible(true);
  const glm::vec4 colours[4] = {glm::vec4(1.0f), glm::vec4(0.0f), glm::vec4(0.0f), glm::vec4(0.0f)};
  board.DisplayHistogram(std::vector<glm::vec4>(256, glm::vec4(1.0f, 0.0f, 0.0f, 0.0f)), colours);
  board.Update(0.016f);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  board.PreDrawGUI();
  glDisable(GL_BLEND);
  std::vector<uint8_t> page(size_t(780) * 520 * 4);
  glGetTextureImage(board.GetFrameBuffer()->GetColorTexture()->GetID(), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, GLsizei(page.size()), page.data());
  // Rows from the bottom: the pane spans x 20-520 and y 85-500 from the top of 520.
  const auto grey = [&](int x, int yFromTop) {
    return int(page[(size_t(519 - yFromTop) * 780 + size_t(x)) * 4]);
  };
  EXPECT_GT(grey(270, 292), 200) << "the pane draws no bins";
  EXPECT_LT(grey(650, 480), 60) << "the page around the pane";
}
