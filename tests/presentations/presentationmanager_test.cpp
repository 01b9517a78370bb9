// The presentation manager over a Core without a window: library presentations of both
// formats played item by item and stepped, the build check, enciphered and damaged files,
// missing projects, the projects a narration opens, durations and the results sheet.
#include "presentations/presentationmanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "datalibraries/presentationlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/learningmodules/iexercise.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "hud/hud.h"
#include "menustates/menutestcore.h"
#include "narration/narrationplayer.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"
#include "support/python.h"

namespace {

using Item = PresentationFile::PresentationItemType;
// Short names keep the order lists readable: {N, M, N} is a narration, a learning module and
// another narration.
constexpr Item N = PresentationFile::NarrationItem;
constexpr Item M = PresentationFile::LearningModuleItem;

// An exercise with fixed results that needs nothing of the application.
class FixedExercise : public IExercise {
 public:
  // Results and completion are set independently, so a test can report points for an exercise that
  // is not completed. Init ignores the Core, so the exercise runs without a window.
  FixedExercise(Results results, bool completed) : m_fixed(std::move(results)), m_done(completed) {}
  void Init(Core*) override {}
  bool GetIsFailable() override { return false; }
  bool RequiresVR() override { return false; }
  bool GetIsCompleted() override { return m_done; }
  Results GetResults() override { return m_fixed; }

 private:
  Results m_fixed;
  bool m_done;
};

LearningModule Module(const std::string& name, std::vector<std::shared_ptr<IExercise>> exercises) {
  LearningModule module;
  module.name = name;
  for (std::shared_ptr<IExercise>& exercise : exercises) {
    LearningModule::ExerciseInfo info;
    // Every exercise is entered under this kind whatever its class. Once written to a file and
    // read back it is therefore no longer a FixedExercise.
    info.type = IExercise::PromptExercise;
    info.exercise = std::move(exercise);
    module.AddExercise(info);
  }
  return module;
}

// A narration that ends right after its fade.
PresentationFile::Narration Short(const std::string& name, int32_t seconds = 1,
                                  const std::string& records = "") {
  // The one frame lies at time 0, while `seconds` is only the duration the narration declares.
  // Short("a", 30) thus counts as 30 seconds in sums but plays out quickly.
  return OvTest::TestNarration(name, seconds, OvTest::NarrationFrames().Frame(0.0, records));
}

// Builds a record as a 4-byte kind, a 4-byte length and the name's bytes without a terminator, so
// "Brain" takes 13 bytes. The numbers are copied in the machine's own byte order.
std::string OpenedRecord(const std::string& name) {
  std::string bytes(4, '\0');
  const int32_t kind = 500, length = int32_t(name.size());
  std::memcpy(bytes.data(), &kind, 4);
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  return bytes + name;
}

class PresentationManagerTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    Library().ReloadLibrary();
  }
  void TearDown() override {
    // Both are stopped while the Core still exists, since the base class's TearDown comes last.
    Player().StopPlaying();
    Manager().StopPlaying();
    MenuCoreTest::TearDown();
  }
  PresentationManager& Manager() { return *TheCore().GetPresentationManager(); }
  NarrationPlayer& Player() { return *TheCore().GetNarrationPlayer(); }
  PresentationLibrary& Library() { return *TheCore().GetPresentationLibrary(); }
  LearningModuleState& Learning() { return *TheCore().GetLearningModuleState(); }

  // Enters `presentation` into the library as "<name>.ovp".
  void Add(const std::string& name, const PresentationFile& presentation) {
    // The file is written outside the library and then imported, so playing by name goes through
    // the library's own entry.
    const std::filesystem::path path = Home() / (name + ".ovp");
    OvTest::WritePresentation(path, presentation);
    ASSERT_TRUE(Library().ImportFile(path.string())) << name;
  }
  // The title is "Talk" whatever name the file gets, so a test can tell the header's title from
  // the file name.
  static PresentationFile Presentation(uint16_t version, std::vector<Item> order,
                                       std::vector<PresentationFile::Narration> narrations,
                                       std::vector<LearningModule> modules = {}) {
    PresentationFile presentation;
    presentation.header.formatVersion = version;
    presentation.header.title = "Talk";
    presentation.presentationOrder = std::move(order);
    presentation.narrations = std::move(narrations);
    presentation.learningModules = std::move(modules);
    return presentation;
  }
  // Steps the narration player until its narration has ended (bounded), then the manager.
  void FinishNarration() {
    // At most 50 steps of 0.5 s, so a narration that does not end fails the assertion and does not
    // hang the test.
    for (int i = 0; i < 50 && Player().GetState() != NarrationPlayer::Idle; ++i)
      Player().Update(0.5f);
    ASSERT_EQ(Player().GetState(), NarrationPlayer::Idle);
    // The manager notices the idle player only in its own Update, which then starts the next item
    // or ends the presentation.
    Manager().Update(0.0f);
  }
  std::string Warning() { return TheCore().GetHUD()->GetLastMessage().text; }
  std::filesystem::path Documents() {
    return QF::FileSystem::GetAbsolutePath("", QF::Location::Documents).string();
  }
};

