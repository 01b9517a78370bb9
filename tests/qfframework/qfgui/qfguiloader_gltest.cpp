/*
 * Feeds small XML layouts to the GUI loader and checks the element tree, constraints, colours and
 * log lines that come out. A test mounts an in-memory archive, points the loader at a folder
 * inside it, which reads that folder's colour variables at once, and then loads a document by its
 * name relative to the folder. The loader is a singleton, so its folder and colours outlast a
 * test, and the fixture puts the folder back afterwards. The last test turns to the layouts and
 * colours on disk instead.
 */
#include "qfframework/qfgui/qfguiloader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfgui/timeline.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/mountedarchive.h"
#include "support/tempdir.h"

namespace {

// Covers the ways an entry can go: a fractional component, a name defined twice, too few
// components and a component that is no number. Short and Word are reported as bad when the file
// is read, and a later request for Short finds nothing.
const char* const kColours = R"(<colors>
  <color name="Button" value="64.9,64,64,255"/>
  <color name="Red" value="255, 0, 0, 255"/>
  <color name="Red" value="200, 0, 0, 255"/>
  <color name="Short" value="1,2,3"/>
  <color name="Word" value="1,2,x,4"/>
</colors>)";

// Needs a GL context because the layouts name shaders, from which the loader makes materials for
// the proxies. Tests that use Load get the colours above; the others mount their own archive.
class GUILoaderTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    // Taken before a test can call SetGUIFolder, since afterwards the earlier folder could no
    // longer be asked for.
    m_folder = GUILoader::GetInstance().GetGUIFolder();
  }
  // The folder, and with it the colour variables, that a started engine's menus use.
  void TearDown() override {
    GUILoader::GetInstance().SetGUIFolder(m_folder);
    OvTest::GLContextTest::TearDown();
  }
  // Loads `body` (the inside of the body element) as T.xml with the colours above, from a
  // folder of the test's own: an engine started earlier keeps the shipped archive, with
  // its "Menus/", mounted ahead of the test's.
  std::unique_ptr<GUIElement> Load(const std::string& body) {
    // The archive has to be mounted before SetGUIFolder, which reads _ColorVariables.xml straight
    // away, and it stays alive until the return, so it covers LoadDOC too.
    OvTest::MountedArchive archive(
        {{"TestMenus/_ColorVariables.xml", kColours},
         {"TestMenus/T.xml", "<layout><body>" + body + "</body></layout>"}}, "");
    GUILoader::GetInstance().SetGUIFolder("TestMenus/");
    return GUILoader::GetInstance().LoadDOC("T.xml");
  }

  // The loader's folder as it was when the test began.
  std::string m_folder;
};

// The loader expects the body inside a root element. In Flat.xml the body is itself the root, so
// nothing is built and the result is null, just as for a file that does not exist.
TEST_F(GUILoaderTest, MissingFilesAndDocumentsWithoutBodyAreReported) {
  OvTest::MountedArchive archive({{"TestMenus/Flat.xml", "<body><element name=\"x\"/></body>"}},
                                 "");
  GUILoader::GetInstance().SetGUIFolder("TestMenus/");
  OvTest::LogCapture log;
  EXPECT_EQ(GUILoader::GetInstance().LoadDOC("Flat.xml"), nullptr);
  // The match stops at "line:", so the test does not depend on where in the loader's source the
  // message is raised.
  EXPECT_TRUE(log.Contains(
      "E: No root node in document!\nFile:sources/qfframework/qfgui/qfguiloader.cpp\nline:"))
      << log.Text();
  EXPECT_EQ(GUILoader::GetInstance().LoadDOC("X.xml"), nullptr);
  EXPECT_TRUE(log.Contains("I: GUILoader::LoadDOC Reading GUI xml file: X.xml")) << log.Text();
  EXPECT_TRUE(log.Contains("E: Missing file: X.xml\nFile:")) << log.Text();
}

