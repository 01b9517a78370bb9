// Text conversions against outside tools: base64(1), iconv(1), Python's cp437/cp1252
// codecs and free(1); plus Base64 decoding stops, malformed UTF-8 and long working folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qfframework/stringconversions.h"
#include "support/tempdir.h"

namespace {

// Runs an outside tool and returns what it printed. A nonzero exit is recorded as a failure with
// the command's text, but the test goes on, so the caller still compares whatever was captured.
std::string Shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(OvTest::RunCommand(command, &out), 0) << command;
  return out;
}

TEST(Base64, EncodeMatchesBase64ToolAndDecodesBack) {
  OvTest::TempDir dir;
  std::mt19937 rng(17);
  // Lengths 0 to 64 meet every remainder modulo 3, and so each padding: 3 bytes need none, 4 bytes
  // end in "==", 5 bytes in "=". The fixed seed gives the same bytes on each run.
  for (unsigned int length = 0; length <= 64; ++length) {
    std::string data(length, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    const auto path = dir / "in.bin";
    OvTest::WriteFile(path, data);
    const std::string encoded =
        Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), length);
    // Without -w0 the tool breaks its lines at 76 characters, which every length above 57 bytes
    // would reach, and ends with a newline.
    EXPECT_EQ(encoded, Shell("base64 -w0 " + OvTest::ShellQuote(path.string()))) << length;
    EXPECT_EQ(Base64Decode(encoded), data) << length;
  }
}

