// The tool list: typed parameters, the four tool sets, the order of the selectable tools,
// skipped classes, duplicates, the missing-file lines and the shipped data files.
#include "toolchain/toolfactory/toolfactory.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolchainclassregistry.h"
#include "toolchain/toolfactory/toolparametermap.h"
#include "toolchain/toolscene.h"

namespace {

// The document is gone when this returns, so the map has to hold converted values of its own
// rather than refer to the XML text.
ToolParameterMap ReadParameters(const char* xml) {
  pugi::xml_document document;
  document.load_string(xml);
  ToolParameterMap map;
  map.Read(document.child("component"));
  return map;
}

class ToolListTest : public ::testing::Test {
 protected:
  // Writes `xml` as a list file in a folder of its own on the resource search paths and
  // loads it into m_factory.
  void Load(const std::string& xml) {
    // The name is built from the running test's name, because the folder is added to the shared
    // search paths and not taken off here. A fixed name could let one test find another's list.
    const std::string name = std::string("toollist_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".xml";
    // The file must be written and its folder made searchable before LoadTools, which is given
    // only the bare name.
    OvTest::WriteFile(m_dir.Path() / name, xml);
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
    m_factory.LoadTools(nullptr, name);
  }
  OvTest::TempDir m_dir;
  ToolFactory m_factory{nullptr};
};

}  // namespace

TEST(ToolParameters, ConvertByTypeName) {
  const ToolParameterMap map = ReadParameters(R"(<component>
      <parameter name="q" type="quat" value="1 0 0 0"/>
      <parameter name="v" type="vec3" value="1, 2, 3"/>
      <parameter name="short" type="vec4" value="7"/>
      <parameter name="m" type="mat3" value="1 2"/>
      <parameter name="i" type="int" value=" -12abc"/>
      <parameter name="f" type="float" value="2.5e1"/>
      <parameter name="s" type="string" value="a b"/>
      <parameter name="odd" type="Float" value="3"/>
      <parameter name="i" type="int" value="4"/>
      <inner><parameter name="deep" type="int" value="1"/></inner>
    </component>)");
  // The glm constructor takes w first, so the four numbers in the text are read as w, x, y, z.
  EXPECT_EQ(map.Get("q").GetQuat(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(map.Get("v").GetVec3(), glm::vec3(1, 2, 3));
  // Numbers missing from a vector's text become 0: "7" gives (7, 0, 0, 0).
  EXPECT_EQ(map.Get("short").GetVec4(), glm::vec4(7, 0, 0, 0));
  // A matrix is filled up from the identity instead of zeros, column by column. "1 2" sets the
  // first two entries of column 0, and the other diagonal entries stay 1.
  glm::mat3 m(1.0f);
  m[0][0] = 1.0f;
  m[0][1] = 2.0f;
  EXPECT_EQ(map.Get("m").GetMat3(), m);
  EXPECT_EQ(map.Get("i").GetInt(), 4);  // the later element wins
  EXPECT_EQ(map.Get("f").GetFloat(), 25.0f);
  EXPECT_EQ(map.Get("s").GetString(), "a b");
  // An unknown type name, here "Float" with a capital, keeps the parameter's name but gives it an
  // empty value. Has and IsEmpty therefore answer different questions, and an absent name is also
  // empty but not present.
  EXPECT_TRUE(map.Has("odd"));
  EXPECT_TRUE(map.Get("odd").IsEmpty());
  // Only direct children of the component element are read, so a parameter nested in another
  // element is left out.
  EXPECT_FALSE(map.Has("deep"));
  EXPECT_TRUE(map.Get("absent").IsEmpty());
  EXPECT_FALSE(map.Has("absent"));
  EXPECT_FALSE(map.Get("s").IsEmpty());
}

TEST_F(ToolListTest, ToolListIsSortedByOrderAndLeavesOutTheSelector) {
  // The elements are deliberately out of order. "b" and "tie2" share order 2, and "b" is expected
  // first, which agrees with both their place in the file and their names.
  Load(R"(<tools>
      <tool name="c" order="3"/><tool name="a" order="1"/><tool name="b" order="2"/>
      <tool name="ToolSelector" order="0"/><tool name="tie2" order="2"/>
    </tools>)");
  const auto list = m_factory.GetToolList();
  std::vector<std::string> names;
  for (const auto& [name, order] : list) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "tie2", "c"}));
  // With order 0 the selector would head the list. It is left out there but must still be
  // reachable by name.
  EXPECT_NE(m_factory.FindPrimaryTool("ToolSelector"), nullptr);
  EXPECT_NE(m_factory.GetPrimaryTool("ToolSelector"), nullptr);
  EXPECT_EQ(m_factory.FindPrimaryTool("nothing"), nullptr);
}

