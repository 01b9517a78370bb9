// The learning-module XML reader (modules, the six kinds, the error lines) and the module
// list's record bytes.
#include "foundation/learningmodules/learningmoduleloader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "datalibraries/presentationfile.h"
#include "foundation/learningmodules/exercisekinds.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/hostrun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Each test gets its own instance of this fixture, with its own folder, file counter and loader.
// Error text gathered by m_loader therefore carries over between loads inside one test, but never
// from one test to the next.
class LoaderTest : public ::testing::Test {
 protected:
  // Writes `xml` to a file of the folder and returns its path; checks it is well-formed XML
  // with xmllint when the text is meant to be.
  std::string Write(const std::string& xml, bool wellFormed = true) {
    // The counter goes up with each call, so a test that writes several files gets m0.xml, m1.xml
    // and so on, and no file overwrites an earlier one.
    const std::string path = (m_dir / ("m" + std::to_string(m_files++) + ".xml")).string();
    // The stream is a temporary that closes at the end of this statement. The text is on disk
    // before xmllint or the loader opens the file.
    std::ofstream(path) << xml;
    if (wellFormed) {
      // This needs xmllint on the path, since any non-zero status counts as a failure. EXPECT is
      // used because ASSERT macros cannot appear in a function that returns a value; the path is
      // returned even when the check fails.
      EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << xml;
    }
    return path;
  }
  OvTest::TempDir m_dir;
  int m_files = 0;
  // Built on a null pointer, which is enough because these tests only parse exercises and read
  // them back; none of them is run.
  LearningModuleLoader m_loader{nullptr};
};

// Returns null when the entry holds another kind or no exercise, so callers check the pointer
// before using it. An index past the end throws from at(). The pointer is borrowed from the
// module's entry and must not be deleted or outlive the exercise.
template <typename Kind>
Kind* As(const LearningModule& module, size_t index) {
  return dynamic_cast<Kind*>(module.GetExercises().at(index).exercise.get());
}

TEST_F(LoaderTest, ModuleWithoutChildrenLoadsCleanly) {
  const auto modules = m_loader.LoadFromXML(Write("<LearningModule name=\"A\"/>"));
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].GetName(), "A");
  EXPECT_TRUE(modules[0].GetExercises().empty());
  // A module without children is a valid result, not an error, so nothing may be reported for it.
  EXPECT_EQ(m_loader.GetErrorMessage(), "");
}

TEST_F(LoaderTest, PointsParseAsSignedIntegers) {
  const auto modules = m_loader.LoadFromXML(
      Write("<LearningModule name=\"P\"><PromptExercise prompt=\"a\"/>"
            "<PromptExercise points=\"0x10\"/><PromptExercise points=\"abc\"/>"
            "<PromptExercise points=\"-3\"/><PromptExercise points=\" 7\"/></LearningModule>"));
  ASSERT_EQ(modules.size(), 1u);
  // One value for each exercise, in file order. A missing attribute gives the default 1, "0x10" is
  // read as hexadecimal 16, text that is no number gives 0, the minus sign is kept and a leading
  // blank is skipped.
  const int32_t expected[] = {1, 16, 0, -3, 7};
  ASSERT_EQ(modules[0].GetExercises().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(modules[0].GetExercises()[i].type, IExercise::PromptExercise);
    EXPECT_EQ(modules[0].GetExercises()[i].exercise->GetPoints(), expected[i]) << i;
  }
  EXPECT_EQ(modules[0].GetExercises()[0].exercise->GetPrompt(), "a");
}

