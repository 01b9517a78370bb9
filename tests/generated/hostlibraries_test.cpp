// The data-library exports, called as flat functions with the host's callbacks recorded, over
// a Core without a window: the project library's defaults and refusals, the supplemental
// library's formats, folders and index map, the script and render-setting libraries, and
// the supplemental display's refusals.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/supplementallibrary.h"
#include "datalibraries/volumelibrary.h"
#include "generated/hostrecorder.h"
#include "menustates/menutestcore.h"
#include "platform/csharpcallback.h"

extern "C" {
// C linkage drops parameter types from the symbol, so the linker cannot notice a declaration here
// that differs from the export's real signature. Handles cross as void*, flags as unsigned int and
// texts as const char*, which leaves the type behind each void* to the caller.
void* CSharp_new_VolumeLibrary();
void CSharp_delete_VolumeLibrary(void* library);
void* CSharp_new_VolumeLibrary_LibraryEntry();
void CSharp_delete_VolumeLibrary_LibraryEntry(void* entry);
const char* CSharp_VolumeLibrary_LibraryEntry_GetTypeString(int type);
void CSharp_VolumeLibrary_AddFolder__SWIG_0(void* library, const char* folder, unsigned int synced,
                                            unsigned int save);
// C linkage has no overloading, so each overload carries a numbered suffix. A higher number takes
// fewer arguments: this one omits both synced and save, which __SWIG_0 spells out.
void CSharp_VolumeLibrary_AddFolder__SWIG_2(void* library, const char* folder);
void* CSharp_VolumeLibrary_GetFolders__SWIG_0(void* library, unsigned int synced);
void* CSharp_VolumeLibrary_GetFolders__SWIG_1(void* library);
void CSharp_VolumeLibrary_DeleteFolder__SWIG_3(void* library, const char* folder);
void* CSharp_VolumeLibrary_CreateEntryFromPath__SWIG_0(void* library, const char* path,
                                                       const char* name, const char* folder,
                                                       unsigned int synced);
void* CSharp_VolumeLibrary_CreateEntryFromPath__SWIG_2(void* library, const char* path,
                                                       const char* name);
void CSharp_VolumeLibrary_PutEntry__SWIG_0(void* library, void* entry, const char* hash,
                                           unsigned int save);
void CSharp_VolumeLibrary_PutEntry__SWIG_2(void* library, void* entry);
unsigned int CSharp_VolumeLibrary_HasEntry(void* library, const char* name);
// The path here is a pointer to a boost path object, whereas CreateEntryFromPath takes its path as
// plain text. As a void* it would accept either without a compile error.
unsigned int CSharp_VolumeLibrary_ImportProject__SWIG_0(void* library, void* path);
void CSharp_VolumeLibrary_SetRemoteProjectOpenedCallback(void* library, void* callback);
void CSharp_VolumeLibrary_TriggerRemoteProjectOpenedCallback(void* library, const char* name);

void* CSharp_new_SupplementalLibrary();
void CSharp_delete_SupplementalLibrary(void* library);
// This one takes no library handle, since the answer depends on the path alone.
int CSharp_SupplementalLibrary_GetFileFormat(void* path);
void CSharp_SupplementalLibrary_AddFolder(void* library, void* folder);
void CSharp_SupplementalLibrary_AddFile(void* library, void* path, const char* prefix);
void* CSharp_SupplementalLibrary_GetFolders(void* library);
void* CSharp_SupplementalLibrary_GetIndexMap(void* library);
int CSharp_SupplementalLibrary_GetIndexByPath(void* library, void* path);
const char* CSharp_SupplementalLibrary_GetPath(void* library, const char* name);
unsigned int CSharp_SupplementalLibrary_HasFile(void* library, const char* name);
void* CSharp_SupplementalLibrary_ImportSlideShow(void* library, void* archive);
void CSharp_SupplementalLibrary_SetIsActiveDirectoryDirty(void* library, unsigned int dirty);
unsigned int CSharp_SupplementalLibrary_GetIsActiveDirectoryDirty(void* library);
void* CSharp_SupplementalLibrary_GetActivePath(void* library);
void* CSharp_new_SupplementalLibrary_SupplementalFileEntry();
void CSharp_delete_SupplementalLibrary_SupplementalFileEntry(void* entry);
void* CSharp_SupplementalLibrary_SupplementalFileEntry_path_get(void* entry);
void CSharp_SupplementalLibrary_SupplementalFileEntry_path_set(void* entry, void* path);
int CSharp_SupplementalLibrary_SupplementalFileEntry_index_get(void* entry);

void* CSharp_new_SupplementalFileManager(void* core);
int CSharp_SupplementalFileManager_GetSlideIndex(void* manager);
const char* CSharp_SupplementalFileManager_GetDisplayImageName(void* manager);
void CSharp_SupplementalFileManager_SetDisplayImage(void* manager, void* path);
void CSharp_SupplementalFileManager_LaunchOVC(void* manager, void* path);

void* CSharp_new_PythonScriptLibrary();
void CSharp_delete_PythonScriptLibrary(void* library);
void CSharp_PythonScriptLibrary_ReloadLibrary(void* library);
unsigned int CSharp_PythonScriptLibrary_AddScript(void* library, const char* name,
                                                  const char* path);
unsigned int CSharp_PythonScriptLibrary_HasScript(void* library, const char* name);
void* CSharp_PythonScriptLibrary_GetScriptNames(void* library);
unsigned int CSharp_PythonScriptLibrary_GetIsDirty(void* library);
void CSharp_PythonScriptLibrary_SetIsDirty(void* library, unsigned int dirty);

void* CSharp_new_TeleprompterScriptLibrary();
void CSharp_delete_TeleprompterScriptLibrary(void* library);
void CSharp_TeleprompterScriptLibrary_ReloadLibrary(void* library);
unsigned int CSharp_TeleprompterScriptLibrary_CreateScript(void* library, const char* name,
                                                           const char* text);
void CSharp_TeleprompterScriptLibrary_ReplaceScriptText(void* library, const char* name,
                                                        const char* text);
const char* CSharp_TeleprompterScriptLibrary_GetScript(void* library, const char* name);
void CSharp_TeleprompterScriptLibrary_RenameScript(void* library, const char* oldName,
                                                   const char* newName);
void* CSharp_TeleprompterScriptLibrary_GetScriptNames(void* library);
unsigned int CSharp_TeleprompterScriptLibrary_GetIsDirty(void* library);
void CSharp_TeleprompterScriptLibrary_SetIsDirty(void* library, unsigned int dirty);

void* CSharp_new_ShaderSettingLibrary();
void CSharp_delete_ShaderSettingLibrary(void* library);
unsigned int CSharp_ShaderSettingLibrary_AddShaderSetting(void* library, const char* name,
                                                          void* project);
void CSharp_ShaderSettingLibrary_LoadShaderSetting(void* library, const char* name,
                                                   void* project);
void* CSharp_ShaderSettingLibrary_GetShaderSettingNames(void* library);

// A returned container is freed through the delete that matches its element type. A void* hides
// that type, so pairing a list with the wrong delete would compile.
void CSharp_delete_StringList(void* list);
void CSharp_delete_PathList(void* list);
void CSharp_delete_IndexedPathsMap(void* map);
void CSharp_delete_path(void* path);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;
using FsPath = boost::filesystem::path;
using Strings = std::vector<std::string>;

// Takes a returned list: its contents, and the list freed as the host would.
Strings TakeStrings(void* list) {
  // A null answer turns into a one-element list, so a comparison with an empty list or with real
  // names fails and prints "<null>" instead of the test crashing on a null dereference.
  if (!list) return {"<null>"};
  // The contents are copied out first because the delete on the next line destroys the list they
  // live in.
  Strings values = *static_cast<Strings*>(list);
  CSharp_delete_StringList(list);
  return values;
}
// The same bargain for paths: copy, free with the path list's own delete, and return a marker
// element for null. An export that wrongly answers null therefore cannot pass for one that answers
// an empty list.
std::vector<FsPath> TakePaths(void* list) {
  if (!list) return {"<null>"};
  std::vector<FsPath> values = *static_cast<std::vector<FsPath>*>(list);
  CSharp_delete_PathList(list);
  return values;
}

// Keeps each text it is called with, in order, so one comparison shows both how often the callback
// ran and with what.
class Texts : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& text) override { texts.push_back(text); }
  Strings texts;
};

