// A typed line: what it takes and refuses, Backspace over characters of every UTF-8 length,
// the limit, and the trimmed text.
#include "qfframework/qfgui/textentry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Type tells whether it took the code point, and a refused one leaves the line as it was. The
// refused cases include 0x110000, the first number past the end of Unicode.
TEST(TextEntryTest, PrintableCharactersOfEveryLengthAreKeptAsUtf8) {
  struct Case {
    uint32_t codepoint;
    bool taken;
    std::string bytes;
  };
  const Case cases[] = {
      {'A', true, "A"},
      {U'\u00e4', true, "\xc3\xa4"},        // ä, two bytes
      {U'\u00a0', true, "\xc2\xa0"},        // a no-break space is printable
      {U'\u6838', true, "\xe6\xa0\xb8"},    // 核, three bytes
      {U'\U0001F52C', true, "\xf0\x9f\x94\xac"},  // a microscope, four bytes
      {0x08, false, ""},                    // Backspace as a character
      {'\n', false, ""},
      {0x7F, false, ""},
      {0x85, false, ""},                    // a C1 control
      {0xD800, false, ""},                  // a surrogate is no character
      {0x110000, false, ""},
  };
  for (const Case& c : cases) {
    QF::TextEntry line;
    EXPECT_EQ(line.Type(c.codepoint), c.taken) << std::hex << c.codepoint;
    EXPECT_EQ(line.GetText(), c.bytes) << std::hex << c.codepoint;
    // Length counts characters: the microscope adds four bytes but only one to the length.
    EXPECT_EQ(line.GetLength(), c.taken ? 1u : 0u);
  }
}

// Each Erase removes one whole character, here of four, three, two and then one byte. Cutting a
// single byte would leave broken UTF-8 behind.
TEST(TextEntryTest, BackspaceTakesWholeCharactersBackAndStopsAtEmpty) {
  QF::TextEntry line;
  for (uint32_t c : {uint32_t('Z'), uint32_t(U'\u00e4'), uint32_t(U'\u6838'), uint32_t(U'\U0001F52C')})
    ASSERT_TRUE(line.Type(c));
  EXPECT_EQ(line.GetText(), "Z\xc3\xa4\xe6\xa0\xb8\xf0\x9f\x94\xac");
  const std::vector<std::string> after = {"Z\xc3\xa4\xe6\xa0\xb8", "Z\xc3\xa4", "Z", ""};
  for (const std::string& text : after) {
    EXPECT_TRUE(line.Erase());
    EXPECT_EQ(line.GetText(), text);
  }
  EXPECT_EQ(line.GetLength(), 0u);
  EXPECT_FALSE(line.Erase()) << "nothing to take back";
  // A refused Erase leaves the line usable.
  EXPECT_TRUE(line.Type('a'));
  EXPECT_EQ(line.GetText(), "a");
}

// Three two-byte characters fill a limit of 3 although they take six bytes.
TEST(TextEntryTest, ALineStopsAtItsLimitInCharactersNotBytes) {
  QF::TextEntry line(3);
  EXPECT_TRUE(line.Type(U'\u00e4'));
  EXPECT_TRUE(line.Type(U'\u00e4'));
  EXPECT_TRUE(line.Type(U'\u00e4'));
  EXPECT_TRUE(line.IsFull());
  EXPECT_FALSE(line.Type('x'));
  EXPECT_EQ(line.GetText(), "\xc3\xa4\xc3\xa4\xc3\xa4");
  EXPECT_TRUE(line.Erase());
  EXPECT_TRUE(line.Type('x')) << "room again after Backspace";

  QF::TextEntry label;
  EXPECT_EQ(label.GetLimit(), QF::TextEntry::kDefaultLimit);
  // Types more than the default limit holds and ignores the refusals. The letters are ASCII, so
  // bytes and characters must agree afterwards.
  for (size_t i = 0; i < 100; ++i) label.Type('a' + i % 26);
  EXPECT_EQ(label.GetLength(), QF::TextEntry::kDefaultLimit);
  EXPECT_EQ(label.GetText().size(), QF::TextEntry::kDefaultLimit);
}

// Spaces between words stay, doubled ones too, and a line of nothing but spaces trims to empty.
TEST(TextEntryTest, TheTrimmedTextDropsOnlyTheSpacesAtItsEnds) {
  struct Case {
    const char* typed;
    const char* trimmed;
  };
  for (const Case& c : {Case{"", ""}, Case{"   ", ""}, Case{" Soma ", "Soma"},
                        Case{"cell  body", "cell  body"}, Case{"  x", "x"}}) {
    QF::TextEntry line;
    // Passing each char on as a code point works because the samples are ASCII; a multi-byte
    // character would arrive in pieces.
    for (const char* p = c.typed; *p; ++p) line.Type(uint32_t(*p));
    EXPECT_EQ(line.GetTrimmed(), c.trimmed) << '"' << c.typed << '"';
  }
}

}  // namespace