// The part of an attribute's name before the dot picks the kind and the part after it the unit,
// and the constraints keep the order of the attributes. An unknown unit becomes Abs with the
// number unscaled, so left.percent="3" gives Left, Abs, 3. An unknown kind such as margin or
// cright is kept as None rather than dropped.
TEST_F(GUILoaderTest, PositionAttributesBecomeConstraints) {
  std::unique_ptr<GUIElement> root = Load(
      R"(<element name="e"><position left.rel="10" left.percent="3" margin.abs="2" width.pt="120"
          ctop.abs="0.25" constAspect.x="2" cright="1"/><position left.abs="9"/></element>)");
  ASSERT_NE(root, nullptr);
  // The loader's four root edges come after the file's own.
  ASSERT_EQ(root->GetLayoutConstraints().size(), 4u);
  // This body has no position of its own, so the loader's edges already start at index 0.
  EXPECT_EQ(root->GetLayoutConstraints()[0].kind, LayoutConstraint::Top);
  const std::vector<LayoutConstraint>& c = root->FindElement("e")->GetLayoutConstraints();
  const LayoutConstraint expected[] = {{LayoutConstraint::Left, LayoutConstraint::Rel, 10},
                                       {LayoutConstraint::Left, LayoutConstraint::Abs, 3},
                                       {LayoutConstraint::None, LayoutConstraint::Abs, 2},
                                       {LayoutConstraint::Width, LayoutConstraint::Pt, 120},
                                       {LayoutConstraint::CenterTop, LayoutConstraint::Abs, 0.25f},
                                       {LayoutConstraint::ConstAspect, LayoutConstraint::Abs, 2},
                                       {LayoutConstraint::None, LayoutConstraint::Abs, 1}};
  // The loop below runs over the size of c and indexes expected with it, so a difference in length
  // has to end the test here.
  ASSERT_EQ(c.size(), std::size(expected));  // only the first position counts
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].kind, expected[i].kind) << i;
    EXPECT_EQ(c[i].unit, expected[i].unit) << i;
    EXPECT_EQ(c[i].value, expected[i].value) << i;
  }
}

// A proxy reads its colour and uv0 as whole numbers that wrap at 256, and a list with too few
// numbers leaves the default: white for the colour, zero for uv0.
TEST_F(GUILoaderTest, ProxyColoursAndTextureCoordinates) {
  struct Case {
    // Attributes pasted as they are into the proxy element.
    const char* proxy;
    glm::vec4 colour;  // as read, before it is stored linear
    glm::vec2 uv0;
  };
  // In the second case 256 wraps to 0 while 255 stays full, giving green; likewise 258 in uv0
  // becomes 2. Button is defined as 64.9 but reaches the proxy as 64, and uv0="0.5,0.5" ends as
  // 0,0, because fractions are cut off on this path.
  const Case cases[] = {
      {R"(color="1,2,3")", glm::vec4(1.0f), glm::vec2(0)},
      {R"(color="256,255,0,255")", glm::vec4(0, 1, 0, 1), glm::vec2(0)},
      {R"(color="$Button")", glm::vec4(64, 64, 64, 255) / 255.0f, glm::vec2(0)},
      {R"(color="$Red")", glm::vec4(200, 0, 0, 255) / 255.0f, glm::vec2(0)},
      {R"(color="$Nothing" uv0="0.5,0.5")", glm::vec4(1.0f), glm::vec2(0)},
      {R"(uv0="3,258")", glm::vec4(1.0f), glm::vec2(3, 2)},
      {R"(uv0="3")", glm::vec4(1.0f), glm::vec2(0)},
  };
  for (const Case& c : cases) {
    OvTest::LogCapture log;
    std::unique_ptr<GUIElement> root =
        Load(std::string(R"(<element name="q" class="Static"><proxy shader="Sprite" )") + c.proxy +
             "/></element>");
    ASSERT_NE(root, nullptr);
    const QF::RenderProxy& proxy = root->FindElement("q")->GetRenderProxy();
    // The expected colour takes the same conversion as the stored one, which lets the table hold
    // the plain values.
    const glm::vec4 stored = QF::RenderProxy::Linear(c.colour);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(proxy.GetColor()[i], stored[i], 1e-6f) << c.proxy;
    EXPECT_EQ(proxy.GetUV0(), c.uv0) << c.proxy;
    EXPECT_NE(proxy.GetMaterial(), nullptr) << c.proxy;
    // Compares two truth values, so the message must appear in the $Nothing case and must be
    // absent in the others.
    EXPECT_EQ(log.Contains("E: Unknown color variable Nothing found while parsing GUI XML."),
              std::string(c.proxy).find("Nothing") != std::string::npos)
        << log.Text();
  }
}