TEST_F(PresentationManagerTest, AnOlderFilePlaysItsNarrationsInListOrder) {
  // Format version 2 is given no order here, so the three narrations themselves make up the three
  // items.
  Add("Three", Presentation(2, {}, {Short("a"), Short("b"), Short("c")}));
  OvTest::PresentationCalls calls(Manager());
  ASSERT_TRUE(Manager().PlayPresentation("Three"));
  EXPECT_EQ(Manager().GetCurrentPresentationFilePath(), "presentation/Three.ovp");
  EXPECT_EQ(Manager().GetCurrentPresentationNumberOfItems(), 3);
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Manager().GetState(), PresentationManager::Playing);
    EXPECT_EQ(Player().GetPlayingNarrationName(), name);
    // Without modules each item is a narration, so both indices move together.
    EXPECT_EQ(Manager().GetPresentationIndex(), Manager().GetNarrationIndex());
    FinishNarration();
  }
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);
  EXPECT_EQ(Manager().GetCurrentPresentationNumberOfItems(), 0);
  // One "highlight" comes with each item and none with the end. Running out of items reports no
  // "stop" either.
  EXPECT_EQ(calls.calls, std::vector<std::string>({"play", "highlight", "highlight", "highlight"}));
  // Refused while playing: nothing else happens.
  ASSERT_TRUE(Manager().PlayPresentation("Three", 2));
  // Indices count from 0, so 2 is the third narration. The refused second call below would
  // otherwise have gone back to 0.
  EXPECT_EQ(Player().GetPlayingNarrationName(), "c");
  EXPECT_FALSE(Manager().PlayPresentation("Three"));
  EXPECT_EQ(Manager().GetPresentationIndex(), 2);
}

