// The shared project sync: what the frame closes and opens for the project names a session
// (or a played presentation) shares, against a volume library and open projects made at test
// time.
#include "sharedprojectsync.h"

#include <gtest/gtest.h>

#include <string>

#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/presentationfiles.h"
#include "support/tempdir.h"

namespace {

// The library knows exactly two projects, brain and heart, so any other name in the tests counts
// as missing locally. Nothing creates files under /data; the tests compare the decided paths as
// strings.
class SharedProjectSyncTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    Put("brain", "/data/brain/brain.ovg", "hash-brain");
    Put("heart", "/data/heart/heart.ovg", "hash-heart");
  }
  // The hash goes in beside the entry, not as one of the fields filled here. It is what later
  // links a presentation's project to this entry when the two names differ.
  void Put(const std::string& name, const std::string& path, const std::string& hash) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = path;
    m_library.PutEntry(entry, hash, false);
  }
  // Builds the expected path under the temporary home, so it has to be asked for after SetUp and
  // matches only within the same test.
  std::string Placeholder(const char* file) const {
    return (Home() / ".local" / "state" / "Orvanta" / file).string();
  }

  VolumeLibrary m_library;
  PresentationManager m_presentations{nullptr};
};

TEST_F(SharedProjectSyncTest, Decisions) {
  using Action = SharedProjectSync::Action;
  struct Case {
    const char* name;
    // An empty string and a lone newline are different inputs. With brain open, both close it
    // while no narration plays, but a playing narration turns the empty section into None.
    std::string current;   // section 0
    std::string attached;  // section 1
    const char* open;      // name of the open main project, or null
    const char* openAttached;
    bool narrationPlaying;
    Action action;
    std::string mainPath;
    std::string attachedPath;
    bool placeholder;
  };
  // One unknown name replaces the whole pair. For ghost with heart, the main path becomes
  // empty.ovg and the known heart gives way to empty2.ovg. For brain with ghost, brain gives way
  // to empty.ovg and the attached path stays empty.
  const std::string empty = Placeholder("empty.ovg");
  const std::string empty2 = Placeholder("empty2.ovg");
  const Case cases[] = {
      {"missing locally", "ghost", "", nullptr, nullptr, false, Action::Open, empty, "", true},
      {"only the attached is known", "ghost", "heart", nullptr, nullptr, false, Action::Open, empty,
       empty2, true},
      {"the attached is missing", "brain", "ghost", nullptr, nullptr, false, Action::Open, empty,
       "", true},
      {"no project, nothing open", "\n", "", nullptr, nullptr, false, Action::None, "", "", false},
      {"empty section, nothing open", "", "", nullptr, nullptr, false, Action::None, "", "", false},
      {"empty section closes", "", "", "brain", nullptr, false, Action::Close, "", "", false},
      {"empty section while a narration plays", "", "", "brain", nullptr, true, Action::None, "",
       "", false},
      {"no project while one is open", "\n", "", "brain", nullptr, false, Action::Close, "", "",
       false},
      {"known project", "brain", "", nullptr, nullptr, false, Action::Open, "/data/brain/brain.ovg",
       "", false},
      {"known pair", "brain", "heart", nullptr, nullptr, false, Action::Open,
       "/data/brain/brain.ovg", "/data/heart/heart.ovg", false},
      {"already open", "brain", "", "brain", nullptr, false, Action::None, "", "", false},
      {"pair already open", "brain", "heart", "brain", "heart", false, Action::None, "", "", false},
      {"another project", "heart", "", "brain", nullptr, false, Action::Open,
       "/data/heart/heart.ovg", "", false},
      {"attached added", "brain", "heart", "brain", nullptr, false, Action::Open,
       "/data/brain/brain.ovg", "/data/heart/heart.ovg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh projects for each case, so no name carries over from the row before. Whether a project
    // counts as open is told by the pointer passed below, which is null where the row has no name.
    VoxelProject open, openAttached;
    if (c.open) open.SetProjectName(c.open);
    if (c.openAttached) openAttached.SetProjectName(c.openAttached);
    const SharedProjectSync sync = DecideSharedProjectSync(
        c.current, c.attached, c.open ? &open : nullptr, c.openAttached ? &openAttached : nullptr,
        c.narrationPlaying, m_library, m_presentations);
    EXPECT_EQ(sync.action, c.action);
    EXPECT_EQ(sync.mainPath, c.mainPath);
    EXPECT_EQ(sync.attachedPath, c.attachedPath);
    EXPECT_EQ(sync.placeholder, c.placeholder);
  }
}

// The presentation's names differ from the library's on purpose: their-brain can reach the entry
// brain only through the shared hash hash-brain.
TEST_F(SharedProjectSyncTest, APlayingPresentationOpensTheLocalCopyOfItsProjects) {
  PresentationFile playing;
  playing.projects = {
      {"their-brain", "hash-brain", ""}, {"their-heart", "hash-heart", ""}, {"unknown", "hash-none", ""}};
  OvTest::AddShippedResources();
  Core core(glm::ivec2(72, 72), true);
  PresentationManager& presentations = *core.GetPresentationManager();
  // The presentation has to be still playing when the decisions below are made, because the names
  // are translated through its project list only during that time.
  OvTest::StartLongPresentation(core, Home(), playing);
  SharedProjectSync sync = DecideSharedProjectSync("their-brain", "their-heart", nullptr, nullptr,
                                                   false, m_library, presentations);
  EXPECT_EQ(sync.action, SharedProjectSync::Open);
  EXPECT_EQ(sync.mainPath, "/data/brain/brain.ovg");
  EXPECT_EQ(sync.attachedPath, "/data/heart/heart.ovg");
  EXPECT_FALSE(sync.placeholder);

  // An item whose hash the library does not know keeps its name, which is then missing.
  sync = DecideSharedProjectSync("unknown", "", nullptr, nullptr, false, m_library, presentations);
  EXPECT_TRUE(sync.placeholder);

  // Not playing: names are taken as they are.
  core.GetNarrationPlayer()->StopPlaying();
  // Same name as in the first decision, but now it is looked up directly. The library has brain
  // and not their-brain, so the result turns from a path into the placeholder.
  presentations.StopPlaying();
  sync = DecideSharedProjectSync("their-brain", "", nullptr, nullptr, false, m_library,
                                 presentations);
  EXPECT_TRUE(sync.placeholder);
}

}  // namespace
