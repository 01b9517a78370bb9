// The presentation exports, called as flat functions with the host's callbacks recorded, over
// a Core without a window: the header's version word and its enciphered bit, records that
// hand their parts out in place, the library's arguments checked in order before anything
// is written, and the player's callbacks (an unknown name still tells the host it tried).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/presentationfile.h"
#include "datalibraries/presentationlibrary.h"
#include "foundation/learningmodules/iexercise.h"
#include "generated/hostrecorder.h"
#include "menustates/menutestcore.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "online/datasuppliers/presentationsdatasupplier.h"
#include "platform/csharpcallback.h"
#include "presentations/presentationmanager.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"

extern "C" {
// Several exports below share a name and differ by a numbered suffix, one for each overload. The
// suffix chooses the arguments, not a version: for PlayPresentation 0 takes a name and a start, 1
// a name alone and 2 a path.
void* CSharp_new_PresentationFile_PresentationFileHeader();
void CSharp_delete_PresentationFile_PresentationFileHeader(void* header);
unsigned int CSharp_PresentationFile_PresentationFileHeader_formatVersion_get(void* header);
void CSharp_PresentationFile_PresentationFileHeader_formatVersion_set(void* header,
                                                                      unsigned int value);
// Answers the version with the enciphered bit taken off, unlike formatVersion_get, which answers
// the whole word.
unsigned short CSharp_PresentationFile_PresentationFileHeader_GetVersion(void* header);
unsigned int CSharp_PresentationFile_PresentationFileHeader_IsEncrypted(void* header);
void CSharp_PresentationFile_PresentationFileHeader_SetEncrypted(void* header, unsigned int flag);
unsigned int CSharp_PresentationFile_PresentationFileHeader_minBuildNumber_get(void* header);

void* CSharp_new_PresentationFile();
void CSharp_delete_PresentationFile(void* file);
void* CSharp_PresentationFile_header_get(void* file);
void CSharp_PresentationFile_header_set(void* file, void* header);
void* CSharp_PresentationFile_tags_get(void* file);
void CSharp_PresentationFile_tags_set(void* file, void* tags);
void* CSharp_PresentationFile_preview_get(void* file);
void* CSharp_PresentationFile_narrations_get(void* file);
void CSharp_PresentationFile_presentationOrder_set(void* file, void* order);
void* CSharp_new_PresentationFile_Narration();
void CSharp_delete_PresentationFile_Narration(void* narration);
void* CSharp_PresentationFile_Narration_narrationThumbnail_get(void* narration);
void CSharp_PresentationFile_Narration_narrationRecording_set(void* narration, void* file);
void* CSharp_new_PresentationFile_PresentationInfo();
void CSharp_delete_PresentationFile_PresentationInfo(void* info);
void CSharp_PresentationFile_PresentationInfo_index_set(void* info, unsigned int index);
unsigned int CSharp_PresentationFile_PresentationInfo_index_get(void* info);
void* CSharp_new_PresentationFile_ExerciseInfo();
void CSharp_delete_PresentationFile_ExerciseInfo(void* info);
int CSharp_PresentationFile_ExerciseInfo_type_get(void* info);
void* CSharp_PresentationFile_ExerciseInfo_exercise_get(void* info);
void CSharp_PresentationFile_ExerciseInfo_exercise_set(void* info, void* exercise);
void* CSharp_new_PresentationEntry();
void CSharp_delete_PresentationEntry(void* entry);
void CSharp_PresentationEntry_title_set(void* entry, const char* title);
const char* CSharp_PresentationEntry_title_get(void* entry);
float CSharp_PresentationEntry_dataSizeMB_get(void* entry);

void* CSharp_new_PresentationLibrary();
void CSharp_delete_PresentationLibrary(void* library);
void* CSharp_PresentationLibrary_CreatePresentationFile(void* library, const char* title,
                                                        const char* author,
                                                        const char* description, int build,
                                                        void* projects, void* files, void* order,
                                                        void* narrations, void* modules);
// Takes no library, only the path, so it can be asked without one.
int CSharp_PresentationLibrary_GetFileFormat(void* path);
unsigned int CSharp_PresentationLibrary_ImportFile(void* library, void* path);
unsigned int CSharp_PresentationLibrary_HasFile(void* library, const char* name);
unsigned int CSharp_PresentationLibrary_EncryptPresentationFileByPath(void* library,
                                                                      const char* path);
void CSharp_PresentationLibrary_SetThumbnailImage(void* library, void* path, void* raster);
void* CSharp_PresentationLibrary_GetThumbnailImage(void* library, void* path);
void* CSharp_PresentationLibrary_GetPresentationFile(void* library, const char* name);
void CSharp_PresentationLibrary_SetEncryptionKey(void* library, const char* key);
const char* CSharp_PresentationLibrary_GetEncryptionKey(void* library);

void* CSharp_new_PresentationManager(void* core);
void CSharp_delete_PresentationManager(void* manager);
unsigned int CSharp_PresentationManager_PlayPresentation__SWIG_0(void* manager, const char* name,
                                                                 int start);
unsigned int CSharp_PresentationManager_PlayPresentation__SWIG_1(void* manager, const char* name);
unsigned int CSharp_PresentationManager_PlayPresentation__SWIG_2(void* manager, void* path);
void* CSharp_PresentationManager_ReadPresentationFile__SWIG_1(void* manager, void* path);
void CSharp_PresentationManager_StopPlaying__SWIG_0(void* manager, unsigned int pending);
void CSharp_PresentationManager_StopPlaying__SWIG_1(void* manager);
void CSharp_PresentationManager_Update(void* manager, float seconds);
void CSharp_PresentationManager_UpdatePresentationOverview(void* manager);
int CSharp_PresentationManager_GetState(void* manager);
float CSharp_PresentationManager_GetElapsedSeconds(void* manager);
void CSharp_PresentationManager_SetElapsedSeconds(void* manager, float seconds);
void* CSharp_PresentationManager_CheckProjects(void* manager, const char* name);
void* CSharp_PresentationManager_GetCurrentPresentationFilePath(void* manager);
void* CSharp_PresentationManager_GetCurrentPresentation(void* manager);
void CSharp_PresentationManager_SetPlayPresentationCallback(void* manager, void* callback);
void CSharp_PresentationManager_SetStopPresentationCallback(void* manager, void* callback);
void CSharp_PresentationManager_SetUpdatePresentationOverviewCallback(void* manager,
                                                                      void* callback);
void CSharp_PresentationManager_SetUpdateHighlightedNarrationCallback(void* manager,
                                                                      void* callback);

void CSharp_delete_path(void* path);
void CSharp_delete_Raster(void* raster);
void CSharp_delete_StringList(void* list);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;
using Path = boost::filesystem::path;

// Counts calls, nothing more. The tests hand over the address of a local, which has to be taken
// out of the manager again before the local goes out of scope.
class Count : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++count; }
  int count = 0;
};