TEST(Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  // The last row traces the two symbols: "+" is 62 and "/" is 63, so "+/+/" is 111110 111111
  // 111110 111111, which regroups to FB FF BF.
  const std::vector<Case> cases = {
      {"QUJD\nREVG", "ABC"},  // a line break ends the data
      {"QUJDREVG", "ABCDEF"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUI", "AB"},         // missing padding: k characters give k - 1 bytes
      {"Q", ""},             // a single trailing character adds nothing
      {"QUJD*REVG", "ABC"},  // an invalid character ends the data
      {"QUJD REVG", "ABC"},
      {"", ""},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(CodePages, OemAnsiMapMatchesPythonCodecs) {
  // Python's codecs give every byte of 0x80-0xFF of code page 437 that Windows-1252 also
  // has; the map keeps all of them but 0x9F (the florin sign).
  const std::string out = Shell(
      "/usr/bin/python3 -c \"\nfor b in range(0x80, 0x100):\n"
      "  try: print(b, bytes([b]).decode('cp437').encode('cp1252')[0])\n"
      "  except UnicodeEncodeError: print(b, -1)\n\"");
  std::istringstream lines(out);
  int oem = 0, ansi = 0, pairs = 0;
  // Each line holds a byte and its counterpart, such as "129 252", or -1 where Windows-1252 lacks
  // the character; such a byte has to come back unchanged.
  while (lines >> oem >> ansi) {
    const std::string in(1, static_cast<char>(oem));
    const int expected = (ansi < 0 || oem == 0x9F) ? oem : ansi;
    EXPECT_EQ(static_cast<unsigned char>(OemToAnsi(in)[0]), expected) << oem;
    // The way back is checked just for bytes the map moves. For the others expected is the input
    // byte itself, not an ANSI value to convert.
    if (expected != oem) {
      ++pairs;
      EXPECT_EQ(AnsiToOem(std::string(1, static_cast<char>(ansi))), in) << oem;
    }
  }
  // The count also catches a Python run that printed too little: the loop above would then end
  // early without a failed comparison.
  EXPECT_EQ(pairs, 53);
  // The pilcrow and the section sign sit at 0x14 and 0x15 on the 437 side.
  EXPECT_EQ(OemToAnsi("\x14\x15"), "\xb6\xa7");
  EXPECT_EQ(AnsiToOem("\xb6\xa7"), "\x14\x15");
  // 0x81 is u with diaeresis in code page 437 and moves to 0xFC. 0xE9 is a Greek letter there,
  // which Windows-1252 lacks, so it stays.
  EXPECT_EQ(OemToAnsi("a\x81z\xe9"), "a\xfcz\xe9");
  EXPECT_EQ(AnsiToOem("\xfc"), "\x81");
}

TEST(Utf8, EncodingMatchesIconv) {
  OvTest::TempDir dir;
  // One wchar_t holds a whole code point here. The text meets each UTF-8 length: one byte for A,
  // two for 0xE9, three for 0x20AC and 0xFFFD, four from 0x10000 up.
  const std::wstring text = {L'A', 0xE9, 0x20AC, 0xFFFD, 0x10000, 0x1F600, 0x10FFFF};
  std::string utf32;
  // Lowest byte first: 0x20AC is written as AC 20 00 00. Naming the byte order in iconv's -f means
  // that no byte order mark is needed.
  for (wchar_t c : text)
    for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<char>((uint32_t(c) >> (8 * k)) & 255));
  OvTest::WriteFile(dir / "in.utf32", utf32);
  const std::string viaIconv =
      Shell("iconv -f UTF-32LE -t UTF-8 " + OvTest::ShellQuote((dir / "in.utf32").string()));
  EXPECT_EQ(WStringToUTF8(text), viaIconv);
  EXPECT_EQ(UTF8ToWString(viaIconv), text);
  EXPECT_EQ(WStringToUTF8(std::wstring(1, 0x1F600)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(WStringToUTF8(std::wstring(1, 0xE9)), "\xC3\xA9");
}

TEST(Utf8, SurrogatePairsJoinAndMalformedInputGivesEmpty) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;  // empty: malformed
  };
  // The joined pair is D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  const std::vector<Case> cases = {
      {"pair as two 3-byte sequences", "\xED\xA0\xBD\xED\xB8\x80", std::wstring(1, 0x1F600)},
      {"four-byte form", "\xF0\x9F\x98\x80", std::wstring(1, 0x1F600)},
      {"pair between text", "a\xED\xA0\xBD\xED\xB8\x80z", {L'a', 0x1F600, L'z'}},
      {"FF", "\xFF", L""},
      {"lone continuation", "\x80", L""},
      {"overlong", "\xC0\x80", L""},
      {"truncated", "\xE2\x82", L""},
      {"lone high surrogate", "\xED\xA0\xBD", L""},
      {"lone low surrogate", "\xED\xB8\x80", L""},
      {"reversed pair", "\xED\xB8\x80\xED\xA0\xBD", L""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L""},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(UTF8ToWString(c.utf8), c.wide) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    // A message on stderr has to come with each malformed input and with no valid one, so an empty
    // result can be told from a quiet failure.
    EXPECT_EQ(err.empty(), !c.wide.empty()) << c.name << ": " << err;
    EXPECT_EQ(UTF8ToLocal(c.utf8).empty(), c.wide.empty()) << c.name;
  }
  // Both ends of the surrogate range, and the first value past the last code point.
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(WStringToUTF8(std::wstring(1, static_cast<wchar_t>(bad))), "") << bad;
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty()) << bad;
  }
}