// One element per widget class, each with attributes the class reads, leaves out or ignores.
// Attributes left out show the defaults, such as an increment of -1.
TEST_F(GUILoaderTest, ClassAttributesReachTheWidgets) {
  std::unique_ptr<GUIElement> root = Load(R"(
    <element name="l1" class="Label" text="hi"/>
    <element name="l2" class="Label" align1="LEFT"/>
    <element name="l3" class="Label" align0="TOP" align1="HCENTER"/>
    <element name="d" class="Draggable" action="go" argument="nope"><proxy shader="Sprite"/></element>
    <element name="r" class="RadioButton" action="pick" actor="SlidingButton"/>
    <element name="s" class="Slider" min="0" max="50"><proxy shader="Slider"/></element>
    <element name="s0" class="ScrubbingSlider" increment="0"/>
    <element name="ds" class="DoubleSlider" minDecrement="2"/>
    <element name="c" class="CheckBox" checked="yes"/>
    <element name="w" class="ScrollWindowNoDrag" internalLengthPt="300" direction="horizontal"/>
    <element name="t" class="Timeline" seconds="100"><position width.abs="1"/></element>
    <element name="u" class="Unknown"/>)");
  ASSERT_NE(root, nullptr);
  auto* l1 = dynamic_cast<Label*>(root->FindElement("l1"));
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->m_text, "hi");
  EXPECT_EQ(l1->m_alignment, 18);
  EXPECT_EQ(dynamic_cast<Label*>(root->FindElement("l2"))->m_alignment, 26);
  EXPECT_EQ(dynamic_cast<Label*>(root->FindElement("l3"))->m_alignment, 33);
  auto* d = dynamic_cast<Draggable*>(root->FindElement("d"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->m_action, "go");
  // Draggable takes its action from the file but not its argument, so "nope" is ignored and the
  // field stays empty.
  EXPECT_EQ(d->m_argument, "");
  auto* r = dynamic_cast<RadioButton*>(root->FindElement("r"));
  ASSERT_NE(r, nullptr);
  // typeid compares the exact dynamic type, where a dynamic_cast would also accept a derived
  // actor. The actor named in the file is not used for a RadioButton, which keeps the plain one.
  EXPECT_EQ(typeid(*r->GetActor()), typeid(GUIActor));
  EXPECT_EQ(r->m_action, "pick");
  auto* s = dynamic_cast<Slider*>(root->FindElement("s"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetMax(), 50);
  EXPECT_EQ(s->m_increment, -1);
  // An explicit 0 is kept and stays distinct from the -1 of an attribute that was not given.
  EXPECT_EQ(dynamic_cast<ScrubbingSlider*>(root->FindElement("s0"))->m_increment, 0);
  auto* ds = dynamic_cast<DoubleSlider*>(root->FindElement("ds"));
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->m_minIncrement, -1);
  EXPECT_EQ(ds->m_minDecrement, 2);
  EXPECT_TRUE(dynamic_cast<CheckBox*>(root->FindElement("c"))->IsChecked());
  auto* w = dynamic_cast<ScrollWindowNoDrag*>(root->FindElement("w"));
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->m_isVertical);
  EXPECT_EQ(w->GetInternalLength(), 300);
  auto* t = dynamic_cast<Timeline*>(root->FindElement("t"));
  ASSERT_NE(t, nullptr);
  // The file gives seconds and the widget holds thousandths: 100 x 1000 = 100000. The base width
  // below comes from the element's width.abs.
  EXPECT_EQ(t->GetDuration(), 100000);
  EXPECT_EQ(t->GetBaseWidth(), 1);
  // An unknown class still yields an element, of the plain base type, so the rest of the layout
  // survives a misspelt name.
  EXPECT_EQ(typeid(*root->FindElement("u")), typeid(GUIElement));
}