// Gives each test a Core from the base fixture plus a recorder for the exceptions that the exports
// raise towards the host.
class HostLibrariesTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    // The base sets up first and the recorder is cleared after it, so anything raised during the
    // set-up is not counted against the test.
    MenuCoreTest::SetUp();
    HostRecorder::Clear();
  }
  // Being a member, the recorder exists before SetUp runs and lasts until after TearDown.
  HostRecorder m_recorder;
};

TEST_F(HostLibrariesTest, ANewEntryAndTheTypeNames) {
  void* entry = CSharp_new_VolumeLibrary_LibraryEntry();
  const auto* e = static_cast<const VolumeLibrary::LibraryEntry*>(entry);
  // The default is neither 0 nor 1, so isSigned has to stay wider than a bool.
  EXPECT_EQ(e->isSigned, 2);
  EXPECT_TRUE(e->local);
  EXPECT_FALSE(e->mandatory);
  EXPECT_EQ(e->type, 0);
  EXPECT_EQ(e->grade, 0);
  // The joined text is empty only if all five fields are. A failure prints the leftover text but
  // not which field held it.
  EXPECT_EQ(e->name + e->path + e->displayPath + e->notes + e->thumbnail, "");
  CSharp_delete_VolumeLibrary_LibraryEntry(entry);

  // Types 0 and 1 have names. The values 7 and -1 lie outside them and must give an empty text,
  // not null: EXPECT_STREQ treats a null pointer and "" as different.
  const std::map<int, std::string> names = {{0, "dense"}, {1, "sparse"}, {7, ""}, {-1, ""}};
  for (const auto& [type, name] : names)
    EXPECT_STREQ(CSharp_VolumeLibrary_LibraryEntry_GetTypeString(type), name.c_str()) << type;
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostLibrariesTest, TheProjectLibraryPassesItsDefaultsAndRefusesNullFirst) {
  void* library = CSharp_new_VolumeLibrary();
  // The shortest forms pass synced false and save true.
  CSharp_VolumeLibrary_AddFolder__SWIG_2(library, "Scans");
  CSharp_VolumeLibrary_AddFolder__SWIG_0(library, "Synced", 1, 1);
  // Each listing holds one kind only. Scans was added without a synced argument and shows up in
  // the short listing, while Synced appears only when synced is asked for.
  EXPECT_EQ(TakeStrings(CSharp_VolumeLibrary_GetFolders__SWIG_1(library)), Strings{"Scans"});
  EXPECT_EQ(TakeStrings(CSharp_VolumeLibrary_GetFolders__SWIG_0(library, 1)), Strings{"Synced"});
  {
    // A separate library object has no share in the first one's memory, so finding Scans after a
    // reload shows that the two-argument AddFolder also saved.
    VolumeLibrary reread;  // what was saved
    reread.ReloadLibrary();
    EXPECT_EQ(reread.GetFolders(false), Strings{"Scans"});
  }

  // Entry a is made without a folder, which leaves displayPath empty. That is why the removal of
  // Scans further down must not touch it.
  void* entry = CSharp_VolumeLibrary_CreateEntryFromPath__SWIG_2(library, "/data/a.ovg", "a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(static_cast<VolumeLibrary::LibraryEntry*>(entry)->displayPath, "");
  // The caller still owns the entry after putting it and deletes it two lines on. The library is
  // asked for "a" again after that, so PutEntry cannot rely on the caller's object staying alive.
  CSharp_VolumeLibrary_PutEntry__SWIG_2(library, entry);
  EXPECT_EQ(CSharp_VolumeLibrary_HasEntry(library, "a"), 1u);
  CSharp_delete_VolumeLibrary_LibraryEntry(entry);

  // Removing a folder takes its entries (the defaults of the shortest form).
  entry = CSharp_VolumeLibrary_CreateEntryFromPath__SWIG_0(library, "/data/b.ovg", "b", "Scans", 0);
  CSharp_VolumeLibrary_PutEntry__SWIG_2(library, entry);
  CSharp_delete_VolumeLibrary_LibraryEntry(entry);
  // At this point b sits in Scans and a sits in no folder. The two checks below tell a removal
  // limited to the folder from one that clears too much or too little.
  CSharp_VolumeLibrary_DeleteFolder__SWIG_3(library, "Scans");
  EXPECT_EQ(CSharp_VolumeLibrary_HasEntry(library, "b"), 0u);
  EXPECT_EQ(CSharp_VolumeLibrary_HasEntry(library, "a"), 1u);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Refusals come before the library is asked anything.
  const Strings folders = TakeStrings(CSharp_VolumeLibrary_GetFolders__SWIG_1(library));
  // The name is null but the folder is a new one. If the folder were handled before the name was
  // checked, "Fresh" would turn up in the listing below.
  EXPECT_EQ(CSharp_VolumeLibrary_CreateEntryFromPath__SWIG_0(library, "/data/c.ovg", nullptr,
                                                             "Fresh", 0),
            nullptr);
  ExpectRaisedNull("null string");
  EXPECT_EQ(TakeStrings(CSharp_VolumeLibrary_GetFolders__SWIG_1(library)), folders)
      << "no folder added";
  // Entry and hash are both null and the message names the entry, which fixes the order of the
  // checks. The next call passes a real entry, so the refusal moves on to the hash.
  CSharp_VolumeLibrary_PutEntry__SWIG_0(library, nullptr, nullptr, 1);
  ExpectRaisedNull("VolumeLibrary::LibraryEntry const & type is null");
  // This entry lives on the stack and is passed by address, so it must never go to the delete
  // export.
  VolumeLibrary::LibraryEntry named;
  named.name = "d";
  CSharp_VolumeLibrary_PutEntry__SWIG_0(library, &named, nullptr, 1);
  ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_VolumeLibrary_HasEntry(library, "d"), 0u);
  // SWIG words its refusal by how the native parameter is declared: "Attempt to dereference null"
  // for one passed by value, "type is null" for a reference. Changing a signature from one to the
  // other changes the expected text.
  EXPECT_EQ(CSharp_VolumeLibrary_ImportProject__SWIG_0(library, nullptr), 0u);
  ExpectRaisedNull("Attempt to dereference null boost::filesystem::path");
  CSharp_delete_VolumeLibrary(library);
  // Deleting null must do nothing, as with delete in C++.
  CSharp_delete_VolumeLibrary(nullptr);
}