// One file mixes good and bad content to show that a bad element costs only itself: it adds its
// line to the message and the loader goes on with the next element.
TEST_F(LoaderTest, EveryKindWithItsChildrenAndErrorLines) {
  const auto modules = m_loader.LoadFromXML(Write(R"(<?xml version="1.0"?>
<LearningModule name="All">
  <MultipleChoiceExercise prompt="q" explanation="e" points="5" answer="B">
    <option value="A"/><hint/>
  </MultipleChoiceExercise>
  <MenuExercise prompt="m"><event action="close_menu" prompt="Close it"/><bogus/></MenuExercise>
  <MeshSelectionExercise prompt="s" name="Cortex"/>
  <ControllerExercise prompt="c">
    <button value="Trigger"/><button value="Thumb"/><button value="Grip" action="untouch"/>
    <button value="Menu" action="touch"/>
  </ControllerExercise>
  <ToolSelectionExercise prompt="t"><tool value="A"/><tool value="B"/><tool value="C"/></ToolSelectionExercise>
  <ToolSelectionExercise prompt="empty"><tool value=""/></ToolSelectionExercise>
  <ToolSelectionExercise prompt="cleared"><tool value="A"/><tool value="B"/><tool value=""/><wrench/></ToolSelectionExercise>
  <Quiz/>
</LearningModule>)"));
  ASSERT_EQ(modules.size(), 1u);
  const LearningModule& m = modules[0];
  // The file has eight exercise elements. Quiz is no known kind and the tool exercise "empty"
  // names no usable tool, so both are dropped and six remain.
  ASSERT_EQ(m.GetExercises().size(), 6u);

  auto* choice = As<MultipleChoiceExercise>(m, 0);
  ASSERT_NE(choice, nullptr);
  // The hint element is reported but adds no option. The answer is kept as written even though "B"
  // is not among the options, so the loader does not check one against the other.
  EXPECT_EQ(choice->GetOptions(), std::vector<std::string>{"A"});
  EXPECT_EQ(choice->GetAnswer(), "B");
  EXPECT_EQ(choice->GetExplanation(), "e");
  EXPECT_EQ(choice->GetPoints(), 5);
  // The XML carries no version; a loaded exercise takes the current one from the constant.
  EXPECT_EQ(choice->GetVersion(), k_mutipleChoiceExerciseVersion);

  auto* menu = As<MenuExercise>(m, 1);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->GetEvents().size(), 1u);
  EXPECT_EQ(menu->GetEvents()[0].action, "close_menu");
  EXPECT_EQ(menu->GetEvents()[0].prompt, "Close it");

  ASSERT_NE(As<MeshSelectionExercise>(m, 2), nullptr);
  EXPECT_EQ(As<MeshSelectionExercise>(m, 2)->GetMeshName(), "Cortex");

  auto* controller = As<ControllerExercise>(m, 3);
  ASSERT_NE(controller, nullptr);
  // Four buttons are written but Thumb is unknown and is left out, so the steps are Trigger (4),
  // Grip (2) and Menu (0). A step without an action is a press, as is "touch"; "untouch" makes it
  // a release.
  const auto& steps = controller->GetInputs();
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].button, 4);
  EXPECT_TRUE(steps[0].press);
  EXPECT_EQ(steps[1].button, 2);
  EXPECT_FALSE(steps[1].press);
  EXPECT_EQ(steps[2].button, 0);
  EXPECT_TRUE(steps[2].press);

  auto* tools = As<ToolSelectionExercise>(m, 4);
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->GetFirstToolName(), "A");
  // Only two names are held. With A, B and C in the file, the first stays A and each later tool
  // replaces the second, so C wins over B.
  EXPECT_EQ(tools->GetSecondToolName(), "C");
  // Index 5 is the third tool exercise of the file, because the dropped one before it took up no
  // entry.
  auto* cleared = As<ToolSelectionExercise>(m, 5);
  ASSERT_NE(cleared, nullptr);
  EXPECT_EQ(cleared->GetPrompt(), "cleared");
  EXPECT_EQ(cleared->GetSecondToolName(), "");

  // The whole text is compared, so the order matters: lines follow the order of the elements in
  // the file. The exercise "empty" accounts for two lines, one for its tool and one for being left
  // without any.
  EXPECT_EQ(m_loader.GetErrorMessage(),
            "  hint is not a recognized MultipleChoiceExercise tag\n"
            "  bogus is not a recognized MenuExercise tag\n"
            "  Thumb is not a recognized button\n"
            "The tool name entered is empty\n"
            "No valid tool found\n"
            "The tool name entered is empty\n"
            "  wrench is not a recognized ToolSelectionExercise tag\n"
            "  Quiz is not a recognized exercise type\n");
}

