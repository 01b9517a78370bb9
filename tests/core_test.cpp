// Core without a GL context: its two library-only shapes, the project slots and their
// selection rules over projects made at test time, the close callback, and the font file read
// from archives made at test time.
#include "core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/csharpcallback.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftextengine/textengine.h"
#include "support/coregetters.h"
#include "support/logcapture.h"
#include "support/mountedarchive.h"
#include "support/plainproject.h"
#include "support/tempdir.h"

namespace {

// A volume project that reports its own destruction.
class TracedProject : public VoxelProject {
 public:
  // Only the pointer to the list is kept, so the list must outlive the project. Tests declare it
  // before Core for this reason: locals are destroyed in reverse order, and Core may still destroy
  // projects in its own destructor.
  explicit TracedProject(std::vector<std::string>* deaths, std::string name)
      : m_deaths(deaths), m_name(std::move(name)) {}
  // Each destruction adds one name, so the list records the order as well as the fact.
  ~TracedProject() override { m_deaths->push_back(m_name); }

 private:
  std::vector<std::string>* m_deaths;
  std::string m_name;
};

class CoreTest : public OvTest::TempHomeTest {};

TEST_F(CoreTest, LibraryOnlyShapesCreateTheLibrariesAndNothingElse) {
  // Declared outside both blocks, so the capture also covers the construction and destruction of
  // each Core.
  OvTest::LogCapture log;
  {
    Core core(glm::ivec2(72, 72), false);
    for (const void* library : OvTest::CoreLibraries(core)) EXPECT_NE(library, nullptr);
    for (const void* manager : OvTest::CoreManagers(core)) EXPECT_EQ(manager, nullptr);
    // The card manager is checked apart from the other managers because it is what differs here:
    // this shape has none, while the default one below creates it and still leaves the rest null.
    EXPECT_EQ(core.GetCardManager(), nullptr);
    EXPECT_EQ(core.GetProject(), nullptr);
  }
  EXPECT_FALSE(log.Contains("Reading Font File")) << log.Text();
  {
    Core core;
    for (const void* library : OvTest::CoreLibraries(core)) EXPECT_NE(library, nullptr);
    EXPECT_NE(core.GetCardManager(), nullptr);
    for (const void* manager : OvTest::CoreManagers(core)) EXPECT_EQ(manager, nullptr);
  }
  // Constructing either shape must not read the font file; the font tests further down call
  // LoadFontStyles themselves to get it read.
  EXPECT_FALSE(log.Contains("Reading Font File")) << log.Text();
}

TEST_F(CoreTest, ChangingTheMainProjectDestroysBothProjects) {
  std::vector<std::string> deaths;
  Core core(glm::ivec2(72, 72), false);
  // Core takes ownership of the raw pointer, so the test never deletes a project. The same holds
  // for the attached slot.
  core.SetProject(new TracedProject(&deaths, "main 1"));
  core.SetAttachedProject(new TracedProject(&deaths, "attached 1"));
  EXPECT_TRUE(core.HasAttachedProject());

  core.SetProject(new TracedProject(&deaths, "main 2"));
  // A new main project takes the old attached one with it, and the old main goes first. The
  // attached slot is left empty, so a caller has to attach again after changing the main project.
  EXPECT_EQ(deaths, (std::vector<std::string>{"main 1", "attached 1"}));
  EXPECT_FALSE(core.HasAttachedProject());

  core.SetAttachedProject(new TracedProject(&deaths, "attached 2"));
  // Passing null empties only the attached slot; the main project stays, as the checks below
  // confirm.
  core.SetAttachedProject(nullptr);
  EXPECT_EQ(deaths.back(), "attached 2");
  ASSERT_NE(core.GetProject(), nullptr);
  EXPECT_FALSE(core.HasAttachedProject());

  core.SetAttachedProject(new TracedProject(&deaths, "attached 3"));
  core.CloseProjects();
  // CloseProjects keeps the same order, main before attached. The list holds the whole history, so
  // a project destroyed twice or too early would also show.
  EXPECT_EQ(deaths, (std::vector<std::string>{"main 1", "attached 1", "attached 2", "main 2",
                                              "attached 3"}));
  EXPECT_EQ(core.GetProject(), nullptr);

  // Whatever is still in the slots goes with Core.
  core.SetProject(new TracedProject(&deaths, "main 3"));
}

TEST_F(CoreTest, CurrentPreviousAndBoundProjects) {
  struct Case {
    const char* name;
    bool main;
    bool attached;
    bool attachedCurrent;
    bool attachedBound;
    const char* current;   // "main", "attached" or "" (null)
    const char* previous;  // the same
    bool bound;
  };
  // The rows pin the selection rules. An attached project that is current is the current one, and
  // main is the previous one; otherwise the two swap. With main alone, both answers are main. A
  // project counts as bound only when the attached one is bound and not current, so the row with
  // both flags set expects false.
  const Case cases[] = {
      {"no project", false, false, false, false, "", "", false},
      {"main only", true, false, false, false, "main", "main", false},
      {"attached current", true, true, true, false, "attached", "main", false},
      {"attached current and bound", true, true, true, true, "attached", "main", false},
      {"attached bound", true, true, false, true, "main", "attached", true},
      {"attached neither", true, true, false, false, "main", "attached", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> deaths;
    Core core(glm::ivec2(72, 72), false);
    VoxelProject* main = nullptr;
    VoxelProject* attached = nullptr;
    // The pointer is also kept in a local so that results can be compared with it later; Core
    // remains the owner.
    if (c.main) core.SetProject(main = new TracedProject(&deaths, "main"));
    if (c.attached) {
      attached = new TracedProject(&deaths, "attached");
      attached->SetIsAttached(true);
      attached->SetIsCurrent(c.attachedCurrent);
      attached->SetIsBound(c.attachedBound);
      core.SetAttachedProject(attached);
    }
    auto which = [&](const VoxelProject* p) -> std::string {
      // Null is tested first because main and attached are null themselves in some rows. In the
      // row with no project, comparing with main first would answer "main" for a null result. The
      // text "other" would reveal a pointer that belongs to neither slot.
      return p == nullptr ? "" : p == main ? "main" : p == attached ? "attached" : "other";
    };
    EXPECT_EQ(which(core.GetCurrentProject()), c.current);
    EXPECT_EQ(which(core.GetPreviousProject()), c.previous);
    EXPECT_EQ(core.HasBoundProject(), c.bound);
  }
}

TEST_F(CoreTest, AMainProjectOfAnotherKindIsNoVolumeProject) {
  Core core(glm::ivec2(72, 72), false);
  // The main slot is filled, yet the current and previous project both read as null, because those
  // getters deal in volume projects only. Callers must therefore handle null even when a main
  // project is set.
  core.SetProject(new OvTest::PlainProject(BaseProject::SparseType));  // not a volume project
  EXPECT_EQ(core.GetCurrentProject(), nullptr);
  EXPECT_EQ(core.GetPreviousProject(), nullptr);
  EXPECT_FALSE(core.HasBoundProject());
  // The call only has to return without touching a project of the wrong kind.
  core.ResetProjectSelection();  // nothing to make current
}

TEST_F(CoreTest, ResetProjectSelectionMakesTheMainProjectCurrent) {
  std::vector<std::string> deaths;
  Core core(glm::ivec2(72, 72), false);
  core.ResetProjectSelection();  // no projects: nothing happens

  auto* main = new TracedProject(&deaths, "main");
  auto* attached = new TracedProject(&deaths, "attached");
  // The starting state is the opposite of the expected one: the attached project is current and
  // both have the mesh-only flag set, so the checks below can't pass unless the reset changes
  // them.
  main->SetMoveMeshOnly(true);
  attached->SetIsAttached(true);
  attached->SetIsCurrent(true);
  attached->SetMoveMeshOnly(true);
  core.SetProject(main);
  core.SetAttachedProject(attached);

  core.ResetProjectSelection();
  EXPECT_TRUE(main->GetIsCurrent());
  EXPECT_FALSE(main->GetMoveMeshOnly());
  EXPECT_FALSE(attached->GetIsCurrent());
  // Nothing in this test sets the bound flag, so the reset itself must do it. Main current with
  // the attached project bound is the same state as the "attached bound" row above, hence the last
  // two checks.
  EXPECT_TRUE(attached->GetIsBound());
  EXPECT_FALSE(attached->GetMoveMeshOnly());
  EXPECT_EQ(core.GetCurrentProject(), main);
  EXPECT_TRUE(core.HasBoundProject());
}

TEST_F(CoreTest, ClosingFromTheLayoutManagerAsksTheHost) {
  // Declared before Core, so the callback object is still alive while Core is destroyed.
  struct Host : CSharpCallback {
    int calls = 0;
    void PerformVoidCallback() override { ++calls; }
    void PerformVoidCallbackStringArg(const std::string&) override {}
  } host;
  Core core(glm::ivec2(72, 72), false);
  {
    OvTest::LogCapture log;
    core.CloseOrvantaFromLayoutManager();
    // With no callback registered, the request ends in a warning. The capture is confined to this
    // block, so the later call is not recorded.
    EXPECT_TRUE(log.Contains("W: ")) << log.Text();
  }
  core.SetCloseOrvantaFromLayoutManagerCallback(&host);
  core.CloseOrvantaFromLayoutManager();
  // Exactly one call: the earlier request, made before the callback was set, is not kept and
  // delivered later.
  EXPECT_EQ(host.calls, 1);
}

TEST_F(CoreTest, InjectedValuesAreKept) {
  Core core(glm::ivec2(72, 72), false);
  // Any distinct address serves as the handle, since only the pointer itself is compared.
  int window = 0;
  core.InjectHWND(&window);
  core.SetVRamSizeGLint(0x9049);
  core.SetBuildNumber(1234);
  EXPECT_EQ(core.GetHWND(), &window);
  EXPECT_EQ(core.GetVRamSizeGLint(), 0x9049);
  EXPECT_EQ(core.GetBuildNumber(), 1234);
}

// The font file: typefaces and styles as the text engine receives them.
class CoreFontsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The text engine is one instance shared by the whole process, so fonts registered by an
    // earlier test would otherwise remain and spoil the checks on counts and empty lists.
    TextEngine::GetInstance().Shutdown();
  }
  void TearDown() override { TextEngine::GetInstance().Shutdown(); }
};