TEST_F(HostLibrariesTest, TheRemoteProjectCallbackIsTheHostsUntilCleared) {
  void* library = CSharp_new_VolumeLibrary();
  // With no callback set the trigger must be harmless, and the text must not be held back for
  // later: the final comparison would show "none set" if it were delivered once a callback
  // arrives.
  CSharp_VolumeLibrary_TriggerRemoteProjectOpenedCallback(library, "none set");
  Texts texts;
  // The library receives the address of a local object. The callback is cleared before texts goes
  // out of scope, so no call can reach it afterwards.
  CSharp_VolumeLibrary_SetRemoteProjectOpenedCallback(library, &texts);
  CSharp_VolumeLibrary_TriggerRemoteProjectOpenedCallback(library, "remote.ovg");
  CSharp_VolumeLibrary_SetRemoteProjectOpenedCallback(library, nullptr);
  CSharp_VolumeLibrary_TriggerRemoteProjectOpenedCallback(library, "after clearing");
  EXPECT_EQ(texts.texts, Strings{"remote.ovg"});
  CSharp_delete_VolumeLibrary(library);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostLibrariesTest, SupplementalFormatsAreToldByTheExtensionInAnyCase) {
  // Letter case and leading folders make no difference, and "lesson" shows that a name with no
  // extension has a format of its own, 3. An extension that is not recognised gives 0. The test
  // creates none of these files, so the names have to be enough.
  const std::map<std::string, int> formats = {
      {"slide.PNG", 1}, {"slide.png", 1}, {"a/b/slide.Png", 1}, {"view.ovc", 2},
      {"view.OVC", 2},  {"lesson", 3},    {"photo.jpg", 0},     {"notes.txt", 0}};
  for (const auto& [name, format] : formats) {
    FsPath path(name);
    EXPECT_EQ(CSharp_SupplementalLibrary_GetFileFormat(&path), format) << name;
  }
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // A refused call also answers 0, the same value as for photo.jpg, so only the raised exception
  // tells the two apart.
  EXPECT_EQ(CSharp_SupplementalLibrary_GetFileFormat(nullptr), 0);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
}