TEST_F(PresentationManagerTest, TheOrderMixesNarrationsAndModules) {
  auto exercise = std::make_shared<FixedExercise>(IExercise::Results(), false);
  Add("Mixed", Presentation(3, {N, M, N}, {Short("n0"), Short("n1")}, {Module("m0", {exercise})}));
  ASSERT_TRUE(Manager().PlayPresentation("Mixed"));
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n0");
  FinishNarration();
  EXPECT_TRUE(Learning().IsRunning());
  EXPECT_EQ(Learning().GetCurrentLearningModule().name, "m0");
  EXPECT_EQ(Manager().GetPresentationIndex(), 1);
  // The module runs: the manager waits.
  Manager().Update(0.0f);
  EXPECT_EQ(Manager().GetPresentationIndex(), 1);
  Learning().Stop();
  Manager().Update(0.0f);
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n1");
  EXPECT_EQ(Manager().GetPresentationIndex(), 2);
  // The narration and module indices count the items of their kind that come before the current
  // one. At index 2 of {N, M, N} one of each has passed, so both are 1.
  EXPECT_EQ(Manager().GetNarrationIndex(), 1);
  EXPECT_EQ(Manager().GetLearningModuleIndex(), 1);

  struct Case {
    int32_t index;
    // The cases run downwards, so the counts must be taken afresh from the start of the order:
    // moving from 2 to 1 has to bring the module index from 1 back to 0. The indices 5 and -1 lie
    // outside the order and give 0 for all three.
    int32_t presentation, narration, module;
  } cases[] = {{2, 2, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 0}, {5, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Manager().MoveIndexesForward(c.index);
    EXPECT_EQ(Manager().GetPresentationIndex(), c.presentation);
    EXPECT_EQ(Manager().GetNarrationIndex(), c.narration);
    EXPECT_EQ(Manager().GetLearningModuleIndex(), c.module);
  }
}

TEST_F(PresentationManagerTest, SteppingMovesBetweenItems) {
  Add("Steps",
      Presentation(3, {N, M, N}, {Short("n0"), Short("n1")},
                   {Module("m0", {std::make_shared<FixedExercise>(IExercise::Results(), false)})}));
  // Starting at 2 has to work out that this is narration 1, though no earlier item was played.
  ASSERT_TRUE(Manager().PlayPresentation("Steps", 2));
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n1");
  // At the last item nothing starts; the next update ends the presentation.
  EXPECT_FALSE(Manager().PlayNextPresentationItem());
  EXPECT_EQ(Manager().GetState(), PresentationManager::Playing);
  // The narration is stopped at once, while the manager stays in Playing until its next Update.
  // That gap lets the step back below still work.
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_TRUE(Manager().PlayPreviousPresentationItem());
  EXPECT_TRUE(Learning().IsRunning());
  EXPECT_EQ(Manager().GetPresentationIndex(), 1);
  EXPECT_TRUE(Manager().PlayPreviousPresentationItem());
  // Stepping away from a module stops it first, so a module and a narration do not run together.
  EXPECT_FALSE(Learning().IsRunning());
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n0");
  // Already first: the first item restarts.
  EXPECT_TRUE(Manager().PlayPreviousPresentationItem());
  EXPECT_EQ(Manager().GetPresentationIndex(), 0);
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Playing);
  EXPECT_TRUE(Manager().SetPresentationIndex(2));
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n1");
  // The failed step followed by an Update ends the presentation, this time with no step back in
  // between.
  EXPECT_FALSE(Manager().PlayNextPresentationItem());
  Manager().Update(0.0f);
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);

  // Stopping: the indices go back to 0 and the pending flag is kept.
  OvTest::PresentationCalls calls(Manager());
  ASSERT_TRUE(Manager().PlayPresentation("Steps", 2));
  Manager().StopPlaying(true);
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);
  EXPECT_EQ(Manager().GetPresentationIndex(), 0);
  EXPECT_TRUE(Manager().GetIsPendingPlay());
  Manager().StopPlaying(false);  // not playing: refused silently
  EXPECT_TRUE(Manager().GetIsPendingPlay());
  // The refused second stop adds no call of its own.
  EXPECT_EQ(calls.calls, std::vector<std::string>({"play", "stop"}));
}

TEST_F(PresentationManagerTest, AnItemPastItsListStopsThePresentation) {
  // The order names a second module that the file does not hold.
  Add("Gap",
      Presentation(3, {N, M, M}, {Short("n0")},
                   {Module("m0", {std::make_shared<FixedExercise>(IExercise::Results(), false)})}));
  // Starts at the module the file does hold. The next item would be module index 1 in a list of
  // one, which is found only when its turn comes.
  ASSERT_TRUE(Manager().PlayPresentation("Gap", 1));
  Learning().Stop();
  Manager().Update(0.0f);
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);
  EXPECT_FALSE(Learning().IsRunning());
  EXPECT_FALSE(Manager().SetPresentationIndex(2));

  // An order naming more narrations than the file holds, and an unknown item kind.
  Add("Short", Presentation(3, {N, N}, {Short("n0")}));
  // The second item needs narration index 1, but the list has a single entry.
  EXPECT_FALSE(Manager().PlayPresentation("Short", 1));
  // The value 7 is neither of the two kinds, so there is nothing to start.
  Add("Odd", Presentation(3, {Item(7)}, {Short("n0")}));
  EXPECT_FALSE(Manager().PlayPresentation("Odd"));
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);
}

