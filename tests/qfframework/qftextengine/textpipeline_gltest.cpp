#include "qfframework/qftextengine/textpipeline.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/glcontext.h"
#include "support/logcapture.h"

namespace {

const char* const kFonts = "/usr/share/fonts/truetype/dejavu/";

class TextPipelineTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    const std::string dir = kFonts;
    engine().LoadTypefaces({{dir + "DejaVuSans.ttf", dir + "DejaVuSans-Bold.ttf",
                             dir + "DejaVuSans-Oblique.ttf", dir + "DejaVuSans-BoldOblique.ttf"}});
    engine().AddFontStyle("Regular", 12, 0, 0);
    engine().SetDPI(72, 72);
  }
  void TearDown() override {
    engine().Shutdown();
    OvTest::GLContextTest::TearDown();
  }
  static TextEngine& engine() { return TextEngine::GetInstance(); }
  static std::vector<GlyphRecord> Layout(const std::string& text) {
    return engine().GetPipeline()->Layout(text, glm::ivec4(10, 20, 30, 40), 0, 72, true, false,
                                          false);
  }
  static std::string Codes(const std::vector<GlyphRecord>& records) {
    std::string codes;
    for (const GlyphRecord& r : records) codes += r.code == 10 ? '|' : char(r.code);
    return codes;
  }
};

TEST_F(TextPipelineTest, MarkupSelectsFacesColoursAndBreaks) {
  struct Case {
    const char* text;
    const char* codes;   // "|" for a line break
    const char* logged;  // "" for nothing
  };
  const Case cases[] = {
      {"a<b>b</b>c", "abc", ""},
      {"x<n>y", "x|y", ""},
      {"a<x>b", "a", ""},
      {"a</b>c", "a", ""},
      {"<b>bold</i>", "boldi>", "E: Expected b>, recieved i\nFile:"},
      {"<bx", "x", "E: Expected >, recieved x\nFile:"},
      {"<i><c#00ff00ff>g</c></i>h", "gh", ""},
  };
  for (const Case& c : cases) {
    OvTest::LogCapture log;
    EXPECT_EQ(Codes(Layout(c.text)), c.codes) << c.text;
    if (*c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.text << ": " << log.Text();
    } else {
      EXPECT_EQ(log.Text(), "") << c.text;
    }
  }
  // The bold b has the bold face's advance, not the regular one's.
  const float regular = Layout("b")[0].advance;
  const float bold = Layout("<b>b</b>")[0].advance;
  EXPECT_NE(regular, bold);
  EXPECT_EQ(Layout("a<b>b</b>c")[1].advance, bold);
  const std::vector<GlyphRecord> broken = Layout("x<n>y");
  EXPECT_EQ(broken[1].advance, 0.0f);
  EXPECT_EQ(broken[1].lineHeight, 0.0f);
}

TEST_F(TextPipelineTest, ColourTagsNestAndRestore) {
  const std::vector<GlyphRecord> records = Layout("<c#ff000080>red</c>x");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ((std::vector<int>{records[0].red, records[0].green, records[0].blue, records[0].alpha}),
            (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ((std::vector<int>{records[3].red, records[3].green, records[3].blue, records[3].alpha}),
            (std::vector<int>{10, 20, 30, 40}));
}

TEST_F(TextPipelineTest, InvalidUtf8IsThrownAndNotCached) {
  TextPipeline& pipeline = *engine().GetPipeline();
  const size_t cached = pipeline.GetCachedLayoutCount();
  EXPECT_THROW(Layout("\xC3("), utf8::invalid_utf8);
  EXPECT_THROW(Layout("ok\xE2\x82"), utf8::not_enough_room);
  EXPECT_EQ(pipeline.GetCachedLayoutCount(), cached);
  OvTest::LogCapture log;
  engine().DrawString("\xC3(", glm::ivec4(255), 0, glm::vec2(0), 0, true);
  EXPECT_TRUE(log.Contains("E: Text is not valid UTF-8\nFile:")) << log.Text();
  EXPECT_EQ(engine().MeasureString("\xC3(", glm::ivec4(255), 0), glm::ivec2(0));
  EXPECT_EQ(engine().GetWordWrappedString("\xC3(", 100, 0), "");
}

TEST_F(TextPipelineTest, ACharacterMissingFromTheFirstFamilyFormsARunOfItsOwn) {
  engine().LoadTypefaces(
      {{std::string(kFonts) + "DejaVuSans.ttf", "", "", ""},
       {"/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf", "", "", ""}});
  // Debian's DejaVu Sans maps U+F000 itself: take the first icon of the second font that
  // the first one lacks.
  uint32_t icon = 0;
  for (uint32_t c = 0xF000; c < 0xF2E0 && !icon; ++c) {
    if (FT_Get_Char_Index(engine().GetFace(0), c) == 0 && FT_Get_Char_Index(engine().GetFace(4), c) != 0)
      icon = c;
  }
  ASSERT_NE(icon, 0u);
  FontRunSegmenter segmenter(&engine());
  const std::vector<uint32_t> text = {'a', icon, 'b', 0};
  const std::vector<ShapedGlyph>& glyphs = segmenter.Segment(text, 0, 3, false, false);
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[0].fontIndex, 0);
  EXPECT_EQ(glyphs[1].fontIndex, 4);
  EXPECT_NE(glyphs[1].glyphIndex, 0);
  EXPECT_EQ(glyphs[1].indexInRun, 0);
  EXPECT_EQ(glyphs[2].fontIndex, 0);
  EXPECT_EQ(glyphs[2].indexInRun, 0);  // a new run begins after the icon
}

TEST_F(TextPipelineTest, WordWrapping) {
  const int word = std::max(engine().MeasureString("aaa", glm::ivec4(0), 0).x,
                            engine().MeasureString("bbb", glm::ivec4(0), 0).x);
  EXPECT_EQ(engine().GetWordWrappedString("aaa bbb", word, 0), "aaa<n>bbb ");
  EXPECT_EQ(engine().GetWordWrappedString("aaa bbb", 10 * word, 0), "aaa bbb ");
  {
    OvTest::LogCapture log;
    EXPECT_EQ(engine().GetWordWrappedString("aaa", 3, 0), "");
    EXPECT_TRUE(log.Contains("maxWidth must accomodate at least 2 characters.")) << log.Text();
  }
  // A long word of two-byte characters is cut between characters.
  const std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
  const std::string wrapped = engine().GetWordWrappedString(wide, word, 0);
  EXPECT_NE(wrapped.find("-<n>"), std::string::npos) << wrapped;
  EXPECT_TRUE(utf8::is_valid(wrapped.begin(), wrapped.end())) << wrapped;
}

}  // namespace