TEST_F(HostLibrariesTest, SupplementalFoldersAndTheirPositions) {
  // This library belongs to the Core, so the test does not delete it, unlike the one it makes for
  // itself at the end.
  SupplementalLibrary* library = TheCore().GetSupplementalLibrary();
  // The folder list below is compared whole, so the library must hold no folders of its own after
  // this reload.
  library->ReloadLibrary();
  FsPath first("supplemental/first"), second("supplemental/second"), inner("supplemental/first/inner");
  CSharp_SupplementalLibrary_AddFolder(library, &first);
  CSharp_SupplementalLibrary_AddFolder(library, &second);
  CSharp_SupplementalLibrary_AddFolder(library, &inner);
  EXPECT_EQ(TakePaths(CSharp_SupplementalLibrary_GetFolders(library)),
            (std::vector<FsPath>{first, second, inner}));
  // Positions count from 0 in the order the folders were added: first is 0 and second is 1.
  EXPECT_EQ(CSharp_SupplementalLibrary_GetIndexByPath(library, &second), 1);

  // Position to path; the inner folder shares position 0 with the first, which comes first.
  void* map = CSharp_SupplementalLibrary_GetIndexMap(library);
  ASSERT_NE(map, nullptr);
  // Three folders yield two pairs, because the map keeps one path for a position and inner falls
  // under first. If the later folder overwrote the earlier one, position 0 would read inner.
  EXPECT_EQ((*static_cast<std::map<int, FsPath>*>(map)),
            (std::map<int, FsPath>{{0, first}, {1, second}}));
  CSharp_delete_IndexedPathsMap(map);

  // The flag crosses as an integer, and any value other than zero counts as true: 2 goes in and 1
  // comes back.
  CSharp_SupplementalLibrary_SetIsActiveDirectoryDirty(library, 2);
  EXPECT_EQ(CSharp_SupplementalLibrary_GetIsActiveDirectoryDirty(library), 1u);
  EXPECT_EQ(CSharp_SupplementalLibrary_HasFile(library, "missing.png"), 0u);
  // An unknown name gives an empty text. Null is what a refused call returns, as the null name
  // further down shows.
  EXPECT_STREQ(CSharp_SupplementalLibrary_GetPath(library, "missing.png"), "");
  // The active path comes back as an object the caller has to free. Its value is not compared,
  // only that one is returned.
  void* active = CSharp_SupplementalLibrary_GetActivePath(library);
  ASSERT_NE(active, nullptr);
  CSharp_delete_path(active);

  void* entry = CSharp_new_SupplementalLibrary_SupplementalFileEntry();
  EXPECT_EQ(CSharp_SupplementalLibrary_SupplementalFileEntry_index_get(entry), 0);
  CSharp_SupplementalLibrary_SupplementalFileEntry_path_set(entry, &second);
  // The getter's pointer is not freed here. It is read while the entry still exists and not used
  // after the entry is deleted.
  EXPECT_EQ(*static_cast<FsPath*>(CSharp_SupplementalLibrary_SupplementalFileEntry_path_get(entry)),
            second);
  CSharp_delete_SupplementalLibrary_SupplementalFileEntry(entry);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // The path is looked at before the text after it.
  CSharp_SupplementalLibrary_AddFile(library, nullptr, nullptr);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_SupplementalLibrary_AddFile(library, &first, nullptr);
  ExpectRaisedNull("null string");
  // The refusal value 0 is also the real position of the first folder, so the answer alone means
  // nothing and the exception has to be checked.
  EXPECT_EQ(CSharp_SupplementalLibrary_GetIndexByPath(library, nullptr), 0);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
  EXPECT_EQ(CSharp_SupplementalLibrary_ImportSlideShow(library, nullptr), nullptr);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
  EXPECT_EQ(CSharp_SupplementalLibrary_GetPath(library, nullptr), nullptr);
  ExpectRaisedNull("null string");

  // A library of the host's own starts empty.
  void* own = CSharp_new_SupplementalLibrary();
  EXPECT_EQ(TakePaths(CSharp_SupplementalLibrary_GetFolders(own)), std::vector<FsPath>{});
  CSharp_delete_SupplementalLibrary(own);
}