// Follows the variables through a change of folder: read from one, asked for by name, then gone
// once a folder without the file is set.
TEST_F(GUILoaderTest, ColourVariables) {
  OvTest::LogCapture log;
  {
    // The inner scope ends the archive before the first request, so the values have to come from
    // what SetGUIFolder stored and not from a later read.
    OvTest::MountedArchive archive({{"TestMenus/_ColorVariables.xml", kColours}}, "");
    GUILoader::GetInstance().SetGUIFolder("TestMenus/");
  }
  GUILoader& loader = GUILoader::GetInstance();
  EXPECT_NEAR(loader.GetColorVariable("Button").r, 64.9f / 255.0f, 1e-6f);        // fractions kept
  EXPECT_EQ(loader.GetColorVariable("Red"), glm::vec4(200, 0, 0, 255) / 255.0f);  // later wins
  EXPECT_TRUE(log.Contains("E: Bad color variable Short\nFile:")) << log.Text();
  EXPECT_TRUE(log.Contains("E: Bad color variable Word\nFile:")) << log.Text();
  // A rejected entry leaves no partial value behind: the request returns zeros and logs the name
  // as unknown.
  EXPECT_EQ(loader.GetColorVariable("Short"), glm::vec4(0));
  EXPECT_TRUE(log.Contains("E: Unknown color variable Short requested.\nFile:")) << log.Text();
  // A folder without the file leaves no variables at all, old ones included.
  loader.SetGUIFolder("Elsewhere/");
  EXPECT_TRUE(loader.GetColorVariables().empty());
  std::unique_ptr<GUIElement> root = nullptr;
  {
    // Mounted after the folder was set, which is enough for LoadDOC, as it opens the document only
    // when called. There is no colour file here, so $Button has nothing to resolve to and the
    // proxy stays white.
    OvTest::MountedArchive archive(
        {{"Elsewhere/T.xml",
          "<l><body><element name=\"q\" class=\"Static\"><proxy color=\"$Button\"/>"
          "</element></body></l>"}}, "");
    root = loader.LoadDOC("T.xml");
  }
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->FindElement("q")->GetRenderProxy().GetColor(), glm::vec4(1.0f));
}

// Runs xmllint over each XML file under the resources directory, so the tool has to be installed
// where the test runs; a non-zero exit status counts as a failure.
TEST_F(GUILoaderTest, ShippedLayoutsAreWellFormedAndDefineTheColours) {
  const std::filesystem::path resources = OV_RESOURCES_DIR;
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(resources)) {
    if (entry.path().extension() != ".xml") continue;
    // The quotes keep a path with spaces in one piece for the shell, and the redirection puts the
    // tool's errors into the test's own output.
    const std::string command = "xmllint --noout '" + entry.path().string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << entry.path();
    ++checked;
  }
  // Keeps the test from passing on a wrong or nearly empty directory, where the loop would have
  // checked next to nothing.
  EXPECT_GE(checked, 3);
  // Resolved through the shipped resources that SetUp added, and it fills the variables counted
  // below.
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  for (const char* name : {"Button", "Transparent", "Background", "FaintBackground", "Accent",
                           "AccentDark", "AccentSolid", "AccentBrightSolid", "RedSolid", "White",
                           "OffWhite", "InactiveLightGray", "TransparentGray", "GreenTeleport"})
    EXPECT_EQ(GUILoader::GetInstance().GetColorVariables().count(name), 1u) << name;
}

}  // namespace