// The least an exercise needs to be created. It is only held through a shared pointer to count its
// owners; no test here runs it.
class Plain : public IExercise {
 public:
  void Init(Core*) override {}
  bool GetIsFailable() override { return false; }
  bool RequiresVR() override { return false; }
  bool GetIsCompleted() override { return true; }
  Results GetResults() override { return Results(); }
};

class HostPresentationsTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    Library()->ReloadLibrary();
    // Comes last, so that anything raised while the core starts or the library reloads is not held
    // against the test.
    HostRecorder::Clear();
  }
  void TearDown() override {
    // Runs even when an assertion has left a test halfway, so playback does not outlive it. Both
    // stops come before the base's TearDown, as they reach their objects through its core.
    TheCore().GetNarrationPlayer()->StopPlaying();
    Manager()->StopPlaying();
    MenuCoreTest::TearDown();
  }
  PresentationManager* Manager() { return TheCore().GetPresentationManager(); }
  PresentationLibrary* Library() { return TheCore().GetPresentationLibrary(); }
  HostRecorder m_recorder;
};

// The top bit of the 16-bit word, 0x8000, says enciphered, and the rest is the version. The steps
// set the word from the host's side and read it back through all three getters.
TEST_F(HostPresentationsTest, TheVersionWordCarriesTheEncipheredBit) {
  void* header = CSharp_new_PresentationFile_PresentationFileHeader();
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_formatVersion_get(header), 0u);
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_minBuildNumber_get(header), 0u);

  CSharp_PresentationFile_PresentationFileHeader_formatVersion_set(header, 0x8003);
  // 0x8003 is 0x8000 + 3: version 3 with the enciphered bit set.
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_GetVersion(header), 3);
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_IsEncrypted(header), 1u);
  struct Step {
    unsigned int flag;
    unsigned int word;
  };
  // Each step starts from the word the one before it left. Clearing twice and setting twice
  // catches an export that toggles the bit, and the flag 5 shows that a value other than 1 counts
  // as true without leaking into the version, which stays 3.
  for (const Step& step : {Step{0, 0x0003}, Step{0, 0x0003}, Step{5, 0x8003}, Step{1, 0x8003}}) {
    CSharp_PresentationFile_PresentationFileHeader_SetEncrypted(header, step.flag);
    EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_formatVersion_get(header), step.word)
        << "SetEncrypted(" << step.flag << ")";
  }

  // Only the low 16 bits of the host's value are stored.
  CSharp_PresentationFile_PresentationFileHeader_formatVersion_set(header, 0x18005);
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_formatVersion_get(header), 0x8005u);
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_GetVersion(header), 5);
  EXPECT_EQ(CSharp_PresentationFile_PresentationFileHeader_IsEncrypted(header), 1u);
  CSharp_delete_PresentationFile_PresentationFileHeader(header);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostPresentationsTest, RecordsHandTheirPartsOutInPlaceAndCopyWhatTheHostSets) {
  void* record = CSharp_new_PresentationFile();
  auto* file = static_cast<PresentationFile*>(record);
  // The addresses must be those inside the record. The host can then change a part through the
  // pointer, but must not delete it, and must not use it once the record is gone.
  EXPECT_EQ(CSharp_PresentationFile_header_get(record), &file->header);
  EXPECT_EQ(CSharp_PresentationFile_preview_get(record), &file->preview);
  EXPECT_EQ(CSharp_PresentationFile_narrations_get(record), &file->narrations);

  PresentationFile::PresentationFileHeader header;
  header.title = "Cells";
  CSharp_PresentationFile_header_set(record, &header);
  EXPECT_EQ(file->header.title, "Cells");
  std::vector<std::string> tags{"a", "b"};
  CSharp_PresentationFile_tags_set(record, &tags);
  // Emptying the host's list after the call shows that the record took a copy and not the address.
  tags.clear();
  EXPECT_EQ(file->tags, (std::vector<std::string>{"a", "b"}));
  // The getter lends the record's own list, so source and target are the same object here. A
  // setter that cleared the target before copying would lose both tags.
  CSharp_PresentationFile_tags_set(record, CSharp_PresentationFile_tags_get(record));
  EXPECT_EQ(file->tags.size(), 2u) << "its own list is left as it is";
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // A null is refused before the old list is touched, so the two tags are still there afterwards.
  CSharp_PresentationFile_tags_set(record, nullptr);
  ExpectRaisedNull("Attempt to dereference null std::vector< std::string >");
  EXPECT_EQ(file->tags.size(), 2u);
  CSharp_PresentationFile_presentationOrder_set(record, nullptr);
  ExpectRaisedNull("Attempt to dereference null std::vector< PresentationFile::PresentationItemType >");
  // Here the list is good and the record is null. The call has to return without writing anywhere.
  CSharp_PresentationFile_tags_set(nullptr, &tags);  // no record: nothing to set
  CSharp_delete_PresentationFile(record);

  void* narration = CSharp_new_PresentationFile_Narration();
  auto* n = static_cast<PresentationFile::Narration*>(narration);
  EXPECT_EQ(CSharp_PresentationFile_Narration_narrationThumbnail_get(narration),
            &n->narrationThumbnail);
  QF::FileHandle recording = NewMemoryFileHandle();
  recording.Write("abc", 3);
  // Copying a handle does not copy the bytes behind it; the three bytes written before the call
  // are seen through the record's handle.
  CSharp_PresentationFile_Narration_narrationRecording_set(narration, &recording);
  EXPECT_EQ(n->narrationRecording.GetSize(), 3u) << "the copy shares the file";
  CSharp_delete_PresentationFile_Narration(narration);

  void* info = CSharp_new_PresentationFile_PresentationInfo();
  CSharp_PresentationFile_PresentationInfo_index_set(info, 7);
  EXPECT_EQ(CSharp_PresentationFile_PresentationInfo_index_get(info), 7u);
  CSharp_delete_PresentationFile_PresentationInfo(info);

  // An exercise record shares its exercise and releases only its own share.
  void* exercise = CSharp_new_PresentationFile_ExerciseInfo();
  EXPECT_EQ(CSharp_PresentationFile_ExerciseInfo_type_get(exercise), 0);
  // The getter answers the address of the shared pointer inside the record, not of the exercise.
  // It is therefore not null even while the record holds no exercise, and the pointer it leads to
  // has to be checked separately.
  auto* held = static_cast<IExercisePtr*>(CSharp_PresentationFile_ExerciseInfo_exercise_get(exercise));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, nullptr);
  // Declared with the base's pointer type on purpose. The address travels as a void pointer and is
  // read back as an IExercisePtr, so passing the address of a shared pointer to Plain would be
  // read as the wrong type.
  IExercisePtr shared = std::make_shared<Plain>();
  CSharp_PresentationFile_ExerciseInfo_exercise_set(exercise, &shared);
  // One share is the test's own and one the record's. Deleting the record takes the count back to
  // 1, and the exercise itself lives on.
  EXPECT_EQ(shared.use_count(), 2);
  CSharp_delete_PresentationFile_ExerciseInfo(exercise);
  EXPECT_EQ(shared.use_count(), 1);

  void* entry = CSharp_new_PresentationEntry();
  EXPECT_STREQ(CSharp_PresentationEntry_title_get(entry), "");
  EXPECT_EQ(CSharp_PresentationEntry_dataSizeMB_get(entry), 0.0f);
  CSharp_PresentationEntry_title_set(entry, "Talk");
  EXPECT_EQ(static_cast<PresentationEntry*>(entry)->title, "Talk");
  // Both arguments are null, and the message is about the text: the string is looked at before the
  // entry.
  CSharp_PresentationEntry_title_set(nullptr, nullptr);
  ExpectRaisedNull("null string");
  CSharp_delete_PresentationEntry(entry);
}