// Two kinds of failure treat the message differently. Bad content adds to what is there, while a
// file that cannot be read or parsed overwrites it, so a caller that loads several files must
// fetch the message before a later load replaces it.
TEST_F(LoaderTest, MissingAndBrokenFilesReplaceTheMessageWhileContentErrorsAppend) {
  // Files may hold several top-level elements (which XML tools call extra content).
  EXPECT_EQ(m_loader.LoadFromXML(Write("<Lesson/><LearningModule/>", false)).size(), 1u);
  m_loader.LoadFromXML(Write("<Other/><LearningModule/>", false));
  // The line for Lesson comes from the first load and is still there after the second.
  EXPECT_EQ(m_loader.GetErrorMessage(), "  Lesson is an invalid tag\n  Other is an invalid tag\n");

  EXPECT_TRUE(m_loader.LoadFromXML((m_dir / "absent.xml").string()).empty());
  EXPECT_EQ(m_loader.GetErrorMessage(), "  The file is invalid");

  EXPECT_TRUE(m_loader.LoadFromXML(Write("<LearningModule name=\"x\">", false)).empty());
  // The rest of this text comes from the XML parser, so only its two-blank indent, that something
  // follows it, and its difference from the absent-file message are checked.
  const std::string message = m_loader.GetErrorMessage();
  EXPECT_EQ(message.substr(0, 2), "  ");
  EXPECT_GT(message.size(), 2u);
  EXPECT_EQ(message.find("invalid"), std::string::npos);
}

// Modules go to standard output and content errors to standard error. An unknown element such as
// Quiz does not make the run fail: the status stays 0 and the count covers the two exercises that
// were loaded.
TEST_F(LoaderTest, HostListsModulesAndReportsErrors) {
  const std::string path = Write(
      "<LearningModule name=\"Intro\"><PromptExercise prompt=\"Hello\"/>"
      "<MeshSelectionExercise prompt=\"Pick\" name=\"x\"/><Quiz/></LearningModule>");
  const OvTest::HostRun run = OvTest::RunHost("lessons '" + path + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "module Intro: 2 exercises\n  PromptExercise: Hello\n  MeshSelectionExercise: Pick\n");
  EXPECT_EQ(run.err, "  Quiz is not a recognized exercise type\n");

  // A file that is absent and one that does not parse both end with status 1, unlike a file with
  // merely unknown content.
  EXPECT_EQ(OvTest::RunHost("lessons '" + (m_dir / "absent.xml").string() + "'").status, 1);
  EXPECT_EQ(OvTest::RunHost("lessons '" + Write("<LearningModule>", false) + "'").status, 1);
}