TEST_F(PresentationManagerTest, RefusalsOfFilesThatCannotPlay) {
  PresentationFile newer = Presentation(3, {N}, {Short("n0")});
  // The least build that may play the file. 120 is refused, 121 itself is enough, and a build
  // number of 0 passes without being compared.
  newer.header.minBuildNumber = 121;
  Add("Newer", newer);
  TheCore().SetBuildNumber(120);
  EXPECT_FALSE(Manager().PlayPresentation("Newer"));
  EXPECT_EQ(Warning(), "Update Required");
  EXPECT_EQ(TheCore().GetHUD()->GetLastMessage().milliseconds, 3000);
  // Playing by path reads the file outside the library and must apply the same build check.
  EXPECT_FALSE(
      Manager().PlayPresentation(boost::filesystem::path((Home() / "Newer.ovp").string())));
  TheCore().SetBuildNumber(121);
  EXPECT_TRUE(Manager().PlayPresentation("Newer"));
  Player().StopPlaying();
  Manager().StopPlaying();
  TheCore().SetBuildNumber(0);
  EXPECT_TRUE(Manager().PlayPresentation("Newer"));
  Player().StopPlaying();
  Manager().StopPlaying();

  Add("Empty", Presentation(3, {}, {}));
  EXPECT_FALSE(Manager().PlayPresentation("Empty"));
  EXPECT_EQ(Warning(), "Invalid or Corrupt Presentation File");

  // An unknown name starts nothing but still tells the host, and says what was missing.
  OvTest::PresentationCalls calls(Manager());
  OvTest::LogCapture log;
  EXPECT_FALSE(Manager().PlayPresentation("Nowhere"));
  // The whole log is compared, so a second line about the same failure would break the test.
  EXPECT_EQ(log.Lines(), std::vector<std::string>({"W: Presentation Nowhere not found"}));
  EXPECT_FALSE(Manager().PlayPresentation(boost::filesystem::path("/no/such/file.ovp")));
  // The host hears "play" for both failed attempts, the unknown name and the missing path.
  EXPECT_EQ(calls.calls, std::vector<std::string>({"play", "play"}));
}

TEST_F(PresentationManagerTest, EncipheredAndDamagedFiles) {
  Add("Secret", Presentation(3, {N}, {Short("n0")}));
  Library().SetEncryptionKey("key");
  ASSERT_TRUE(Library().EncryptPresentationFile("Secret.ovp"));
  Library().SetEncryptionKey("");
  {
    // This capture has a scope of its own, so it ends well before the next one in the test begins.
    OvTest::LogCapture log;
    EXPECT_FALSE(Manager().PlayPresentation("Secret"));
    EXPECT_TRUE(
        log.Contains("E: Cannot open encrypted presentation presentation/Secret.ovp without key."))
        << log.Text();
    EXPECT_TRUE(log.Contains("File:sources/presentations/presentationmanager")) << log.Text();
    EXPECT_EQ(Warning(), "Invalid or Corrupt Presentation File");
  }
  Library().SetEncryptionKey("key");
  // The same file plays once the key is back, so the failed attempt has left it unchanged.
  EXPECT_TRUE(Manager().PlayPresentation("Secret"));
  EXPECT_EQ(Player().GetPlayingNarrationName(), "n0");
  Player().StopPlaying();
  Manager().StopPlaying();

  // Cut short inside its narration: what was read before the damage stays.
  Add("Cut", Presentation(3, {N}, {Short("n0"), Short("n1")}));
  const std::filesystem::path stored =
      QF::FileSystem::GetAbsolutePath("presentation/Cut.ovp", QF::Location::ProgramData).string();
  // Takes 12 bytes off the end, which damages the last narration and leaves the header whole.
  std::filesystem::resize_file(stored, std::filesystem::file_size(stored) - 12);
  OvTest::LogCapture log;
  // Damage is logged and not thrown, and the caller gets the partly filled presentation. A
  // returned object is therefore no proof that the file was complete.
  const PresentationFile cut = Manager().ReadPresentationFile(
      boost::filesystem::path("presentation/Cut.ovp"), QF::Location::ProgramData);
  EXPECT_TRUE(
      log.Contains("E: Failed to open presentation \"Cut.ovp\" because its file is "
                   "corrupt: IO Error. Failed on "))
      << log.Text();
  EXPECT_EQ(cut.header.title, "Talk");
  // Drops the lines about the damaged file, so the next check can only match what the absent file
  // logs.
  log.Clear();
  Manager().ReadPresentationFile(boost::filesystem::path("presentation/None.ovp"),
                                 QF::Location::ProgramData);
  EXPECT_TRUE(log.Contains("E: Failed to open selected ovp file")) << log.Text();
}