TEST_F(ToolListTest, ComponentsModesSkippedClassesAndDuplicates) {
  // The later "t" replaces the earlier one, so the display name becomes "T". Of its two
  // descriptions the first counts, and the "cutplane" component names no registered class.
  Load(R"(<tools>
      <tool name="t" displayName="first"/>
      <tool name="t" icon="i" displayName="T" voiceCmd="tee" order="4">
        <description text="d"/><description text="ignored"/>
        <component class="DefaultToolDevices" inputmode="Queue" priority="3"/>
        <component class="cutplane"/>
        <component class="CountingToolLogic" inputmode="queue" priority="7"/>
      </tool>
    </tools>)");
  const auto primary = m_factory.FindPrimaryTool("t");
  const auto secondary = m_factory.FindSecondaryTool("t");
  // The remote tool is an object of its own with its own components, so input or state on another
  // participant's tool does not touch the local one.
  const auto remote = m_factory.GetRemoteTool("t", true);
  ASSERT_TRUE(primary && secondary && remote);
  EXPECT_EQ(primary->GetDisplayName(), "T");
  EXPECT_EQ(primary->GetDescription(), "d");
  EXPECT_EQ(primary->GetVoiceCommand(), "tee");
  EXPECT_EQ(primary->GetOrder(), 4);
  EXPECT_TRUE(primary->GetIsPrimary());
  EXPECT_FALSE(secondary->GetIsPrimary());
  EXPECT_NE(remote, primary);
  EXPECT_NE(remote->GetDevices(), primary->GetDevices());
  // "Queue" is not "queue": Always. The unknown class is skipped, the next one made.
  ASSERT_NE(primary->GetDevices(), nullptr);
  EXPECT_EQ(primary->GetDevices()->GetInputMode(), ToolComponent::Always);
  ASSERT_NE(primary->Find<CountingToolLogic>(), nullptr);
  EXPECT_EQ(primary->Find<CountingToolLogic>()->GetInputMode(), ToolComponent::Queue);
  EXPECT_EQ(primary->Find<CountingToolLogic>()->GetPriority(), 7);
  // DefaultToolDevices and CountingToolLogic make two. The skipped class must not leave an empty
  // entry in the sorted list.
  EXPECT_EQ(primary->GetSortedComponents().size(), 2u);
}

TEST_F(ToolListTest, MissingListLogsThreeLines) {
  OvTest::LogCapture log;
  ToolFactory factory(nullptr);
  // The manager's list is "Toolchain.xml" (its own tests see the first line); a name that
  // no resource folder holds stands in for it being missing.
  factory.LoadTools(nullptr, "MissingToolchain.xml");
  const std::vector<std::string> lines = log.Lines();
  // The line announcing the read comes first and the three for the missing file follow it. The
  // last two are compared by their prefix alone.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "I: Reading tools list: MissingToolchain.xml");
  EXPECT_EQ(lines[1], "E: Missing file: MissingToolchain.xml");
  EXPECT_EQ(lines[2].rfind("File:", 0), 0u);
  EXPECT_EQ(lines[3].rfind("line:", 0), 0u);
  // A missing file must leave the factory usable and empty, without an exception.
  EXPECT_TRUE(factory.GetToolList().empty());
}