// Modules at the top level and modules inside one "LearningModules" root (the form an XML
// tool writes) read alike; a file that holds no module is refused with one line.
TEST_F(LoaderTest, HostReadsBothFormsAndSaysWhenThereIsNoModule) {
  // The cases below keep pointers into this string, so it must stay alive and unchanged until the
  // loop is done.
  const std::string listing = "module A: 1 exercises\n  PromptExercise: a\nmodule B: 0 exercises\n";
  struct Case {
    const char* xml;
    bool wellFormed;
    int status;
    const char* out;
  } cases[] = {
      {"<LearningModule name=\"A\"><PromptExercise prompt=\"a\"/></LearningModule>"
       "<LearningModule name=\"B\"/>",
       false, 0, listing.c_str()},
      {"<?xml version=\"1.0\"?>\n<LearningModules>\n  <LearningModule name=\"A\">"
       "<PromptExercise prompt=\"a\"/></LearningModule>\n  <LearningModule name=\"B\"/>\n"
       "</LearningModules>\n",
       true, 0, listing.c_str()},
      {"<LearningModules/>", true, 1, ""},
      {"<LearningModules><!-- none yet --></LearningModules>", true, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string path = Write(c.xml, c.wellFormed);
    const OvTest::HostRun run = OvTest::RunHost("lessons '" + path + "'");
    EXPECT_EQ(run.status, c.status) << c.xml << run.err;
    EXPECT_EQ(run.out, c.out) << c.xml;
    // A successful run must leave standard error empty, so the wrapping root element may not be
    // reported as an invalid tag. A refused file gives exactly one line, which names its path.
    if (c.status == 0)
      EXPECT_EQ(run.err, "") << c.xml;
    else
      EXPECT_EQ(run.err, "orvanta lessons: no learning module in " + path + "\n") << c.xml;
  }
}

// ---- Records ------------------------------------------------------------------------------

std::string WriteModules(const std::vector<LearningModule>& modules) {
  // The raw pointer is kept so that the buffer can be read after the write. The bytes are copied
  // while the handle is still in scope, and with an explicit size, because the records contain
  // zero bytes that would end a C string early.
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle out(memory, {});
  QFSerialisation::Write(out, modules);
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

// The memory file reads straight from the caller's string, which must stay alive during the call.
// An exception from the read passes through to the caller, which the test of oversized counts
// relies on.
std::vector<LearningModule> ReadModules(const std::string& bytes) {
  std::vector<LearningModule> modules;
  QFSerialisation::Read(
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                     {}),
      modules);
  return modules;
}

TEST(LearningModuleRecord, PromptModuleWritesItsFortyTwoBytes) {
  LearningModule module("A");
  module.AddExercise({k_learningModuleVersion, IExercise::PromptExercise,
                      std::make_shared<PromptExercise>(nullptr, "P", "", 2)});
  const std::string bytes = WriteModules({module});
  // In order: module count, module version, name, entry count, entry version, kind, exercise
  // version, prompt, explanation, points. Numbers take four bytes, lowest first, and a text is its
  // length followed by its characters, so "A" takes five. The sum is 4+4+5+4+4+4+4+5+4+4 = 42.
  const unsigned char expected[] = {1, 0, 0, 0, 1, 0,   0, 0, 1, 0, 0, 0, 'A', 1,
                                    0, 0, 0, 1, 0, 0,   0, 3, 0, 0, 0, 1, 0,   0,
                                    0, 1, 0, 0, 0, 'P', 0, 0, 0, 0, 2, 0, 0,   0};
  ASSERT_EQ(bytes.size(), 42u);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), 42));

  const auto back = ReadModules(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].GetName(), "A");
  ASSERT_EQ(back[0].GetExercises().size(), 1u);
  EXPECT_EQ(back[0].GetExercises()[0].exercise->GetPrompt(), "P");
  EXPECT_EQ(back[0].GetExercises()[0].exercise->GetPoints(), 2);
}

// Decodes a module list with Python's struct module, from the record layout alone, into one
// line per exercise.
const char* const kRecordReader = R"(import struct, sys
data = open(sys.argv[1] + '/modules.bin', 'rb').read()
at = 0
def take(fmt):
    global at
    values = struct.unpack_from('<' + fmt, data, at)
    at += struct.calcsize('<' + fmt)
    return values
def text():
    (n,) = take('i')
    return take('%ds' % n)[0].decode()
for _ in range(take('i')[0]):
    version, name, entries = take('i')[0], text(), None
    for _ in range(take('i')[0]):
        entry_version, kind = take('ii')
        if kind == 0:
            v, p, e, pts, n = take('i')[0], text(), text(), take('i')[0], take('i')[0]
            steps = [[text() for _ in range(5)] for _ in range(n)]
            print(kind, p, e, pts, steps)
        elif kind == 1:
            v, p, e = take('i')[0], text(), text()
            options = [text() for _ in range(take('i')[0])]
            pts = take('i')[0] if v > 1 else 1
            print(kind, p, e, pts, options, text())
        elif kind == 2:
            v, p, pts, e = take('i')[0], text(), take('i')[0], text()
            steps = [take('ii?') for _ in range(take('i')[0])]
            print(kind, p, e, pts, steps)
        elif kind == 3:
            v, p, e, pts = take('i')[0], text(), text(), take('i')[0]
            print(kind, p, e, pts)
        elif kind == 4:
            v, p, e, pts, mesh = take('i')[0], text(), text(), take('i')[0], text()
            print(kind, p, e, pts, mesh)
        elif kind == 5:
            v, p, first, second = take('i')[0], text(), text(), text()
            print(kind, p, first, second)
        else:
            print(kind)