TEST_F(PresentationManagerTest, MissingProjectsAndDurations) {
  VolumeLibrary::LibraryEntry brain;
  brain.name = "Brain";
  brain.path = "/data/brain.ovg";
  TheCore().GetVolumeLibrary()->PutEntry(brain, "hash-brain", false);
  PresentationFile presentation = Presentation(3, {N, N}, {Short("a", 30), Short("b", 12)});
  presentation.projects = {
      {"Their brain", "hash-brain", ""}, {"Heart", "hash-heart", ""}, {"Lung", "hash-lung", ""}};
  Add("Projects", presentation);
  // Projects are matched by hash and not by name: "Their brain" counts as present because its hash
  // belongs to the entry "Brain". The missing ones come back in the file's order.
  EXPECT_EQ(Manager().CheckProjects("Projects.ovp"), std::vector<std::string>({"Heart", "Lung"}));
  EXPECT_EQ(Warning(), "You are missing projects \nshown in this presentation");
  // An unknown file also gives an empty list, so an empty result alone does not mean that all
  // projects are there.
  EXPECT_TRUE(Manager().CheckProjects("Other.ovp").empty());

  // The sum of the declared durations, 30 + 12. A name that leads out of the library's folder
  // gives 0.
  EXPECT_EQ(Manager().GetPresentationDuration("Projects"), 42);
  EXPECT_EQ(Manager().GetPresentationDuration("../Projects"), 0);
  ASSERT_TRUE(Manager().PlayPresentation("Projects"));
  EXPECT_EQ(Manager().GetCurrentPlayingPresentationDuration(), 42);
  EXPECT_EQ(Manager().GetElapsedPresentationTime("a"), 0.0f);
  // The elapsed time is the sum of the narrations before the named one: 0 for "a" and 30 for "b".
  // A name that is not found adds up all of them, which gives 42.
  EXPECT_EQ(Manager().GetElapsedPresentationTime("b"), 30.0f);
  EXPECT_EQ(Manager().GetElapsedPresentationTime("nobody"), 42.0f);
}

