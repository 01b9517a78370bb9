#include "qfframework/qftextengine/textengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/gl/glloader.h"
#include "qfframework/qftextengine/textpipeline.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/textenginestate.h"

namespace {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Runs a Pillow snippet with Debian's Python and returns what it prints.
std::string Pillow(const std::string& body) {
  const std::string command =
      "/usr/bin/python3 -c 'from PIL import ImageFont, Image\n"
      "font = ImageFont.truetype(\"" +
      kSans + "\", 20)\n" + body + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

class TextEngineTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    engine().LoadTypefaces({{kSans, "", "", ""}});
    engine().AddFontStyle("Twenty", 20, 0, 0);
    engine().SetDPI(72, 72);
    engine().SetScreenSize(glm::ivec2(800, 600));
  }
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  static TextEngine& engine() { return TextEngine::GetInstance(); }
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(TextEngineTest, MeasuringMatchesPillow) {
  EXPECT_EQ(engine().MeasureString("", glm::ivec4(255), 0), glm::ivec2(5, 0));
  const std::string length = Pillow("print(font.getlength(\"0123456789\"))");
  const int w = int(std::stod(length));
  const int expected = w + 4 + (w % 2 == 0 ? 1 : 0);
  float extent = 0;
  const glm::ivec2 size = engine().MeasureString("0123456789", glm::ivec4(255), 0, &extent);
  EXPECT_EQ(size.x, expected) << "Pillow: " << length;
  EXPECT_EQ(size.y, int(extent));
  EXPECT_GT(extent, 20.0f);
  // Two lines: the first line's height is added.
  const glm::ivec2 two = engine().MeasureString("0<n>1", glm::ivec4(255), 0);
  EXPECT_GT(two.y, size.y + 20);
}

TEST_F(TextEngineTest, TheAtlasCellOfAMatchesPillowsMask) {
  const std::vector<GlyphRecord>& records =
      engine().GetPipeline()->Layout("A", glm::ivec4(255), 0, 72, true, false, false);
  ASSERT_EQ(records.size(), 1u);
  const GlyphRecord a = records[0];
  ASSERT_GT(a.width, 0);
  std::vector<uint8_t> texels(size_t(GlyphAtlas::kSize) * GlyphAtlas::kSize * 2);
  engine().GetAtlas()->GetTexture()->Bind(0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
  engine().GetAtlas()->GetTexture()->Unbind();
  // Pillow's mask cropped to its ink, as width, height and the bytes.
  std::istringstream pillow(
      Pillow("m = font.getmask(\"A\")\n"
             "im = Image.Image()._new(m)\n"
             "im = im.crop(im.getbbox())\n"
             "print(im.size[0], im.size[1], \" \".join(str(b) for b in im.tobytes()))"));
  int width = 0, height = 0;
  pillow >> width >> height;
  ASSERT_GT(width, 0) << pillow.str();
  // Our cell cropped to its ink the same way.
  int left = a.width, top = a.rows, right = -1, bottom = -1;
  auto cell = [&](int x, int y) {
    return int(texels[(size_t(a.atlasY + y) * GlyphAtlas::kSize + size_t(a.atlasX + x)) * 2 + 1]);
  };
  for (int y = 0; y < a.rows; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (cell(x, y) == 0) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_EQ(right - left + 1, width);
  ASSERT_EQ(bottom - top + 1, height);
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int theirs = 0;
      pillow >> theirs;
      worst = std::max(worst, std::abs(theirs - cell(left + x, top + y)));
    }
  }
  EXPECT_LE(worst, 1);
}

// A text scale grows the glyphs and what they measure, not the place they are queued at (in
// points at the DPI); 1 again gives the glyphs of before, and a scale out of its range is
// clamped or taken for 1.
TEST_F(TextEngineTest, ATextScaleGrowsTheGlyphsAboutTheirPlace) {
  const glm::ivec2 plain = engine().MeasureString("Hx", glm::ivec4(255), 0);
  GlyphBatch& batch = *engine().GetBatch();
  // The left edge of the first glyph's quad in target pixels, queued at (100, 50) points.
  const auto queuedLeft = [&] {
    const size_t first = batch.GetQuadCount();
    engine().DrawString("H", glm::ivec4(255), 0, glm::vec2(100.0f, 50.0f), 0, true);
    const float x = (batch.GetVertices()[first * 4].x + 1.0f) / (2.0f / 800.0f);
    engine().Render();
    return x;
  };
  const float left = queuedLeft();
  engine().SetTextScale(2.0f);
  EXPECT_EQ(engine().GetTextScale(), 2.0f);
  EXPECT_EQ(engine().GetDPI(), glm::ivec2(72, 72));
  const glm::ivec2 grown = engine().MeasureString("Hx", glm::ivec4(255), 0);
  EXPECT_NEAR(float(grown.x - 4), 2.0f * float(plain.x - 4), 3.0f);
  EXPECT_NEAR(float(grown.y), 2.0f * float(plain.y), 3.0f);
  // The bearing grows with the glyph; the pen's place does not move.
  EXPECT_NEAR(queuedLeft(), left, 3.0f);
  engine().SetTextScale(1.0f);
  EXPECT_EQ(engine().MeasureString("Hx", glm::ivec4(255), 0), plain);
  for (const auto& [asked, kept] : {std::pair{100.0f, 4.0f}, std::pair{0.01f, 0.25f},
                                    std::pair{-2.0f, 1.0f}, std::pair{NAN, 1.0f}}) {
    engine().SetTextScale(asked);
    EXPECT_EQ(engine().GetTextScale(), kept) << asked;
  }
  engine().SetTextScale(1.0f);
}

TEST_F(TextEngineTest, TabsAlignmentAndALargeBatch) {
  GlyphBatch& batch = *engine().GetBatch();
  std::vector<GlyphRecord> records(3);
  records[0].code = 'x';
  records[0].advance = 50;
  records[1].code = 9;
  records[1].advance = 20;
  records[2].code = 'y';
  records[2].width = 4;
  batch.Add(records, glm::vec2(0), 0);
  EXPECT_NEAR(batch.GetVertices()[4].x / (2.0f / 800.0f), 60.0f, 1e-3f);  // 50 -> 60
  records[1].advance = 0;  // a tab without advance keeps the pen
  batch.Add(records, glm::vec2(0), 0);
  EXPECT_NEAR(batch.GetVertices()[12].x / (2.0f / 800.0f), 50.0f, 1e-3f);
  // Centred: moved left by half the width (clip units: the width / target width).
  batch.Add({records[0]}, glm::vec2(100, 0), 0x20);
  EXPECT_NEAR(batch.GetVertices()[16].x / (2.0f / 800.0f), 75.0f, 1e-3f);
  engine().Render();
  // More than 2048 quads between two draws: all are kept.
  const std::string line(100, 'W');
  for (int i = 0; i < 30; ++i)
    engine().DrawString(line, glm::ivec4(255), 0, glm::vec2(0, i), 0, true);
  EXPECT_EQ(batch.GetQuadCount(), 3000u);
  engine().SetShader(nullptr);
  engine().Render();
  EXPECT_EQ(batch.GetQuadCount(), 0u);
}

TEST_F(TextEngineTest, HugeGlyphsMissingFacesAndStyles) {
  engine().AddFontStyle("Huge", 400, 0, 0);
  const std::vector<GlyphRecord>& huge =
      engine().GetPipeline()->Layout("M", glm::ivec4(255), 1, 72, true, false, false);
  ASSERT_EQ(huge.size(), 1u);
  EXPECT_GT(huge[0].advance, 255.0f);  // the advance stays
  EXPECT_EQ(huge[0].width, 0);         // but the cell does not fit
  EXPECT_EQ(engine().GetFontStyleIndex("Nothing"), 0);

  // No style: a 12-point style; no face: no glyphs.
  engine().LoadTypefaces({{kSans, "", "", ""}});
  const std::vector<GlyphRecord>& plain =
      engine().GetPipeline()->Layout("M", glm::ivec4(255), 0, 72, true, false, false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_GT(plain[0].lineHeight, 12.0f);
  EXPECT_LT(plain[0].lineHeight, 16.0f);
  engine().LoadTypefaces({{"fonts/none.ttf", "", "", ""}});
  EXPECT_EQ(engine().GetFamilies().size(), 1u);  // a second load replaces the first
  EXPECT_EQ(engine().MeasureString("abc", glm::ivec4(255), 0), glm::ivec2(5, 0));
  engine().Shutdown();
  EXPECT_TRUE(engine().GetFamilies().empty());
  EXPECT_TRUE(engine().GetTypefaces().empty());
  EXPECT_EQ(engine().MeasureString("abc", glm::ivec4(255), 0), glm::ivec2(5, 0));
}

TEST_F(TextEngineTest, AFullAtlasStartsOverAndForgetsCachedLayouts) {
  engine().AddFontStyle("Big", 120, 0, 100);  // large cells: 100 rows of shadow each
  TextPipeline& pipeline = *engine().GetPipeline();
  GlyphAtlas& atlas = *engine().GetAtlas();
  pipeline.Layout("A", glm::ivec4(255), 1, 72, true, false, false);
  const uint32_t generation = atlas.GetGeneration();
  std::string many;
  for (char c = 'B'; c <= 'Z'; ++c) many += c;
  for (char c = 'a'; c <= 'z'; ++c) many += c;
  for (char c : many)
    pipeline.Layout(std::string(1, c), glm::ivec4(255), 1, 72, true, false, false);
  ASSERT_GT(atlas.GetGeneration(), generation);
  // "A" is laid out again, into the new atlas.
  const std::vector<GlyphRecord>& again =
      pipeline.Layout("A", glm::ivec4(255), 1, 72, true, false, false);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_GT(atlas.GetCachedGlyphCount(), 0u);
}

}  // namespace
