// The settings store: value texts per type, the exact saved layout, and the file checks
// of outside tools.
#include <string>

#include <gtest/gtest.h>

#include "configsettings/variableconfigurations.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/tempdir.h"

namespace {

using QF::FileSystem;
using QF::IFile;

// The logging hook is a plain function with no state of its own, so the text gathers in this
// global. SetUp empties it, which leaves each test with only its own messages.
std::string g_configLog;
void RecordConfigLog(const char* format, va_list args) {
  // A message of 4096 bytes or more is cut to fit, since vsnprintf stays within the given size and
  // ends the text with a null. Messages are appended with nothing added between them, so tests
  // search the log instead of comparing it whole.
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  g_configLog += buffer;
}

class VariableConfigurationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current hook is kept before it is replaced; in the other order TearDown would put the
    // recorder back instead of the earlier hook.
    m_saved = LoggingFunc.load();
    LoggingFunc = RecordConfigLog;
    g_configLog.clear();
  }
  void TearDown() override { LoggingFunc = m_saved; }

  // Returns a handle already open for reading. Tests reuse names such as in.xml, so each call has
  // to replace the earlier content.
  QF::FileHandle Write(const std::string& name, const std::string& content) {
    OvTest::WriteFile(m_dir / name, content);
    return FileSystem::OpenFile(m_dir / name, IFile::FILE_READ, QF::Location::WorkingDir);
  }
  std::string Save(VariableConfigurations& store, const std::string& name) {
    QF::FileHandle out =
        FileSystem::OpenFile(m_dir / name, IFile::FILE_WRITE, QF::Location::WorkingDir);
    uint64_t length = 0;
    EXPECT_TRUE(store.SaveToFile(out, &length));
    // The handle is closed before the file is read back, so that output still held in a buffer
    // can't be missing from the text.
    out.Close();
    std::string text = OvTest::ReadFile(m_dir / name);
    // The length reported by SaveToFile has to equal the bytes on disk. It starts at 0, so a save
    // that wrote text but left it unset fails here.
    EXPECT_EQ(text.size(), length);
    return text;
  }
  // Wraps both input and expected output, so a body must bring its own tabs and line ends. It
  // can't stand for an empty store, whose root is saved as a single self-closed tag.
  static std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<config>\n" + body + "</config>\n";
  }

  OvTest::TempDir m_dir;
  LoggingFuncType m_saved = nullptr;
};

TEST_F(VariableConfigurationsTest, SavedLayoutIsExactAndOutsideToolsAgree) {
  VariableConfigurations store;
  // The input is out of saved order on purpose. The comment, the element of unknown type and the
  // bool after the closing config tag must all be absent from the save, and that trailing element
  // must not stop the config before it from loading.
  store.LoadFromFile(Write("in.xml", R"(<?xml version="1.0"?>
<config>
  <bool name="MSAA" value="False"/>
  <!-- comments and text are ignored -->
  <string name="avatarName" value="a&lt;b"/>
  <bool name="FXAA" value="True"/>
  <quat name="q" value="1 0 0 0"/>
  <int name="skyboxID" value="-1"/>
  <bool name="demoMode" value="False"/>
  <unknown name="ignored" value="1"/>
</config>
<bool name="outside" value="True"/>)"));
  // Elements are grouped by type, and within a type they follow the hash of the name. The bools
  // arrive as MSAA, FXAA, demoMode and leave as demoMode, FXAA, MSAA; that looks alphabetical, but
  // the script below checks the hash order, so a new name can't simply be slotted in by spelling.
  const std::string expected =
      "<?xml version=\"1.0\"?>\n<config>\n"
      "\t<bool name=\"demoMode\" value=\"False\" />\n"
      "\t<bool name=\"FXAA\" value=\"True\" />\n"
      "\t<bool name=\"MSAA\" value=\"False\" />\n"
      "\t<int name=\"skyboxID\" value=\"-1\" />\n"
      "\t<quat name=\"q\" value=\"1.000000 0.000000 0.000000 0.000000\" />\n"
      "\t<string name=\"avatarName\" value=\"a&lt;b\" />\n"
      "</config>\n";
  EXPECT_EQ(Save(store, "out.xml"), expected);

  std::string out;
  const std::string path = OvTest::ShellQuote((m_dir / "out.xml").string());
  EXPECT_EQ(OvTest::RunCommand("xmllint --noout " + path + " 2>&1", &out), 0) << out;
  // Recomputes the 32-bit xxHash of each name with the store's seed and asserts that the keys
  // ascend within each type. A failed assert gives a nonzero exit status, and its traceback
  // reaches the failure message through the redirected error stream. The xxhash Python module must
  // be installed.
  const std::string script =
      "import sys, xxhash, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "for t in ('bool', 'int', 'quat', 'string'):\n"
      "  keys = [xxhash.xxh32_intdigest(e.get('name').encode(), seed=0x01234567) "
      "for e in root if e.tag == t]\n"
      "  assert keys == sorted(keys), t\n"
      "print(root.find(\"string[@name='avatarName']\").get('value'))\n";
  OvTest::WriteFile(m_dir / "check.py", script);
  EXPECT_EQ(
      OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote((m_dir / "check.py").string()) +
                             " " + path + " 2>&1",
                         &out),
      0)
      << out;
  // The file holds a&lt;b, and an independent parser must turn it back into a<b. The line end
  // comes from print.
  EXPECT_EQ(out, "a<b\n");

  VariableConfigurations empty;
  EXPECT_EQ(Save(empty, "empty.xml"), "<?xml version=\"1.0\"?>\n<config />\n");
}