TEST_F(HostPresentationsTest, TheLibraryChecksEveryArgumentBeforeItWrites) {
  std::vector<PresentationFile::NarrationProject> projects;
  std::vector<PresentationFile::SupplementaryFile> files;
  std::vector<PresentationFile::PresentationItemType> order;
  std::vector<PresentationFile::Narration> narrations;
  std::vector<LearningModule> modules;
  // Everything but the order is good, so the refusal can only be about that. Vectors that are
  // empty but present are accepted, as the successful call further down shows; only a missing one
  // is refused.
  EXPECT_EQ(CSharp_PresentationLibrary_CreatePresentationFile(
                Library(), "Talk", "Ann", "About", 1, &projects, &files, nullptr, &narrations,
                &modules),
            nullptr);
  ExpectRaisedNull("std::vector< PresentationFile::PresentationItemType > const & type is null");
  // The modules are the last argument. A null there still stops the call before anything is
  // stored, which the HasFile check below confirms for both attempts.
  EXPECT_EQ(CSharp_PresentationLibrary_CreatePresentationFile(
                Library(), "Talk", "Ann", "About", 1, &projects, &files, &order, &narrations,
                nullptr),
            nullptr);
  ExpectRaisedNull("Attempt to dereference null std::vector< LearningModule > const");
  EXPECT_EQ(CSharp_PresentationLibrary_HasFile(Library(), "Talk.ovp"), 0u) << "nothing written";

  // The same arguments as before, now complete. The title becomes the file name with .ovp added,
  // and the path returned belongs to the caller.
  void* written = CSharp_PresentationLibrary_CreatePresentationFile(
      Library(), "Talk", "Ann", "About", 1, &projects, &files, &order, &narrations, &modules);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(static_cast<Path*>(written)->filename().string(), "Talk.ovp");
  CSharp_delete_path(written);
  EXPECT_EQ(CSharp_PresentationLibrary_HasFile(Library(), "Talk.ovp"), 1u);
  // Reads the file back as a new record that the caller deletes. The author shows that the texts
  // passed at creation were stored in the header.
  void* read = CSharp_PresentationLibrary_GetPresentationFile(Library(), "Talk.ovp");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(static_cast<PresentationFile*>(read)->header.author, "Ann");
  CSharp_delete_PresentationFile(read);
  read = CSharp_PresentationLibrary_GetPresentationFile(Library(), "Nowhere.ovp");
  ASSERT_NE(read, nullptr) << "an empty record, not nothing";
  EXPECT_TRUE(static_cast<PresentationFile*>(read)->narrations.empty());
  CSharp_delete_PresentationFile(read);
  // The refusals above were already taken off the list by ExpectRaisedNull, so this covers the
  // successful calls since then.
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // The extension decides, whatever its case: .JPG and .Ovc are recognised in mixed or upper case.
  // An unknown extension and a missing one both give 4.
  const std::vector<std::pair<std::string, int>> kinds = {
      {"a.png", 0}, {"a.JPG", 1}, {"a.pdf", 2}, {"a.Ovc", 3}, {"a.txt", 4}, {"a", 4}};
  for (const auto& [name, kind] : kinds) {
    Path path(name);
    EXPECT_EQ(CSharp_PresentationLibrary_GetFileFormat(&path), kind) << name;
  }
  // A refused null answers 0, the same value as for a .png file, so only the raised exception
  // tells the two apart.
  EXPECT_EQ(CSharp_PresentationLibrary_GetFileFormat(nullptr), 0);
  ExpectRaisedNull("Attempt to dereference null boost::filesystem::path");
  // The name in the message follows the declared type, hence the const that the thumbnail getter's
  // message below does not have. These texts are compared as they stand.
  EXPECT_EQ(CSharp_PresentationLibrary_ImportFile(Library(), nullptr), 0u);
  ExpectRaisedNull("Attempt to dereference null boost::filesystem::path const");
  EXPECT_EQ(CSharp_PresentationLibrary_GetThumbnailImage(Library(), nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null boost::filesystem::path");
  // Path and raster are both null, and the path is reported. With a good path, as in the second
  // call, the raster is reported instead, which fixes the order of the checks.
  CSharp_PresentationLibrary_SetThumbnailImage(Library(), nullptr, nullptr);
  ExpectRaisedNull("boost::filesystem::path & type is null");
  Path talk("presentation/Talk.ovp");
  CSharp_PresentationLibrary_SetThumbnailImage(Library(), &talk, nullptr);
  ExpectRaisedNull("Attempt to dereference null Raster");

  // A library of the test's own, so the key set here does not stay behind in the core's library.
  void* own = CSharp_new_PresentationLibrary();
  EXPECT_STREQ(CSharp_PresentationLibrary_GetEncryptionKey(own), "");
  CSharp_PresentationLibrary_SetEncryptionKey(own, "k3y");
  EXPECT_STREQ(CSharp_PresentationLibrary_GetEncryptionKey(own), "k3y");
  // A null key is refused and the old one stays; it is not a way to clear the key.
  CSharp_PresentationLibrary_SetEncryptionKey(own, nullptr);
  ExpectRaisedNull("null string");
  EXPECT_STREQ(CSharp_PresentationLibrary_GetEncryptionKey(own), "k3y");
  CSharp_delete_PresentationLibrary(own);
}

TEST_F(HostPresentationsTest, AnUnknownNameFailsButTheHostHearsOfIt) {
  Count play, stop, overview;
  CSharp_PresentationManager_SetPlayPresentationCallback(Manager(), &play);
  CSharp_PresentationManager_SetStopPresentationCallback(Manager(), &stop);
  CSharp_PresentationManager_SetUpdatePresentationOverviewCallback(Manager(), &overview);
  OvTest::LogCapture log;
  // The play callback runs even though the call answers 0, so the host cannot take the callback as
  // proof that something is playing. It has to look at the answer or the state, which is still 0.
  EXPECT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_1(Manager(), "Nowhere"), 0u);
  EXPECT_EQ(play.count, 1);
  EXPECT_TRUE(log.Contains("W: Presentation Nowhere not found")) << log.Text();
  EXPECT_EQ(CSharp_PresentationManager_GetState(Manager()), 0);

  CSharp_PresentationManager_StopPlaying__SWIG_1(Manager());  // idle: nothing to stop
  EXPECT_EQ(stop.count, 0);
  CSharp_PresentationManager_UpdatePresentationOverview(Manager());
  // Two calls in a row give two notifications; they are not merged into one.
  CSharp_PresentationManager_UpdatePresentationOverview(Manager());
  EXPECT_EQ(overview.count, 2);

  CSharp_PresentationManager_SetElapsedSeconds(Manager(), 1.5f);
  // 1.5 has an exact float value, so comparing for equality is sound here.
  EXPECT_EQ(CSharp_PresentationManager_GetElapsedSeconds(Manager()), 1.5f);
  // Even with nothing playing, the path and the record come back as real objects. Each is the
  // caller's and is released on its own.
  void* path = CSharp_PresentationManager_GetCurrentPresentationFilePath(Manager());
  ASSERT_NE(path, nullptr);
  CSharp_delete_path(path);
  void* current = CSharp_PresentationManager_GetCurrentPresentation(Manager());
  ASSERT_NE(current, nullptr);
  CSharp_delete_PresentationFile(current);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // The same failing call is repeated without a listener: it still answers 0, and the count stays
  // at 1.
  CSharp_PresentationManager_SetPlayPresentationCallback(Manager(), nullptr);
  EXPECT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_1(Manager(), "Nowhere"), 0u);
  EXPECT_EQ(play.count, 1) << "cleared";
  CSharp_PresentationManager_SetStopPresentationCallback(Manager(), nullptr);
  CSharp_PresentationManager_SetUpdatePresentationOverviewCallback(Manager(), nullptr);
}