TEST(ShippedToolList, NamesOnlyRegisteredClassesAndIsWellFormed) {
  // The names are fetched after this call so that the registry is filled whichever tests ran
  // before.
  ToolchainClassRegistry::EnsureRegistered();
  const std::vector<std::string> names = ToolchainClassRegistry::GetClassNames();
  const std::string resources = OV_RESOURCES_DIR;
  std::string output;
  // The list is read here by a parser other than the one the factory uses. Python prints "None"
  // for a component without a class attribute, which then fails the name check, and malformed XML
  // ends the script with a non-zero exit code.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "for c in ET.parse(sys.argv[1]).iter('component'): print(c.get('class'))\n";
  OvTest::WriteFile(std::filesystem::temp_directory_path() / "ov_toolclasses.py", script);
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 " +
                    (std::filesystem::temp_directory_path() / "ov_toolclasses.py").string() + " " +
                    resources + "/Toolchain.xml",
                &output),
            0);
  std::filesystem::remove(std::filesystem::temp_directory_path() / "ov_toolclasses.py");
  size_t count = 0;
  // Splits the output into lines. For "A\nB\n" the starts are 0 and 2, and 4 ends the loop. A last
  // line without a newline runs to the end of the text.
  for (size_t start = 0, end; start < output.size(); start = end + 1) {
    end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string cls = output.substr(start, end - start);
    if (cls.empty()) continue;
    ++count;
    EXPECT_TRUE(std::find(names.begin(), names.end(), cls) != names.end()) << cls;
  }
  // Without this, empty output would pass, since the loop would have checked nothing.
  EXPECT_GT(count, 0u);
  for (const char* file : {"Toolchain.xml", "ControllerConstants.xml", "Menus/RadialMenu.xml"}) {
    // With --noout xmllint parses the file without printing it, and its exit code is 0 only if the
    // parse succeeds.
    EXPECT_EQ(OvTest::RunCommand("xmllint --noout " + resources + "/" + file), 0) << file;
  }
}

// Every class the registry knows is offered in some tool of the shipped list, and every tool
// shows itself: an icon, a name, a voice command and a description (the empty hand only a name
// and a description), a place of its own in the order and its own button labels.
TEST(ShippedToolList, OffersEveryRegisteredClassAsAToolAPersonCanFind) {
  ToolchainClassRegistry::EnsureRegistered();
  const std::vector<std::string> names = ToolchainClassRegistry::GetClassNames();
  const std::string resources = OV_RESOURCES_DIR;
  pugi::xml_document list, labels;
  // These must be assertions: a failed load would leave empty documents, and the loops below would
  // run over nothing.
  ASSERT_TRUE(list.load_file((resources + "/Toolchain.xml").c_str()));
  ASSERT_TRUE(labels.load_file((resources + "/ControllerConstants.xml").c_str()));
  std::set<std::string> labelled;
  for (pugi::xml_node tool : labels.child("constants").child("strings").children("tool"))
    labelled.insert(tool.attribute("name").as_string());

  std::set<std::string> offered, voices;
  std::set<int> orders;
  for (pugi::xml_node tool : list.child("tools").children("tool")) {
    const std::string name = tool.attribute("name").as_string();
    SCOPED_TRACE(name);
    for (pugi::xml_node component : tool.children("component"))
      offered.insert(component.attribute("class").as_string());
    // The insert reports false for a number already taken. A missing order reads as 0, so two
    // tools without one would collide as well.
    EXPECT_TRUE(orders.insert(tool.attribute("order").as_int()).second);
    EXPECT_FALSE(std::string(tool.attribute("displayName").as_string()).empty());
    // pugixml returns a null node for a missing child and an empty string for its attribute, so a
    // tool without a description fails this check instead of crashing.
    EXPECT_FALSE(std::string(tool.child("description").attribute("text").as_string()).empty());
    EXPECT_TRUE(labelled.count(name));
    // The skip stands after the order, name, description and label checks, which hold for the
    // empty hand too. Only the icon and voice command are waived.
    if (name == "None") continue;
    const std::string icon = tool.attribute("icon").as_string();
    EXPECT_EQ(icon.rfind("Icons/", 0), 0u);
    // The texture manager reads PVR textures; the build draws each tool's (shipdata/icons.txt).
    EXPECT_EQ(icon.substr(icon.size() - 4), ".pvr");
    const std::string voice = tool.attribute("voiceCmd").as_string();
    EXPECT_FALSE(voice.empty());
    EXPECT_TRUE(voices.insert(voice).second);
  }
  // Comparing sets works in both directions: a registered class offered by no tool fails, and so
  // does an offered class the registry lacks. Repeated use of a class in several tools does not
  // matter.
  EXPECT_EQ(offered, std::set<std::string>(names.begin(), names.end()));
}
