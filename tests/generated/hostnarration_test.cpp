// The narration exports, called as flat functions with the host's callbacks recorded, over a
// Core without a window: the packed header as the host reads and writes it, the serialised
// sizes worked out in the binding, the player's callbacks (cleared by null, the playing one
// once per update whatever the state), voice bytes taken one block at most (a guard page
// behind the host's bytes), and the refusals that come before any member runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datalibraries/narrationlibrary.h"
#include "generated/hostrecorder.h"
#include "menustates/menutestcore.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "support/guardedbytes.h"

extern "C" {
// The exports are declared here by hand because the managed host binds to them by name alone.
// Objects cross as void pointers and flags as plain integers. With C linkage a wrong parameter
// list still links, so each declaration has to match its export exactly or the arguments arrive
// garbled.
void* CSharp_new_NarrationFile();
void CSharp_delete_NarrationFile(void* record);
void* CSharp_NarrationFile_header_get(void* record);
void* CSharp_NarrationFile_projectNames_get(void* record);
void* CSharp_NarrationFile_narration_get(void* record);
int CSharp_NarrationFile_Narration_narrationDurationSeconds_get(void* record);
void* CSharp_new_NarrationFile_NarrationFileHeader();
void CSharp_delete_NarrationFile_NarrationFileHeader(void* header);
void CSharp_NarrationFile_NarrationFileHeader_formatVersion_set(void* header, unsigned int value);
unsigned int CSharp_NarrationFile_NarrationFileHeader_formatVersion_get(void* header);
void CSharp_NarrationFile_NarrationFileHeader_minBuildNumber_set(void* header, unsigned int value);

void* CSharp_new_NarrationPlayer(void* core);
void CSharp_delete_NarrationPlayer(void* player);
// The two overloads differ only in the suffix: 0 takes the address of a list of strings, 1 takes a
// single C string. Passing the wrong kind compiles for the list form, since its parameter is a
// void pointer.
int CSharp_NarrationPlayer_GetSerializedSize__SWIG_0(void* player, void* list);
int CSharp_NarrationPlayer_GetSerializedSize__SWIG_1(void* player, const char* text);
void CSharp_NarrationPlayer_SetNarrationPlayCallback(void* player, void* callback);
void CSharp_NarrationPlayer_SetNarrationPlayingCallback(void* player, void* callback);
void CSharp_NarrationPlayer_SetNarrationStopCallback(void* player, void* callback);
void CSharp_NarrationPlayer_SetVolumeCallback(void* player, void* callback);
void CSharp_NarrationPlayer_PerformVolumeCallback(void* player);
void CSharp_NarrationPlayer_Update(void* player, float seconds);
unsigned int CSharp_NarrationPlayer_Play(void* player, const char* name);
unsigned int CSharp_NarrationPlayer_StopPlaying(void* player);
int CSharp_NarrationPlayer_GetState(void* player);
void CSharp_NarrationPlayer_UpdateAudioBuffer(void* player, void* data, unsigned int size,
                                              double time);
void CSharp_NarrationPlayer_RedubAudioBuffer(void* player, void* frame, void* redub, double time,
                                             int length);
void* CSharp_NarrationPlayer_ReadNarrationFile(void* player, const char* name);
void* CSharp_NarrationPlayer_GetCurrentDBAccessor(void* player);
void* CSharp_NarrationPlayer_GetAreMenusDirty(void* player);
void CSharp_NarrationPlayer_SetAreMenusDirty(void* player, void* pair);
const char* CSharp_NarrationPlayer_GetTimeStampFilename(void* player);

void* CSharp_NarrationLibrary_CreateNarrationFile(void* library, int build, void* name,
                                                  void* recording, int seconds, void* projects,
                                                  void* supplemental, void* preview);
void CSharp_NarrationLibrary_SetNarrationStrSavedCallback(void* library, void* callback);
void* CSharp_NarrationLibrary_GetThumbnailImage(void* library, void* path);
void CSharp_NarrationLibrary_SetThumbnailImage(void* library, void* path, void* raster);
void CSharp_NarrationLibrary_UpdateNarrationFile(void* library, void* record, const char* name);
void CSharp_delete_path(void* path);
void CSharp_delete_BoolPair(void* pair);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;

// Stands in for the host's callback object. Its address goes through the setters as a void
// pointer, so a test has to keep it alive for as long as it is installed.
class Calls : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++count; }
  // Keeps a copy of the text, so a test can look at it after the string passed in is gone.
  void PerformVoidCallbackStringArg(const std::string& text) override { texts.push_back(text); }
  int count = 0;
  std::vector<std::string> texts;
};