TEST_F(CoreFontsTest, TypefacesAndStylesReachTheTextEngine) {
  // Two top-level lists side by side, as the engine has always read them.
  OvTest::MountedArchive archive({{"fonts/fonts.xml", R"(<?xml version="1.0"?>
<typefaces>
  <typeface>
    <styleNone value="a.ttf"/><styleItalic value="c.ttf"/><styleBoldItalic value="d.ttf"/>
  </typeface>
  <typeface><styleBold value="b2.ttf"/></typeface>
</typefaces>
<styles>
  <style name="Large"><height value="24"/><stroke value="2"/></style>
  <style name="Hex"><height value="0x10"/><shadow value="3"/></style>
</styles>
)"}},
                                 "");
  OvTest::LogCapture log;
  Core core(glm::ivec2(72, 72), false);
  core.LoadFontStyles();
  EXPECT_TRUE(log.Contains("I: Reading Font File: fonts/fonts.xml")) << log.Text();
  const TextEngine& text = TextEngine::GetInstance();
  // The four slots are, in order, none, bold, italic and bold italic. The first typeface has no
  // bold element, so its second slot is an empty string. Each file that is present gains the
  // fonts/ folder in front: a.ttf becomes fonts/a.ttf, while an absent style stays empty instead
  // of becoming a bare folder.
  EXPECT_EQ(text.GetTypefaces(),
            (std::vector<TextEngine::Typeface>{{"fonts/a.ttf", "", "fonts/c.ttf", "fonts/d.ttf"},
                                               {"", "fonts/b2.ttf", "", ""}}));
  // An assert, since the lines below index both entries and must not run on a shorter list.
  ASSERT_EQ(text.GetFontStyles().size(), 2u);
  const TextEngine::FontStyle& large = text.GetFontStyles()[0];
  EXPECT_EQ(large.name, "Large");
  EXPECT_EQ(large.height, 24);
  EXPECT_EQ(large.stroke, 2);
  // This style has no shadow element, and a missing number reads as 0.
  EXPECT_EQ(large.shadow, 0);
  const TextEngine::FontStyle& hex = text.GetFontStyles()[1];
  // The height text is 0x10. The prefix is honoured, so it is 16, not 0 or 10.
  EXPECT_EQ(hex.height, 16);
  EXPECT_EQ(hex.stroke, 0);
  EXPECT_EQ(hex.shadow, 3);
}

TEST_F(CoreFontsTest, TheShippedFileHasTheListsUnderOneRoot) {
  OvTest::MountedArchive archive(
      {{"fonts/fonts.xml",
        "<fonts><typefaces><typeface><styleNone value=\"x.ttf\"/></typeface></typefaces>"
        "<styles><style name=\"Small\"/></styles></fonts>"}},
      "");
  Core core(glm::ivec2(72, 72), false);
  core.LoadFontStyles();
  ASSERT_EQ(TextEngine::GetInstance().GetTypefaces().size(), 1u);
  EXPECT_EQ(TextEngine::GetInstance().GetTypefaces()[0][0], "fonts/x.ttf");
  // A style with a name but no child elements is still registered.
  ASSERT_EQ(TextEngine::GetInstance().GetFontStyles().size(), 1u);
}

TEST_F(CoreFontsTest, AFileWithoutTypefacesRegistersNothing) {
  OvTest::MountedArchive archive(
      {{"fonts/fonts.xml", "<styles><style name=\"Large\"><height value=\"9\"/></style></styles>"}},
      "");
  OvTest::LogCapture log;
  Core core(glm::ivec2(72, 72), false);
  core.LoadFontStyles();
  // The expected text stops after "line:", so the test does not break when code moves within
  // core.cpp.
  EXPECT_TRUE(log.Contains("E: No root node in document!\nFile:sources/core.cpp\nline:"))
      << log.Text();
  EXPECT_TRUE(TextEngine::GetInstance().GetTypefaces().empty());
  // The file does hold a valid style, yet it is not registered either: without a typefaces list,
  // loading gives up before the styles.
  EXPECT_TRUE(TextEngine::GetInstance().GetFontStyles().empty());
}

TEST_F(CoreFontsTest, AMissingFileIsReported) {
  // Search paths are never removed: a test run earlier in this process may have added the
  // shipped resources (ctest runs each suite alone, and this suite's cases add none).
  if (QF::FileSystem::IsFile("fonts/fonts.xml")) GTEST_SKIP() << "fonts/fonts.xml is on a path";
  OvTest::LogCapture log;
  Core core(glm::ivec2(72, 72), false);
  core.LoadFontStyles();
  EXPECT_TRUE(log.Contains("E: Missing file: fonts/fonts.xml\nFile:sources/core.cpp\nline:"))
      << log.Text();
  EXPECT_TRUE(TextEngine::GetInstance().GetTypefaces().empty());
}

TEST_F(CoreFontsTest, TheShippedFileIsWellFormed) {
  std::string output;
  // This reads the file on disk from the resources folder, not from a mounted archive. The tool
  // accepts a single root element only, so the shipped file needs its two lists inside one root
  // even though Core also reads them side by side.
  const int status = OvTest::RunCommand(
      "xmllint --noout " + OvTest::ShellQuote(std::string(OV_RESOURCES_DIR) + "/fonts/fonts.xml") +
          " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