assert at == len(data), (at, len(data))
)";

// Checks the writer against a second decoder, so that a mistake shared by the C++ writer and
// reader cannot hide. The script reads without padding, which makes a controller step 4+4+1 = 9
// bytes, and its closing assert fails if any byte is left over.
TEST(LearningModuleRecord, PythonDecodesEveryKind) {
  LearningModule module("All");
  module.AddExercise({1, IExercise::MenuExercise,
                      std::make_shared<MenuExercise>(
                          nullptr, "m", "me", 3,
                          std::vector<MenuExercise::MenuEvent>{{"a", "b", "c", "d", "e"}})});
  module.AddExercise({1, IExercise::MultipleChoiceExercise,
                      std::make_shared<MultipleChoiceExercise>(
                          nullptr, "q", "qe", 5, std::vector<std::string>{"A", "B"}, "B")});
  module.AddExercise(
      {1, IExercise::ControllerExercise,
       std::make_shared<ControllerExercise>(
           nullptr, "c", "ce", 7,
           std::vector<ControllerExercise::ControllerInput>{{1, 4, true}, {1, 2, false}})});
  module.AddExercise(
      {1, IExercise::PromptExercise, std::make_shared<PromptExercise>(nullptr, "p", "pe", 2)});
  module.AddExercise({1, IExercise::MeshSelectionExercise,
                      std::make_shared<MeshSelectionExercise>(nullptr, "s", "se", 4, "Cortex")});
  module.AddExercise({1, IExercise::ToolSelectionExercise,
                      std::make_shared<ToolSelectionExercise>(nullptr, "t", "te", 9, "A", "B")});
  // A default entry has type 2048 and no exercise. Only its version and kind are written, which is
  // why the script prints the bare number.
  module.AddExercise({});
  OvTest::TempDir dir;
  const std::string bytes = WriteModules({module});
  std::ofstream(dir / "modules.bin", std::ios::binary)
      .write(bytes.data(), std::streamsize(bytes.size()));
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), kRecordReader, &output), 0) << output;
  // Each line shows what the record holds, not what the constructor got: the tool exercise was
  // given "te" and 9, but neither is stored, so its line ends after the two tool names.
  EXPECT_EQ(output,
            "0 m me 3 [['a', 'b', 'c', 'd', 'e']]\n"
            "1 q qe 5 ['A', 'B'] B\n"
            "2 c ce 7 [(1, 4, True), (1, 2, False)]\n"
            "3 p pe 2\n"
            "4 s se 4 Cortex\n"
            "5 t A B\n"
            "2048\n");
}

// A count read from a file must be checked against the bytes that remain before it is used;
// otherwise a few damaged bytes could ask for billions of elements.
TEST(LearningModuleRecord, CountsBeyondTheBytesLeftThrow) {
  // One module whose entry count claims two billion entries; then a controller step count.
  const std::string module = std::string("\1\0\0\0\1\0\0\0\0\0\0\0\xff\xff\xff\x7f", 16);
  EXPECT_THROW(ReadModules(module), std::runtime_error);
  // Here the outer counts are valid, so the reader gets into the controller record: seven numbers
  // of four bytes, 28 in all, the last being the step count. This shows that nested counts are
  // checked too.
  const std::string controller =
      std::string("\1\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0", 16) +  // one module, one entry
      std::string("\1\0\0\0\2\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\x7f", 28);
  EXPECT_THROW(ReadModules(controller), std::runtime_error);
}

}  // namespace
