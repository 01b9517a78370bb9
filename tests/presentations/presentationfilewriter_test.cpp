// Writing a new presentation file: its header read back by the independent Python reader
// (tests/support/ovpfile.py), overwriting, and titles that are not one file name.
#include "presentations/presentationfilewriter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <stdexcept>

#include "../datalibraries/libraryfixture.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

namespace fs = std::filesystem;

class PresentationFileWriterTest : public OvTest::LibraryTest {
 protected:
  // Everything but the title and the description is fixed, so the header test can compare the
  // whole output. The three bytes of the recording come back as b'rec' in its last line.
  static void Write(const std::string& title, const std::string& description = "about") {
    PresentationFile::Narration narration;
    narration.narrationName = "n";
    narration.narrationDurationSeconds = 4;
    narration.narrationRecording.Write("rec", 3);
    PresentationFileWriter::WriteFile(title, "Ann", description, 121, {{"Brain", "h", "u"}}, {},
                                      {PresentationFile::NarrationItem}, {narration}, {});
  }
  // The header fields as Python reads them, one per line.
  std::string Header(const std::string& title) {
    // The file's path arrives as sys.argv[1]. Python prints byte strings as b'...', which is the
    // form the tests look for.
    const std::string script = std::string("import sys\nsys.path.insert(0, '") +
                               OV_TEST_SOURCE_DIR +
                               "/support')\nimport ovpfile\n"
                               "m = ovpfile.read_presentation(open(sys.argv[1], 'rb').read())\n"
                               "for k in ('word', 'build', 'title', 'author', 'created', "
                               "'description', 'tags', 'preview', 'projects'): print(m[k])\n"
                               "print(m['narrations'][0][:3])\n";
    std::string output;
    EXPECT_EQ(
        OvTest::RunPythonIn((Root() / "presentation" / (title + ".ovp")).string(), script, &output),
        0)
        << output;
    return output;
  }
};

}  // namespace

TEST_F(PresentationFileWriterTest, TheHeaderIsVersion3WithTheTimeInUtc) {
  // Taken on both sides of the write, so the stored time must fall between the two readings, with
  // two seconds of slack.
  const std::time_t before = std::time(nullptr);
  Write("Lecture");
  const std::time_t after = std::time(nullptr);
  const std::string header = Header("Lecture");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      header, match,
      std::regex("3\n121\nb'Lecture'\nb'Ann'\nb'(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)'\n"
                 "b'about'\n\\[\\]\nb''\n\\[\\(b'Brain', b'h', b'u'\\)\\]\n"
                 "\\(b'n', 4, b'rec'\\)\n")))
      << header;
  // Within the seconds of the call, by `date -u`'s reading of the same text.
  std::string seconds;
  // The trailing Z makes `date` read the text as UTC, so a time written in the local zone would
  // miss the range wherever that zone differs from UTC.
  ASSERT_EQ(OvTest::RunCommand("date -u -d " + match[1].str() + " +%s", &seconds), 0);
  EXPECT_GE(std::stol(seconds), long(before) - 2);
  EXPECT_LE(std::stol(seconds), long(after) + 2);
}

TEST_F(PresentationFileWriterTest, AnEarlierFileIsOverwritten) {
  Write("Lecture", "first");
  Write("Lecture", "second");
  EXPECT_NE(Header("Lecture").find("\nb'second'\n"), std::string::npos);
  // Exactly one file may remain: neither a second copy nor a leftover of the writing.
  EXPECT_EQ(Tree(Root() / "presentation"), std::vector<std::string>{"Lecture.ovp"});
}

TEST_F(PresentationFileWriterTest, ATitleThatIsNoFileNameIsRefused) {
  // Two titles lead to another folder, one is empty and one names the parent folder.
  for (const std::string title : {"../x", "a/b", "", ".."}) {
    SCOPED_TRACE(title);
    OvTest::LogCapture log;
    try {
      Write(title);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Invalid name: " + title);
    }
  }
  // This is where "../x" would have landed if the title had been joined to the folder unchecked.
  EXPECT_FALSE(fs::exists(Root() / "x.ovp"));
  EXPECT_FALSE(fs::exists(Root() / "presentation" / "a"));
  // The presentation folder may exist or not, as long as it holds no file.
  EXPECT_TRUE(Tree(Root()).empty() || Tree(Root() / "presentation").empty());
}