// A recording of one frame at time 0 that turns the meeting room on (kind 224).
QF::FileHandle OneFrameRecording() {
  const double time = 0.0;
  // The length counts the kind as well as the payload: 4 bytes of kind and 1 of payload make 5.
  // The time and the length itself are not included, so the whole frame takes 8 + 4 + 5 = 17
  // bytes.
  const int32_t kind = 224, length = 5;
  std::string bytes(reinterpret_cast<const char*>(&time), 8);
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes.append(reinterpret_cast<const char*>(&kind), 4);
  // The payload is a single byte, 1 for on.
  bytes.push_back('\1');
  QF::FileHandle file = NewMemoryFileHandle();
  file.Write(bytes.data(), bytes.size());
  // Writing leaves the position at the end; without the rewind a reader that starts at the current
  // position would find nothing.
  file.Seek(0);
  return file;
}

class HostNarrationTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // Cleared after the base fixture has started the core, so that the checks for an empty
    // exception list speak only of what follows. Whatever the reload below raises still counts.
    HostRecorder::Clear();
    TheCore().GetNarrationLibrary()->ReloadLibrary();
  }
  NarrationPlayer* Player() { return TheCore().GetNarrationPlayer(); }
  NarrationLibrary* Library() { return TheCore().GetNarrationLibrary(); }
  // A member rather than a local, so it exists before SetUp runs and until TearDown has finished.
  HostRecorder m_recorder;
};

TEST_F(HostNarrationTest, TheHeaderIsSixPackedBytesWithItsVersionCutTo16Bits) {
  void* header = CSharp_new_NarrationFile_NarrationFileHeader();
  const auto* bytes = static_cast<const uint8_t*>(header);
  // A new header starts as zeros throughout, which makes the two writes below the only source of
  // the bytes compared later.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(6, 0));
  // 70000 does not fit in 16 bits: 70000 - 65536 = 4464, which is 0x1170 and shows up below as the
  // bytes 0x70, 0x11.
  CSharp_NarrationFile_NarrationFileHeader_formatVersion_set(header, 70000);
  EXPECT_EQ(CSharp_NarrationFile_NarrationFileHeader_formatVersion_get(header), 4464u);
  // Four different bytes, so that both their order and their place show. They follow the version
  // at offset 2 with the lowest byte first; padding between the fields would move them to offset
  // 4.
  CSharp_NarrationFile_NarrationFileHeader_minBuildNumber_set(header, 0x01020304);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
            (std::vector<uint8_t>{0x70, 0x11, 0x04, 0x03, 0x02, 0x01}));
  CSharp_delete_NarrationFile_NarrationFileHeader(header);

  // A record's parts are handed out in place.
  void* record = CSharp_new_NarrationFile();
  auto* file = static_cast<NarrationFile*>(record);
  // Addresses are compared, not contents: a getter that returned a copy would fail here. The parts
  // belong to the record, so the record alone is deleted.
  EXPECT_EQ(CSharp_NarrationFile_header_get(record), &file->header);
  EXPECT_EQ(CSharp_NarrationFile_projectNames_get(record), &file->projectNames);
  EXPECT_EQ(CSharp_NarrationFile_Narration_narrationDurationSeconds_get(
                CSharp_NarrationFile_narration_get(record)),
            0);
  CSharp_delete_NarrationFile(record);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostNarrationTest, SerialisedSizesCountALengthBeforeEachText) {
  struct Case {
    std::vector<std::string> list;
    int size;
  };
  // A list costs 4 bytes for its count, then 4 plus the text's bytes for each entry. For "ab" and
  // an empty text that is 4 + (4 + 2) + (4 + 0) = 14, and for 300 letters 4 + 4 + 300 = 308, so
  // the length field does not shrink or grow with the text.
  for (const Case& c : {Case{{}, 4}, Case{{"ab", ""}, 14}, Case{{"x"}, 9},
                        Case{{std::string(300, 'y')}, 308}}) {
    // The case is const, while the export takes a plain void pointer, so a copy that may be
    // modified is passed.
    std::vector<std::string> list = c.list;
    EXPECT_EQ(CSharp_NarrationPlayer_GetSerializedSize__SWIG_0(Player(), &list), c.size);
  }
  EXPECT_EQ(CSharp_NarrationPlayer_GetSerializedSize__SWIG_1(Player(), ""), 4);
  // Bytes are counted, not letters: the u with its dots takes two bytes in UTF-8, so the six
  // letters make 7 bytes, plus 4 for the length.
  EXPECT_EQ(CSharp_NarrationPlayer_GetSerializedSize__SWIG_1(Player(), "Zürich"), 11);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // A refused null answers 0, which no real list can give, since even an empty one takes 4.
  EXPECT_EQ(CSharp_NarrationPlayer_GetSerializedSize__SWIG_0(Player(), nullptr), 0);
  ExpectRaisedNull("std::vector< std::string > const & type is null");
  EXPECT_EQ(CSharp_NarrationPlayer_GetSerializedSize__SWIG_1(Player(), nullptr), 0);
  ExpectRaisedNull("null string");
}