TEST_F(PresentationManagerTest, WhetherTheNarrationChangesProjects) {
  // A narration that opens no project ("\n"), played while none is loaded: "" differs.
  Add("None", Presentation(3, {N}, {Short("n0", 1, OpenedRecord("\n"))}));
  ASSERT_TRUE(Manager().PlayPresentation("None"));
  EXPECT_TRUE(Manager().WillNarrationChangeProjects());
  // The look-ahead leaves the player's position alone.
  EXPECT_EQ(Player().GetPlaybackPercentage(), 0.0f);
  Player().StopPlaying();
  Manager().StopPlaying();

  // The look-ahead applies frames up to the first at or past 0.1 s (as a float: a frame at
  // 0.1 s as a double comes before it).
  struct Case {
    const char* name;
    // As a float, 0.1 is about 0.1000000015, so a frame at the double 0.1 lies before it. In the
    // third case the first frame at or past it is the one at 0.2, whose record is applied. In the
    // second case that frame is at 0.5, and the record at 0.6 is not reached.
    OvTest::NarrationFrames frames;
    bool changes;
  } cases[] = {
      {"nothing opened", OvTest::NarrationFrames().Frame(0.0), false},
      {"after the opening",
       OvTest::NarrationFrames().Frame(0.0).Frame(0.5).Frame(0.6, OpenedRecord("Brain")), false},
      {"within the opening",
       OvTest::NarrationFrames().Frame(0.0).Frame(0.1).Frame(0.2, OpenedRecord("Brain")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round enters its file under the same name, so the presentation played must be the
    // newest one.
    Add("Case", Presentation(3, {N}, {OvTest::TestNarration("n", 1, c.frames)}));
    ASSERT_TRUE(Manager().PlayPresentation("Case"));
    EXPECT_EQ(Manager().WillNarrationChangeProjects(), c.changes);
    Player().StopPlaying();
    Manager().StopPlaying();
  }
}

TEST_F(PresentationManagerTest, TheResultsSheet) {
  IExercise::Results quoted;
  quoted.explanation = "a, \"b\"";
  // 3725.4 s is 1 h, 2 min and 5.4 s, written as 01:02:05.
  quoted.elapsedTimeSeconds = 3725.4f;
  quoted.earnedPoints = 2;
  quoted.possiblePoints = 3;
  quoted.selectedAnswer = "x";
  quoted.correctAnswer = "y";
  IExercise::Results slow;
  slow.explanation = "plain";
  // Exactly 100 hours: the hours neither wrap at 24 nor stop at two digits. The answers and points
  // are left unset to show what the sheet puts in their place.
  slow.elapsedTimeSeconds = 360000.0f;
  PresentationFile presentation =
      Presentation(3, {M}, {}, {Module("m0", {std::make_shared<FixedExercise>(slow, false)})});
  // The slash cannot stand in a file name, so the sheet's name begins with "a_b_".
  presentation.header.title = "a/b";
  Add("Sheet", presentation);
  ASSERT_TRUE(Manager().PlayPresentation("Sheet"));
  // The exercises read from the file are of the stored kinds; the run's results come from
  // exercises that report fixed ones.
  Learning().RunLearningModule(Module("m0", {std::make_shared<FixedExercise>(quoted, true),
                                             std::make_shared<FixedExercise>(slow, false)}));
  Learning().Stop();
  // The only item has stopped, so this Update ends the presentation, and the sheet is looked for
  // afterwards.
  Manager().Update(0.0f);
  EXPECT_EQ(Manager().GetState(), PresentationManager::Stopped);

  std::vector<std::filesystem::path> sheets;
  for (const auto& entry : std::filesystem::directory_iterator(Documents()))
    sheets.push_back(entry.path());
  // The sheet must be the only entry in the documents folder, so anything else written there would
  // fail the test.
  ASSERT_EQ(sheets.size(), 1u);
  const std::string name = sheets[0].filename().string();
  // Finding the title at position 0 makes this a prefix check. What stands between it and ".csv"
  // is left open.
  EXPECT_EQ(name.rfind("a_b_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".csv");
  // Read as binary, so line ends are compared as they were written.
  std::ifstream in(sheets[0], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Empty answers become N/A, and quotes inside a quoted field are doubled. The last row has no
  // line end.
  EXPECT_EQ(text,
            "Explanation,Completed,Time (hrs:mins:secs),Chosen Answer,Correct Answer,Points "
            "Earned,Possible Points\n\"a, \"\"b\"\"\",Yes,01:02:05,x,y,2,3\n"
            "plain,No,100:00:00,N/A,N/A,0,1");
  // Python's csv module reads seven fields in every row.
  std::string rows;
  // A second reader confirms the quoting: the comma in the first explanation must not split its
  // row into eight fields. With newline='' the csv module handles line ends itself.
  ASSERT_EQ(OvTest::RunPythonIn(sheets[0].string(),
                                "import csv, sys\n"
                                "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                                "    print(len(row), row[0])\n",
                                &rows),
            0)
      << rows;
  EXPECT_EQ(rows, "7 Explanation\n7 a, \"b\"\n7 plain\n");
}

TEST(PresentationCsvTest, TimesAndFields) {
  struct Case {
    // Times are rounded to whole seconds, with a half going up: 0.5 gives 1 and 59.4 gives 59. A
    // negative time is shown as zero.
    float seconds;
    const char* text;
  } times[] = {{0.0f, "00:00:00"},    {0.5f, "00:00:01"},       {59.4f, "00:00:59"},
               {3725.4f, "01:02:05"}, {360000.0f, "100:00:00"}, {-3.0f, "00:00:00"}};
  for (const Case& c : times) EXPECT_EQ(PresentationCsvTime(c.seconds), c.text) << c.seconds;
  // A field is quoted only where it needs to be: for a comma, a quote, a line feed or a carriage
  // return. Plain text, even with a space, stays as it is.
  EXPECT_EQ(PresentationCsvField("plain text"), "plain text");
  EXPECT_EQ(PresentationCsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(PresentationCsvField("say \"x\""), "\"say \"\"x\"\"\"");
  EXPECT_EQ(PresentationCsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(PresentationCsvField("cr\r"), "\"cr\r\"");
}

}  // namespace
