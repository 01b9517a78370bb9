/*
 * Drives the text engine singleton through markup layout, UTF-8 checking, run segmentation and
 * word wrapping, and compares glyph records, strings and captured log text with fixed
 * expectations. The fixture gives each test a GL context, one DejaVu family and one style, index
 * 0, which the calls below pass. Because the engine is shared process state, its earlier contents
 * are set aside before a test and put back afterwards. The wrapping tests split the engine's
 * output back into lines with two helpers and measure those again with the engine itself.
 */
#include "qfframework/qftextengine/textpipeline.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <utf8.h>

#include <chrono>
#include <cstdio>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/textenginestate.h"
#include "support/wait.h"

namespace {

const char* const kFonts = "/usr/share/fonts/truetype/dejavu/";

class TextPipelineTest : public OvTest::GLContextTest {
 protected:
  // The order matters: the GL context comes first, then the fresh engine state, and only then the
  // faces and the style. TearDown runs the other way round, so the kept state is restored while
  // the context still exists.
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_keptText.StartFresh();
    const std::string dir = kFonts;
    engine().LoadTypefaces({{dir + "DejaVuSans.ttf", dir + "DejaVuSans-Bold.ttf",
                             dir + "DejaVuSans-Oblique.ttf", dir + "DejaVuSans-BoldOblique.ttf"}});
    engine().AddFontStyle("Regular", 12, 0, 0);
    engine().SetDPI(72, 72);
  }
  void TearDown() override {
    // The application's faces and styles, when a started application had them.
    m_keptText.Restore();
    OvTest::GLContextTest::TearDown();
  }
  static TextEngine& engine() { return TextEngine::GetInstance(); }
  // The colour 10, 20, 30, 40 is the base colour that text outside any colour tag must carry,
  // which ColourTagsNestAndRestore checks.
  static std::vector<GlyphRecord> Layout(const std::string& text) {
    return engine().GetPipeline()->Layout(text, glm::ivec4(10, 20, 30, 40), 0, 72, true, false,
                                          false);
  }
  // Codes are narrowed to char, so this suits ASCII texts only; a line break, code 10, shows as a
  // bar.
  static std::string Codes(const std::vector<GlyphRecord>& records) {
    std::string codes;
    for (const GlyphRecord& r : records) codes += r.code == 10 ? '|' : char(r.code);
    return codes;
  }
  OvTest::KeptTextEngine m_keptText;
};

TEST_F(TextPipelineTest, MarkupSelectsFacesColoursAndBreaks) {
  struct Case {
    const char* text;
    const char* codes;   // "|" for a line break
    const char* logged;  // "" for nothing
  };
  // An unknown tag or a closing tag with nothing open ends the layout silently, so "a<x>b" leaves
  // just "a". A malformed tag is logged and its remaining characters become text: in "<b>bold</i>"
  // the mismatch is found at the i, so "i>" follows "bold".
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
    // A capture for each case keeps one case's messages from satisfying or spoiling the next.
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
  // Without this difference the next check would pass whichever face had been chosen.
  EXPECT_NE(regular, bold);
  EXPECT_EQ(Layout("a<b>b</b>c")[1].advance, bold);
  const std::vector<GlyphRecord> broken = Layout("x<n>y");
  EXPECT_EQ(broken[1].advance, 0.0f);
  EXPECT_EQ(broken[1].lineHeight, 0.0f);
}