TEST_F(HostNarrationTest, CallbacksFireAsInstalledAndNullClearsThem) {
  Calls play, playing, stop, volume, saved;
  CSharp_NarrationPlayer_SetNarrationPlayingCallback(Player(), &playing);
  // No narration has been started, so these calls show that the playing callback does not depend
  // on one.
  for (int i = 0; i < 3; ++i) CSharp_NarrationPlayer_Update(Player(), 0.016f);
  EXPECT_EQ(playing.count, 3) << "once per update while idle";
  CSharp_NarrationPlayer_PerformVolumeCallback(Player());  // nothing installed: nothing runs
  CSharp_NarrationPlayer_SetVolumeCallback(Player(), &volume);
  CSharp_NarrationPlayer_PerformVolumeCallback(Player());
  EXPECT_EQ(volume.count, 1);

  // A stored narration, its path reported as text.
  CSharp_NarrationLibrary_SetNarrationStrSavedCallback(Library(), &saved);
  std::string name = "walk";
  QF::FileHandle recording = OneFrameRecording(), preview = NewMemoryFileHandle();
  std::vector<std::string> projects{"p"}, files;
  // The path comes back as an object the caller owns and has to release with CSharp_delete_path.
  // The recording and the preview are passed as addresses of handles, and the lists as addresses
  // of vectors.
  void* path = CSharp_NarrationLibrary_CreateNarrationFile(Library(), 7, &name, &recording, 9,
                                                           &projects, &files, &preview);
  ASSERT_NE(path, nullptr);
  // Asserted rather than expected, because the next line indexes the first text.
  ASSERT_EQ(saved.texts.size(), 1u);
  EXPECT_NE(saved.texts[0].find("walk"), std::string::npos) << saved.texts[0];
  CSharp_delete_path(path);
  CSharp_NarrationLibrary_SetNarrationStrSavedCallback(Library(), nullptr);

  CSharp_NarrationPlayer_SetNarrationPlayCallback(Player(), &play);
  CSharp_NarrationPlayer_SetNarrationStopCallback(Player(), &stop);
  // The name given at creation is enough to find the stored narration; no path or extension is
  // passed.
  ASSERT_EQ(CSharp_NarrationPlayer_Play(Player(), "walk"), 1u);
  EXPECT_EQ(play.count, 1);
  EXPECT_EQ(CSharp_NarrationPlayer_GetState(Player()), 2);
  ASSERT_EQ(CSharp_NarrationPlayer_StopPlaying(Player()), 1u);
  EXPECT_EQ(stop.count, 1);

  CSharp_NarrationPlayer_SetNarrationPlayCallback(Player(), nullptr);
  CSharp_NarrationPlayer_SetNarrationStopCallback(Player(), nullptr);
  // Playing and stopping must work just as well with nobody listening. The counts staying at 1
  // show that null took the old objects out.
  EXPECT_EQ(CSharp_NarrationPlayer_Play(Player(), "walk"), 1u);
  EXPECT_EQ(CSharp_NarrationPlayer_StopPlaying(Player()), 1u);
  EXPECT_EQ(play.count, 1);
  EXPECT_EQ(stop.count, 1);
  // The callback objects are locals of this test while the player belongs to the core, so the
  // remaining two are taken out before they go out of scope.
  CSharp_NarrationPlayer_SetNarrationPlayingCallback(Player(), nullptr);
  CSharp_NarrationPlayer_SetVolumeCallback(Player(), nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostNarrationTest, VoiceBytesAreTakenOneBlockAtMost) {
  // 2708 bytes end where a page that may not be read begins; the host says 3000.
  OvTest::GuardedBytes guarded(NarrationPlayer::kVoiceBytes);
  ASSERT_NE(guarded.Data(), nullptr);
  std::memset(guarded.Data(), 7, NarrationPlayer::kVoiceBytes);
  // The claimed size is 292 bytes more than can be read. Copying by the host's number would run
  // into the guard page and end the process, so getting past this call is the real check.
  CSharp_NarrationPlayer_UpdateAudioBuffer(Player(), guarded.Data(), 3000, 1.5);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostNarrationTest, RecordsAndValuesAreCheckedBeforeAnyMemberRuns) {
  QF::FileHandle frame = NewMemoryFileHandle();
  // The first handle is good and the second is null, so the refusal has to come from the second.
  // The redub file staying invalid shows that the member was not entered.
  CSharp_NarrationPlayer_RedubAudioBuffer(Player(), &frame, nullptr, 0.0, 0);
  ExpectRaisedNull("Attempt to dereference null QF::FileHandle");
  EXPECT_FALSE(Player()->GetRedubFile().Valid()) << "nothing redubbed";

  // The name is looked at first: the null lists and handles after it are never reached.
  EXPECT_EQ(CSharp_NarrationLibrary_CreateNarrationFile(Library(), 1, nullptr, nullptr, 0,
                                                        nullptr, nullptr, nullptr),
            nullptr);
  ExpectRaisedNull("std::string & type is null");
  std::string name = "n";
  QF::FileHandle recording = NewMemoryFileHandle();
  // With the name and the recording in order, the next null in line is the project list, and that
  // one is named. Arguments are therefore checked from left to right, stopping at the first bad
  // one.
  EXPECT_EQ(CSharp_NarrationLibrary_CreateNarrationFile(Library(), 1, &name, &recording, 0,
                                                        nullptr, nullptr, nullptr),
            nullptr);
  ExpectRaisedNull("Attempt to dereference null std::vector< std::string >");

  CSharp_NarrationLibrary_GetThumbnailImage(Library(), nullptr);
  ExpectRaisedNull("boost::filesystem::path & type is null");
  boost::filesystem::path thumbnail("x.ovn");
  // The wording follows how the parameter is declared: "type is null" for one taken by reference,
  // "Attempt to dereference null" for one taken by value. The raster is of the second kind, the
  // path of the first.
  CSharp_NarrationLibrary_SetThumbnailImage(Library(), &thumbnail, nullptr);
  ExpectRaisedNull("Attempt to dereference null Raster");
  // The record and the name are both null; the message shows that the record is looked at first.
  CSharp_NarrationLibrary_UpdateNarrationFile(Library(), nullptr, nullptr);
  ExpectRaisedNull("Attempt to dereference null NarrationFile");
  CSharp_NarrationPlayer_SetAreMenusDirty(Player(), nullptr);
  ExpectRaisedNull("std::pair< bool,bool > const & type is null");
  EXPECT_EQ(CSharp_new_NarrationPlayer(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
}

TEST_F(HostNarrationTest, AnswersAreCopiesExceptTheAccessorTheyLendInPlace) {
  // An unknown narration reads as an empty record.
  void* record = CSharp_NarrationPlayer_ReadNarrationFile(Player(), "nothing here");
  // Not null even for a name that is not stored, so the host cannot tell a missing narration by
  // the pointer. The record is the caller's to delete.
  ASSERT_NE(record, nullptr);
  const auto* file = static_cast<NarrationFile*>(record);
  EXPECT_EQ(file->header.formatVersion, 0);
  EXPECT_TRUE(file->projectNames.empty());
  CSharp_delete_NarrationFile(record);

  // The accessor is lent by address and stays the player's, so unlike the record above it is not
  // deleted.
  EXPECT_EQ(CSharp_NarrationPlayer_GetCurrentDBAccessor(Player()),
            &Player()->GetCurrentDBAccessor());
  // The two halves differ, so a pair handed back in swapped order would fail.
  std::pair<bool, bool> dirty{true, false};
  CSharp_NarrationPlayer_SetAreMenusDirty(Player(), &dirty);
  void* pair = CSharp_NarrationPlayer_GetAreMenusDirty(Player());
  EXPECT_EQ((*static_cast<std::pair<bool, bool>*>(pair)), dirty);
  CSharp_delete_BoolPair(pair);
  const char* stamp = CSharp_NarrationPlayer_GetTimeStampFilename(Player());
  ASSERT_NE(stamp, nullptr);
  // The time itself changes from run to run, so only the length is compared: 10 for the date, 1
  // for the underscore and 8 for the time make 19.
  EXPECT_EQ(std::string(stamp).size(), std::string("2026-12-19_23-59-59").size()) << stamp;
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