TEST_F(HostPresentationsTest, APresentationPlaysStopsAndMovesOnThroughTheHost) {
  PresentationFile presentation;
  // Version 3 without the 0x8000 bit, so the file is a plain one.
  presentation.header.formatVersion = 3;
  presentation.header.title = "Walk";
  // The order lists one kind of item for each step, so its one entry goes with the one narration
  // below.
  presentation.presentationOrder = {PresentationFile::NarrationItem};
  presentation.narrations = {
      OvTest::TestNarration("n0", 1, OvTest::NarrationFrames().Frame(0.0))};
  OvTest::WritePresentation(Home() / "Walk.ovp", presentation);
  // The file is written outside the library first and becomes known through the import; after that
  // "Walk" finds it without its extension.
  ASSERT_TRUE(Library()->ImportFile((Home() / "Walk.ovp").string()));

  Count play, stop, highlighted;
  void* manager = Manager();
  CSharp_PresentationManager_SetPlayPresentationCallback(manager, &play);
  CSharp_PresentationManager_SetStopPresentationCallback(manager, &stop);
  CSharp_PresentationManager_SetUpdateHighlightedNarrationCallback(manager, &highlighted);
  ASSERT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_0(manager, "Walk", 0), 1u);
  EXPECT_EQ(play.count, 1);
  EXPECT_EQ(CSharp_PresentationManager_GetState(manager), 1);
  // Refused before the host is told, so the play count stays at 1. This differs from an unknown
  // name, where the play callback does run.
  EXPECT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_1(manager, "Walk"), 0u)
      << "refused while playing";
  EXPECT_EQ(play.count, 1);

  // The narration ends; the next update ends the presentation and tells the host.
  NarrationPlayer* player = TheCore().GetNarrationPlayer();
  // Steps the narration player directly, so the manager does not notice the end yet. The limit of
  // 50 steps, 25 seconds of playing time, keeps a narration that never ends from hanging the test,
  // and the assertion after the loop then reports it.
  for (int i = 0; i < 50 && player->GetState() != NarrationPlayer::Idle; ++i) player->Update(0.5f);
  ASSERT_EQ(player->GetState(), NarrationPlayer::Idle);
  // No time needs to pass: finding the player idle is enough for the manager to finish. With a
  // single item there is nothing to move on to, so the state goes back to 0.
  CSharp_PresentationManager_Update(manager, 0.0f);
  EXPECT_EQ(highlighted.count, 1);
  EXPECT_EQ(CSharp_PresentationManager_GetState(manager), 0);

  // Works again because the state is back to 0. The start overload is left out this time, so both
  // forms of the call by name have played once.
  ASSERT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_1(manager, "Walk"), 1u);
  CSharp_PresentationManager_StopPlaying__SWIG_0(manager, 0);
  // The count covers both runs: one ended by itself and one was stopped by the host, and together
  // they gave one stop call.
  EXPECT_EQ(stop.count, 1);
  // The manager belongs to the core and would otherwise keep the addresses of locals that end with
  // this test.
  CSharp_PresentationManager_SetPlayPresentationCallback(manager, nullptr);
  CSharp_PresentationManager_SetStopPresentationCallback(manager, nullptr);
  CSharp_PresentationManager_SetUpdateHighlightedNarrationCallback(manager, nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostPresentationsTest, ThePlayerRefusesNullsBeforeItRuns) {
  Count play;
  // The callback is the witness here. Even an unknown name makes it run once the manager is
  // entered, so a count of 0 proves that the nulls were turned away before that.
  CSharp_PresentationManager_SetPlayPresentationCallback(Manager(), &play);
  EXPECT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_0(Manager(), nullptr, 0), 0u);
  ExpectRaisedNull("null string");
  // The overload for a path reports the path's type, while the one for a name reports a null
  // string. Both answer 0, so the text is what tells which check spoke.
  EXPECT_EQ(CSharp_PresentationManager_PlayPresentation__SWIG_2(Manager(), nullptr), 0u);
  ExpectRaisedNull("boost::filesystem::path & type is null");
  EXPECT_EQ(play.count, 0) << "nothing was played";
  CSharp_PresentationManager_SetPlayPresentationCallback(Manager(), nullptr);
  EXPECT_EQ(CSharp_PresentationManager_ReadPresentationFile__SWIG_1(Manager(), nullptr), nullptr);
  ExpectRaisedNull("boost::filesystem::path & type is null");
  EXPECT_EQ(CSharp_PresentationManager_CheckProjects(Manager(), nullptr), nullptr);
  ExpectRaisedNull("null string");
  // A manager cannot be made without a core; the answer is null and there is nothing to delete.
  EXPECT_EQ(CSharp_new_PresentationManager(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");

  // A player of the host's own reads a missing file as an empty record.
  void* own = CSharp_new_PresentationManager(&TheCore());
  Path missing("no/such/file.ovp");
  void* read = CSharp_PresentationManager_ReadPresentationFile__SWIG_1(own, &missing);
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(static_cast<PresentationFile*>(read)->narrations.empty());
  CSharp_delete_PresentationFile(read);
  CSharp_delete_PresentationManager(own);
  // Deleting null is allowed and raises nothing, so the host need not check first.
  CSharp_delete_PresentationManager(nullptr);
}

TEST_F(HostPresentationsTest, AFailureInsideTheLibraryIsLoggedAndAnswersFalse) {
  // A header cut short: the library's read fails inside the export, which must not let the
  // failure reach the host as an exception.
  const std::string damaged = (Home() / "damaged.ovp").string();
  {
    std::ofstream out(damaged, std::ios::binary);
    // The length is given because the second byte is zero; writing this as an ordinary C string
    // would stop after one byte. The comparison at the end passes 3 for the same reason.
    out.write("\x03\x00\x01", 3);
  }
  void* own = CSharp_new_PresentationLibrary();
  // A key is set so that a missing one cannot be the reason for the refusal; what remains is the
  // damaged file.
  CSharp_PresentationLibrary_SetEncryptionKey(own, "k3y");
  OvTest::LogCapture log;
  // The failure shows up in two places only: the answer 0 and an error line that begins with the
  // export's name. The exception list has to stay empty.
  EXPECT_EQ(CSharp_PresentationLibrary_EncryptPresentationFileByPath(own, damaged.c_str()), 0u);
  EXPECT_TRUE(log.Contains("E: CSharp_PresentationLibrary_EncryptPresentationFileByPath")) << log.Text();
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // Read back in binary and whole, so that a file cut off, extended or rewritten by the failed
  // call would show as a difference.
  std::ifstream in(damaged, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x03\x00\x01", 3))
      << "the file is left as it was";
  CSharp_delete_PresentationLibrary(own);
}

}  // namespace