TEST_F(HostLibrariesTest, TheSupplementalDisplayRefusesNullPathsAndCores) {
  SupplementalFileManager* manager = TheCore().GetSupplementalFileManager();
  EXPECT_STREQ(CSharp_SupplementalFileManager_GetDisplayImageName(manager), "");
  // The index is taken before the refused calls and compared after them, so the test does not
  // depend on which value the Core starts with.
  const int index = CSharp_SupplementalFileManager_GetSlideIndex(manager);
  CSharp_SupplementalFileManager_SetDisplayImage(manager, nullptr);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_SupplementalFileManager_LaunchOVC(manager, nullptr);
  ExpectRaisedNull("boost::filesystem::path const & type is null");
  EXPECT_EQ(CSharp_SupplementalFileManager_GetSlideIndex(manager), index);
  // Without a Core no manager is made, so the constructor export answers null and there is nothing
  // to delete.
  EXPECT_EQ(CSharp_new_SupplementalFileManager(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
}

TEST_F(HostLibrariesTest, ScriptLibrariesListTheirNamesAsTexts) {
  void* python = CSharp_new_PythonScriptLibrary();
  CSharp_PythonScriptLibrary_ReloadLibrary(python);
  // Clearing the flag gives a known state, so the later switch to 1 comes from a call made in this
  // test.
  CSharp_PythonScriptLibrary_SetIsDirty(python, 0);
  EXPECT_EQ(CSharp_PythonScriptLibrary_AddScript(python, "count", "pythonScripts/count.py"), 1u);
  // The library itself turns this name down: the answer is 0 and no exception is raised. The null
  // path further down also gives 0 but does raise one, so a caller has to tell the two apart.
  EXPECT_EQ(CSharp_PythonScriptLibrary_AddScript(python, "../escape", "x.py"), 0u);
  EXPECT_EQ(CSharp_PythonScriptLibrary_HasScript(python, "count"), 1u);
  // The list holds only "count", so the refused name left nothing behind.
  EXPECT_EQ(TakeStrings(CSharp_PythonScriptLibrary_GetScriptNames(python)), Strings{"count"});
  CSharp_PythonScriptLibrary_SetIsDirty(python, 7);
  EXPECT_EQ(CSharp_PythonScriptLibrary_GetIsDirty(python), 1u);
  EXPECT_EQ(CSharp_PythonScriptLibrary_AddScript(python, "x", nullptr), 0u);
  ExpectRaisedNull("null string");
  CSharp_delete_PythonScriptLibrary(python);

  void* scripts = CSharp_new_TeleprompterScriptLibrary();
  CSharp_TeleprompterScriptLibrary_ReloadLibrary(scripts);
  // The three edits build on one another. The text is replaced under the old name and read under
  // the new one, so the rename has to carry the current text along and not the first "Hello".
  EXPECT_EQ(CSharp_TeleprompterScriptLibrary_CreateScript(scripts, "talk", "Hello"), 1u);
  CSharp_TeleprompterScriptLibrary_ReplaceScriptText(scripts, "talk", "Good morning");
  CSharp_TeleprompterScriptLibrary_RenameScript(scripts, "talk", "welcome");
  EXPECT_STREQ(CSharp_TeleprompterScriptLibrary_GetScript(scripts, "welcome"), "Good morning");
  // One name remains: replacing the text added no second script, and renaming dropped the old
  // name.
  EXPECT_EQ(TakeStrings(CSharp_TeleprompterScriptLibrary_GetScriptNames(scripts)),
            Strings{"welcome"});
  // Both values are set and read back, since a setter that ignored its argument would pass one of
  // the two checks.
  CSharp_TeleprompterScriptLibrary_SetIsDirty(scripts, 0);
  EXPECT_EQ(CSharp_TeleprompterScriptLibrary_GetIsDirty(scripts), 0u);
  CSharp_TeleprompterScriptLibrary_SetIsDirty(scripts, 1);
  EXPECT_EQ(CSharp_TeleprompterScriptLibrary_GetIsDirty(scripts), 1u);
  CSharp_delete_TeleprompterScriptLibrary(scripts);
  // This holds even though a null path was refused above, because ExpectRaisedNull leaves no
  // record behind once it has matched.
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostLibrariesTest, RenderSettingsCheckTheNameThenTheProject) {
  void* settings = CSharp_new_ShaderSettingLibrary();
  EXPECT_EQ(TakeStrings(CSharp_ShaderSettingLibrary_GetShaderSettingNames(settings)), Strings{});
  // Name and project are both null and the name is reported. With a real name in the next call,
  // the project is.
  EXPECT_EQ(CSharp_ShaderSettingLibrary_AddShaderSetting(settings, nullptr, nullptr), 0u);
  ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_ShaderSettingLibrary_AddShaderSetting(settings, "warm", nullptr), 0u);
  ExpectRaisedNull("ProjectIO::Project & type is null");
  // Loading returns nothing, so the exception is the only sign of the refusal. It comes before any
  // question of whether a setting called "warm" exists.
  CSharp_ShaderSettingLibrary_LoadShaderSetting(settings, "warm", nullptr);
  ExpectRaisedNull("ProjectIO::Project & type is null");
  // The refused add must not leave an entry named "warm" without a project behind it.
  EXPECT_EQ(TakeStrings(CSharp_ShaderSettingLibrary_GetShaderSettingNames(settings)), Strings{});
  CSharp_delete_ShaderSettingLibrary(settings);
}

}  // namespace