TEST(Utf16, MatchesIconvAndReplacesLoneSurrogates) {
  OvTest::TempDir dir;
  // The last two pairs are U+1F600 and U+10FFFF, the highest code point: 0x10000 + (0x3FF << 10) +
  // 0x3FF.
  const std::u16string text = {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF};
  std::string utf16;
  for (char16_t c : text)
    for (int k = 0; k < 2; ++k) utf16.push_back(static_cast<char>((c >> (8 * k)) & 255));
  OvTest::WriteFile(dir / "in.utf16", utf16);
  const std::string viaIconv =
      Shell("iconv -f UTF-16LE -t UTF-8 " + OvTest::ShellQuote((dir / "in.utf16").string()));
  EXPECT_EQ(UTF16ToUTF8(text), viaIconv);
  EXPECT_EQ(UTF8ToUTF16(viaIconv), text);
  // Unlike the wide conversion, this one replaces each lone half with U+FFFD (EF BF BD) and keeps
  // the rest. The expected literal is split because "\xBDb" would be read as a single hex escape.
  EXPECT_EQ(UTF16ToUTF8(std::u16string{u'a', 0xDC00, u'b', 0xD800}),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(LocalText, IsUtf8WhateverTheLocale) {
  EXPECT_TRUE(StringToWString("").empty());
  EXPECT_EQ(StringToWString("a\xC3\xBC").string(), "a\xC3\xBC");
  EXPECT_TRUE(StringToWString("\xFF").empty());
  EXPECT_EQ(WStringToString(std::wstring(L"a") + wchar_t(0xFC)), "a\xC3\xBC");
  EXPECT_EQ(LocalToUTF8("\xED\xA0\xBD\xED\xB8\x80"), "\xF0\x9F\x98\x80");
  // Paths built from wide text name the UTF-8 file, also under the C locale.
  const boost::filesystem::path wide(std::wstring(1, 0x1F600) + L".txt");
  EXPECT_EQ(wide.string(), "\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(WStringToUTF8(wide), "\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(boost::filesystem::path("\xC3\xA9").wstring(), std::wstring(1, 0xE9));
}

TEST(FormatText, GivesTheWholeTextWhateverItsLength) {
  EXPECT_EQ(FormatText("%d of %d, %.1f %s", 3, 12, 2.5, "mm"), "3 of 12, 2.5 mm");
  EXPECT_EQ(FormatText("%s", ""), "");
  // Far longer than the buffer it starts in.
  const std::string text(5000, 'x');
  // The number is the largest unsigned 64-bit value, so a narrower or signed reading of the
  // argument would show.
  EXPECT_EQ(FormatText("[%s] %llu", text.c_str(), 18446744073709551615ull),
            "[" + text + "] 18446744073709551615");
}

TEST(Process, WorkingDirectoryHasNoLengthLimit) {
  OvTest::TempDir dir;
  std::filesystem::path deep = dir.Path();
  // Twelve names of 40 characters, each with its separator, add 12 * 41 = 492 characters to the
  // temporary folder's path.
  for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.string().size(), 400u);
  const std::string before = GetWorkingDirectory();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  const std::string inside = GetWorkingDirectory();
  // The working directory belongs to the whole process, so it is restored before the result is
  // compared and before the temporary folder goes away.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  // The system reports the folder with symbolic links resolved, so the expected path has to be
  // resolved as well.
  EXPECT_EQ(inside, std::filesystem::canonical(deep).string());
}

TEST(Process, MemoryFiguresMatchFree) {
  const MemoryStatus m = GetMemoryStatus();
  // Just the totals are compared exactly. The available amounts change between the two readings
  // and are only held to their bounds.
  std::istringstream free(Shell("free -b | awk '/^Mem:/ {print $2} /^Swap:/ {print $2}'"));
  uint64_t total = 0, swap = 0;
  ASSERT_TRUE(free >> total >> swap);
  EXPECT_EQ(m.totalPhysical, total);
  // The page file figure includes physical memory: 16 GiB of memory with 2 GiB of swap gives 18
  // GiB.
  EXPECT_EQ(m.totalPageFile, total + swap);
  EXPECT_GT(m.availablePhysical, 0u);
  EXPECT_LE(m.availablePhysical, m.totalPhysical);
  EXPECT_LE(m.memoryLoad, 100u);
  EXPECT_EQ(m.totalVirtual, uint64_t(1) << 47);
  EXPECT_GT(m.availableVirtual, 0u);
  EXPECT_LT(m.availableVirtual, m.totalVirtual);
  EXPECT_EQ(m.availableExtendedVirtual, 0u);
  EXPECT_GT(GetProcessPrivateBytes(), 0u);
}

}  // namespace