TEST_F(VariableConfigurationsTest, ValueTextsPerType) {
  // One pass through load and save shows both parsing and printing. For example, "  -12abc" skips
  // the blanks and stops at the first letter, giving -12; "x" has no digits and gives 0; a vec3
  // given four numbers drops the fourth.
  struct Case {
    const char* element;  // what the file holds
    const char* saved;    // what a save writes back
  } cases[] = {
      {R"(<bool name="b" value="1"/>)", R"(<bool name="b" value="True" />)"},
      {R"(<bool name="b" value="0"/>)", R"(<bool name="b" value="False" />)"},
      {R"(<int name="i" value="  -12abc"/>)", R"(<int name="i" value="-12" />)"},
      {R"(<int name="i" value="x"/>)", R"(<int name="i" value="0" />)"},
      {R"(<float name="f" value="2.5 7"/>)", R"(<float name="f" value="2.500000" />)"},
      {R"(<vec2 name="v" value="1 2"/>)", R"(<vec2 name="v" value="1.000000 2.000000" />)"},
      {R"(<vec3 name="v" value="1 2 3 4"/>)",
       R"(<vec3 name="v" value="1.000000 2.000000 3.000000" />)"},
      {R"(<vec4 name="v" value="1 2 3 4"/>)",
       R"(<vec4 name="v" value="1.000000 2.000000 3.000000 4.000000" />)"},
      {R"(<quat name="q" value="0.5"/>)",  // missing components keep the identity's
       R"(<quat name="q" value="0.500000 0.000000 0.000000 0.000000" />)"},
      {R"(<mat3 name="m" value="1 2 3 4 5 6 7 8 9"/>)",
       R"(<mat3 name="m" value="1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000" />)"},
      {R"(<mat4 name="m" value=""/>)",  // no numbers: the identity
       R"(<mat4 name="m" value="1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000 1.000000" />)"},
      {R"(<string name="s" value=" x &amp; y "/>)", R"(<string name="s" value=" x &amp; y " />)"},
      {R"(<string value="no name"/>)", R"(<string name="" value="no name" />)"},
  };
  for (const Case& c : cases) {
    // A fresh store per case is needed because a save writes every variable held, so one left from
    // an earlier row would appear in the next row's text.
    VariableConfigurations store;
    store.LoadFromFile(Write("in.xml", Doc(c.element)));
    EXPECT_EQ(Save(store, "out.xml"), Doc(std::string("\t") + c.saved + "\n")) << c.element;
  }
}

TEST_F(VariableConfigurationsTest, GettersSettersAndWhatIsNotLoaded) {
  VariableConfigurations store;
  store.LoadFromFile(Write("in.xml", Doc(R"(<bool name="t" value="true"/>
<float name="f" value="0.25"/><vec2 name="v2" value="1 2"/><vec3 name="v3" value="1 2 3"/>
<string name="s" value="text"/><int name="dup" value="1"/><int name="dup" value="2"/>
<float name="dup" value="9"/>)")));
  // The lower-case text true is not an accepted bool, unlike True or 1 elsewhere in these tests.
  // It is logged, and the variable then reads as false.
  EXPECT_NE(g_configLog.find("Wrong string value for Bool variable. Got true"), std::string::npos)
      << g_configLog;
  EXPECT_FALSE(store.GetBoolVariable("t"));
  EXPECT_FLOAT_EQ(store.GetFloatVariable("f"), 0.25f);
  EXPECT_EQ(store.GetVec2Variable("v2"), glm::vec2(1, 2));
  EXPECT_EQ(store.GetVec3Variable("v3"), glm::vec3(1, 2, 3));
  EXPECT_EQ(store.GetStringVariable("s"), "text");
  EXPECT_EQ(store.GetIntVariable("dup"), 2);  // the later element wins, per type
  EXPECT_FLOAT_EQ(store.GetFloatVariable("dup"), 9.f);

  // A setter-created variable keeps its name through a save.
  store.SetIntVariable("fromSetter", 5);
  // This name came from the file with the value text, so the setter is shown to replace a loaded
  // value, whereas the call before it creates a new one.
  store.SetStringVariable("s", "changed");
  std::string saved = Save(store, "out.xml");
  EXPECT_NE(saved.find("<int name=\"fromSetter\" value=\"5\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<string name=\"s\" value=\"changed\" />"), std::string::npos);

  // Reading one variable from a file takes only the first element of that name.
  store.ResetVariableFromFile(Write("one.xml", Doc(R"(<int name="other" value="3"/>
<int name="dup" value="7"/><int name="dup" value="8"/>)")),
                              "dup");
  // The int was 2 until now, so 7 shows that the first match replaced it and the later 8 was
  // passed over. The loop below relies on this 7.
  EXPECT_EQ(store.GetIntVariable("dup"), 7);

  // Other roots, broken documents and invalid handles change nothing.
  for (const char* text : {"<settings><int name=\"dup\" value=\"1\"/></settings>",
                           "<config><int name=\"dup\" value=\"1\"", ""}) {
    // The wrong root and the cut-off document both carry the value 1, so accepting either would
    // show as 1 instead of 7.
    store.LoadFromFile(Write("bad.xml", text));
    EXPECT_EQ(store.GetIntVariable("dup"), 7) << text;
  }
  // There is no result to check; the call only has to return. Saving to an invalid handle must
  // report false.
  store.LoadFromFile(QF::FileHandle());
  EXPECT_FALSE(store.SaveToFile(QF::FileHandle()));
  EXPECT_EQ(VariableConfigurations::HashName("MSAA"), VariableConfigurations::HashName("MSAA"));
  // Names are case-sensitive: two that differ only in the case of one letter get different keys
  // and so are separate variables.
  EXPECT_NE(VariableConfigurations::HashName("GrabMove"),
            VariableConfigurations::HashName("grabMove"));
}

}  // namespace