TEST_F(TextPipelineTest, ColourTagsNestAndRestore) {
  const std::vector<GlyphRecord> records = Layout("<c#ff000080>red</c>x");
  // Three letters of "red" and the x make four records, so index 3 is the first one after the
  // closing tag. The alpha digits 80 are hexadecimal, hence 128.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ((std::vector<int>{records[0].red, records[0].green, records[0].blue, records[0].alpha}),
            (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ((std::vector<int>{records[3].red, records[3].green, records[3].blue, records[3].alpha}),
            (std::vector<int>{10, 20, 30, 40}));
}

TEST_F(TextPipelineTest, InvalidUtf8IsThrownAndNotCached) {
  TextPipeline& pipeline = *engine().GetPipeline();
  const size_t cached = pipeline.GetCachedLayoutCount();
  // The byte C3 opens a two-byte sequence that "(" cannot continue, while E2 82 is a three-byte
  // sequence cut off by the end of the text, so the two throw different exceptions. The pipeline
  // lets them through; the engine calls below turn them into a log line, a zero size or an empty
  // string.
  EXPECT_THROW(Layout("\xC3("), utf8::invalid_utf8);
  EXPECT_THROW(Layout("ok\xE2\x82"), utf8::not_enough_room);
  EXPECT_EQ(pipeline.GetCachedLayoutCount(), cached);
  OvTest::LogCapture log;
  // The line names the text, its bytes outside printable ASCII escaped.
  engine().DrawString("Thickness: 5 \xB5m", glm::ivec4(255), 0, glm::vec2(0), 0, true);
  EXPECT_TRUE(log.Contains("E: Text is not valid UTF-8: \"Thickness: 5 \\xb5m\"\nFile:"))
      << log.Text();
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
  // A family takes four face slots even when three paths are empty, so face 4 is the regular face
  // of the second family. Glyph index 0 means that a face lacks the character.
  for (uint32_t c = 0xF000; c < 0xF2E0 && !icon; ++c) {
    if (FT_Get_Char_Index(engine().GetFace(0), c) == 0 &&
        FT_Get_Char_Index(engine().GetFace(4), c) != 0)
      icon = c;
  }
  ASSERT_NE(icon, 0u);
  FontRunSegmenter segmenter(&engine());
  // Only the first three entries are segmented; the closing 0 lies outside the range and yields no
  // glyph.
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
  // The wider of the two words is the limit, so either fits on a line by itself but both together
  // do not.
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

// Markup out, as the wrapping measures a line: tags from "<" to ">" (the tests use no "-").
std::string Visible(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // The inner loop stops on ">" and the outer increment steps past it, so "<b>ab" gives "ab". A
    // tag that never closes swallows the rest of the line.
    if (line[i] != '<') {
      out += line[i];
      continue;
    }
    while (i < line.size() && line[i] != '>') ++i;
  }
  return out;
}

// Text without a break gives one line and an empty text one empty line, so the result always has a
// front element.
std::vector<std::string> Lines(const std::string& wrapped) {
  std::vector<std::string> lines;
  for (size_t from = 0;;) {
    const size_t at = wrapped.find("<n>", from);
    lines.push_back(wrapped.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) return lines;
    from = at + 3;
  }
}

TEST_F(TextPipelineTest, ALongWordIsCutWhereItsPiecesFillTheWidth) {
  const int width = engine().MeasureString("abcdefghij", glm::ivec4(0), 0).x;
  std::string ascii;
  for (int i = 0; i < 200; ++i) ascii += char('a' + i % 26);
  std::string accents;
  // One-byte and two-byte characters alternate, so byte counts and character counts differ along
  // the whole word.
  for (int i = 0; i < 60; ++i) accents += "\xC3\xA9x";
  struct Case {
    const char* name;
    std::string word;
  };
  const Case cases[] = {
      {"ascii", ascii},
      {"two-byte characters", accents},
      {"markup inside",
       "<b>" + ascii.substr(0, 40) + "</b><c#ff0000ff>" + ascii.substr(40) + "</c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wrapped = engine().GetWordWrappedString(c.word, width, 0);
    const std::vector<std::string> lines = Lines(wrapped);
    ASSERT_GT(lines.size(), 2u) << wrapped;
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      EXPECT_TRUE(utf8::is_valid(line.begin(), line.end())) << line;
      // The last line is the rest of the word and the space after it.
      const std::string measured = i + 1 == lines.size() ? line.substr(0, line.size() - 1) : line;
      EXPECT_LE(engine().MeasureString(Visible(measured), glm::ivec4(0), 0).x, width) << line;
      if (i + 1 == lines.size()) {
        ASSERT_EQ(line.back(), ' ');
        joined += measured;
        continue;
      }
      ASSERT_EQ(line.back(), '-') << line;
      const std::string piece = line.substr(0, line.size() - 1);
      // Tags stay in the joined text, so the final comparison shows that wrapping added nothing
      // but hyphens, breaks and the last space.
      joined += piece;
      // One more character of the word would not have fitted with the hyphen.
      const std::string next = Visible(lines[i + 1]);
      auto it = next.begin();
      // Advances by a whole code point, so a two-byte character is taken complete.
      utf8::next(it, next.end());
      const std::string longer = Visible(piece) + std::string(next.begin(), it) + "-";
      EXPECT_GT(engine().MeasureString(longer, glm::ivec4(0), 0).x, width) << longer;
    }
    EXPECT_EQ(joined, c.word);
  }
}

TEST_F(TextPipelineTest, AMillionCharacterWordWrapsInUnderASecondAndTheCacheStaysBounded) {
  TextPipeline& pipeline = *engine().GetPipeline();
  std::string word;
  word.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) word += char('a' + i % 26);
  // Read after the word is built, so the word itself is not counted. The wrapped text is released
  // before the second reading, but the split lines are still alive and do count.
  const size_t heldBefore = mallinfo2().uordblks;
  // The work of the call, not the wall clock of a machine busy with other tests.
  const double start = OvTest::ThreadProcessorSeconds();
  std::string wrapped = engine().GetWordWrappedString(word, 500, 0);
  const double seconds = OvTest::ThreadProcessorSeconds() - start;
  const std::vector<std::string> lines = Lines(wrapped);
  EXPECT_GT(lines.size(), 1000u);
  EXPECT_LE(engine().MeasureString(Visible(lines.front()), glm::ivec4(0), 0).x, 500);
  wrapped.clear();
  // clear() alone keeps the capacity, which would be counted as memory held by the engine.
  wrapped.shrink_to_fit();
  const size_t heldAfter = mallinfo2().uordblks;
  EXPECT_LT(seconds, 1.0);
  // Both readings are unsigned; converting them first keeps the difference correct when less is
  // held afterwards than before.
  EXPECT_LT(double(heldAfter) - double(heldBefore), 16.0 * (1 << 20));
  // Many distinct texts leave at most the cache's bound.
  for (int i = 0; i < 3000; ++i)
    engine().MeasureString("text " + std::to_string(i), glm::ivec4(0), 0);
  EXPECT_LE(pipeline.GetCachedLayoutCount(), TextPipeline::kMaxCachedLayouts);
  EXPECT_LE(pipeline.GetCachedRecordCount(), TextPipeline::kMaxCachedRecords);
  std::printf("a word of 10^6 characters wrapped at 500 in %.3f s, %zu lines, %+.1f MB kept\n",
              seconds, lines.size(), (double(heldAfter) - double(heldBefore)) / (1 << 20));
}
