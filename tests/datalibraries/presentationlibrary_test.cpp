// The presentation library over a private data root: its index, creating, importing
// (single files and archives), removing, thumbnails, file formats, and enciphering.
#include "datalibraries/presentationlibrary.h"

#include <json/json.h>

#include "datalibraries/volumelibrary.h"
#include "libraryfixture.h"
#include "narration/narrationfile.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

namespace fs = std::filesystem;

// Prelude that Python() puts in front of each script. It makes the support folder the first place
// to look for modules, so that ovpfile can be imported, and binds folder to the first argument,
// which is the test's home folder. Scripts may use sys, struct, zipfile and json at once, but must
// import anything else, such as os, themselves.
const std::string kPython = std::string("import sys, struct, zipfile, json\nsys.path.insert(0, '") +
                            OV_TEST_SOURCE_DIR +
                            "/support')\nimport ovpfile\nfolder = sys.argv[1]\n";

// Fixture whose helpers look at the library from outside: Python() prepares input files or checks
// results with a separate implementation of the format, Index() reads the saved index from disk,
// and Create() and Model() make and compare presentations.
class PresentationLibraryTest : public OvTest::LibraryTest {
 protected:
  // A fatal assertion leaves only this helper, so after a failing script the test is marked as
  // failed but goes on with its next line. The script's output becomes the failure message.
  void Python(const std::string& script) {
    std::string output;
    ASSERT_EQ(OvTest::RunPythonIn(Home().string(), kPython + script, &output), 0) << output;
  }
  // Parses the index anew from disk on each call, so a test sees what was saved and not what a
  // library object holds in memory. If parsing fails, the test is marked as failed and still gets
  // a value back.
  Json::Value Index() {
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::istringstream in(Read("presentationLibrary.json"));
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
    return value;
  }
  // A presentation with a preview and one narration, created through the library.
  fs::path Create(PresentationLibrary& library, const std::string& title) {
    PresentationFile::Narration narration;
    narration.narrationName = "n";
    narration.narrationDurationSeconds = 5;
    // Nine is the length of "recording" without its terminator, so reading the narration back
    // gives exactly that word.
    narration.narrationRecording.Write("recording", 9);
    // The result is a path relative to the data root, such as "presentation/Demo.ovp", or an empty
    // path when the library refuses the title.
    return fs::path(library
                        .CreatePresentationFile(title, "author", "description", 12,
                                                {{"p", "hash", "url"}}, {},
                                                {PresentationFile::NarrationItem}, {narration}, {})
                        .string());
  }
  // Turns a model into bytes so that two models can be compared whole. The encrypted flag is
  // cleared on a copy first, because a model read from an enciphered file keeps that flag and
  // would otherwise differ from the plain one.
  static std::string Model(const PresentationFile& model) {
    PresentationFile plain = model;
    plain.header.SetEncrypted(false);
    auto* memory = new QF::MemoryFileAppenable();
    QF::FileHandle handle(memory, {});
    QFSerialisation::Write(handle, plain);
    // The bytes are copied into the string while the handle on the memory file is still in scope.
    return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
  }
};

TEST_F(PresentationLibraryTest, IndexIsBuiltFromTheFolderAndRead) {
  {
    PresentationLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetEntries().empty());
    const Json::Value index = Index();
    // jsoncpp gives null for a missing member as well, so this accepts an index without the list,
    // but not one with an empty array.
    EXPECT_TRUE(index["Presentations"].isNull());
    EXPECT_EQ(index["Version"].asString(), "1.0");
    // The mask drops the set-id and sticky bits. What remains must be read and write for the owner
    // and nothing for group or others.
    EXPECT_EQ(fs::status(Root() / "presentationLibrary.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Without the index the next reload has to scan the folder. An index that is present decides the
  // list alone: the one written further down names a single usable entry, and a single entry is
  // loaded although two files are there.
  fs::remove(Root() / "presentationLibrary.json");
  Python(
      "import os\nos.makedirs(folder + '/.local/state/Orvanta/presentation', exist_ok=True)\n"
      "open(folder + '/.local/state/Orvanta/presentation/a.ovp', 'wb').write("
      "ovpfile.presentation(preview=ovpfile.raster(6, 2, 2, fill=200)))\n"
      "open(folder + '/.local/state/Orvanta/presentation/notes.txt', 'w').write('x')\n");
  PresentationLibrary library;
  library.ReloadLibrary();
  // Keyed by name because the order of a folder scan is not fixed. The text file is listed too,
  // but with an empty thumbnail.
  std::map<std::string, std::string> thumbnails;
  for (const auto& entry : library.GetEntries()) thumbnails[entry.fileName] = entry.thumbnailString;
  ASSERT_EQ(thumbnails.size(), 2u);
  EXPECT_FALSE(thumbnails["a.ovp"].empty());
  EXPECT_TRUE(thumbnails["notes.txt"].empty());
  const Raster cached = library.GetThumbnailImage("presentation/a.ovp");
  EXPECT_EQ(cached.GetSize(), glm::ivec3(2, 2, 1));
  EXPECT_EQ(cached.GetScanLinePtr(0, 0)[0], 200);

  // Damaged elements and a missing thumbnail.
  Write("presentationLibrary.json",
        R"({"Presentations": [{"FileName": "a.ovp"}, 3, {"Thumbnail": "x"}], "Version": "1.0"})");
  // The number in the message counts from zero: entry 1 is the bare 3. The object without a file
  // name is dropped as well, which leaves one entry out of three.
  OvTest::LogCapture log;
  library.ReloadLibrary();
  ASSERT_EQ(library.GetEntries().size(), 1u);
  EXPECT_EQ(library.GetEntries()[0].thumbnailString, "");
  EXPECT_TRUE(log.Contains("W: presentation library entry 1 skipped: not an object"));
  // A broken index empties the list; the entry from the previous load does not survive.
  Write("presentationLibrary.json", "{");
  library.ReloadLibrary();
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_TRUE(log.Contains("W: Failed to parse presentation library"));
}

TEST_F(PresentationLibraryTest, CreatingKeepsOneEntryPerFileAndRefusesNamesThatArePaths) {
  PresentationLibrary library;
  library.ReloadLibrary();
  EXPECT_EQ(Create(library, "Demo"), fs::path("presentation/Demo.ovp"));
  EXPECT_EQ(Create(library, "Demo"), fs::path("presentation/Demo.ovp"));
  EXPECT_EQ(library.GetEntries().size(), 1u);
  OvTest::LogCapture log;
  // The slash would make the title a path into a subfolder. The call returns an empty path and no
  // folder "a" appears.
  EXPECT_TRUE(Create(library, "a/b").empty());
  EXPECT_TRUE(log.Contains("Invalid name: a/b.ovp"));
  EXPECT_FALSE(fs::exists(Root() / "presentation" / "a"));

  // Models are looked up by bare file name, while RemoveFile and the thumbnail methods take the
  // path with its "presentation/" prefix.
  const PresentationFile model = library.GetPresentationFile("Demo.ovp");
  EXPECT_EQ(model.header.GetVersion(), 3);
  EXPECT_EQ(model.header.minBuildNumber, 12u);
  // Twenty characters with a final Z fit the form YYYY-MM-DDTHH:MM:SSZ.
  EXPECT_EQ(model.header.creationDateString.size(), 20u);
  EXPECT_EQ(model.header.creationDateString.back(), 'Z');
  ASSERT_EQ(model.narrations.size(), 1u);
  EXPECT_EQ(model.narrations[0].narrationRecording.ReadToString(), "recording");
  EXPECT_EQ(model.presentationOrder.size(), 1u);

  // A name not listed: a default model and no message.
  log.Clear();
  EXPECT_TRUE(library.GetPresentationFile("Other.ovp").projects.empty());
  EXPECT_EQ(log.Text(), "");

  library.RemoveFile("presentation/Demo.ovp");
  EXPECT_TRUE(library.GetEntries().empty());
  EXPECT_FALSE(fs::exists(Root() / "presentation" / "Demo.ovp"));
}

TEST_F(PresentationLibraryTest, ImportsFilesAndArchives) {
  PresentationLibrary library;
  library.ReloadLibrary();
  Python(
      "open(folder + '/x.ovp', 'wb').write(ovpfile.presentation())\n"
      "open(folder + '/x.OVP', 'wb').write(ovpfile.presentation())\n");
  // The extension is compared with case here, unlike in GetFileFormat, where "a.PNG" counts as
  // PNG.
  EXPECT_EQ(library.ImportPresentation((Home() / "x.OVP").string()),
            "File type is not a presentation");
  EXPECT_EQ(library.ImportPresentation((Home() / "x.ovp").string()),
            "Presentation was successfully added.");
  EXPECT_EQ(library.ImportPresentation((Home() / "x.ovp").string()),
            "Presentation already exists.");
  EXPECT_EQ(Read("presentation/x.ovp"), OvTest::ReadFile(Home() / "x.ovp"));

  // An archive of a project and an entry that tries to leave its folder.
  const fs::path project = Sample(Home() / "src", "proj");
  // The archive is unpacked into a folder named after it, Home()/bundle, so the "../evil.ovp"
  // entry would land directly in Home() if its name were followed. The import still succeeds for
  // the other entry.
  Python(
      "z = zipfile.ZipFile(folder + '/bundle.zip', 'w')\n"
      "z.write(folder + '/src/proj.ovg', 'proj.ovg')\n"
      "z.writestr('../evil.ovp', ovpfile.presentation())\n"
      "z.close()\n");
  EXPECT_EQ(library.ImportPresentation((Home() / "bundle.zip").string()),
            "Presentation successfully added.");
  EXPECT_FALSE(fs::exists(Home() / "evil.ovp"));
  EXPECT_TRUE(fs::exists(Home() / "bundle" / "proj.ovg"));
  // A separate volume library, loaded afterwards, finds the project, so the import has registered
  // it on disk and not just in memory.
  VolumeLibrary volumes;
  volumes.ReloadLibrary();
  EXPECT_TRUE(volumes.HasEntry("proj"));
  // No notes.zip is created in this test; an archive that is not there gets the same answer as a
  // wrong file type.
  EXPECT_EQ(library.ImportPresentation((Home() / "notes.zip").string()),
            "File type is not a presentation");
}

TEST_F(PresentationLibraryTest, FileFormatsByExtension) {
  // Case does not matter for the PNG names, but the spelling does: ".jpg" is JPEG while ".jpeg" is
  // Unknown, as is a name without an extension.
  const std::pair<const char*, PresentationFile::SupplementaryFileFormat> cases[] = {
      {"a.png", PresentationFile::PNG},      {"a.PNG", PresentationFile::PNG},
      {"a.Png", PresentationFile::PNG},      {"a.jpg", PresentationFile::JPEG},
      {"a.jpeg", PresentationFile::Unknown}, {"a.pdf", PresentationFile::PDF},
      {"a.ovc", PresentationFile::OVC},      {"a", PresentationFile::Unknown},
  };
  for (const auto& [name, format] : cases)
    EXPECT_EQ(PresentationLibrary::GetFileFormat(name), format) << name;
}

TEST_F(PresentationLibraryTest, ThumbnailsGoIntoTheFileAndTheCacheStays) {
  PresentationLibrary library;
  library.ReloadLibrary();
  Create(library, "T");
  EXPECT_FALSE(library.GetThumbnailImage("presentation/T.ovp").Valid());
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(4, 3, 1));
  // Only this one byte is given a value, so it is the only pixel value compared after reading
  // back.
  picture.GetScanLinePtr(0, 0)[0] = 9;
  library.SetThumbnailImage("presentation/T.ovp", picture);
  const Raster stored = library.GetThumbnailImage("presentation/T.ovp");
  EXPECT_EQ(stored.GetSize(), glm::ivec3(4, 3, 1));
  EXPECT_EQ(stored.GetScanLinePtr(0, 0)[0], 9);
  // Storing the thumbnail must leave the rest of the presentation intact, here its recording.
  EXPECT_EQ(library.GetPresentationFile("T.ovp").narrations.at(0).narrationRecording.ReadToString(),
            "recording");
}

TEST_F(PresentationLibraryTest, EncipheringChangesOnlyTheVersionWordAndTheBody) {
  PresentationLibrary library;
  library.ReloadLibrary();
  Create(library, "E");
  const PresentationFile before = library.GetPresentationFile("E.ovp");
  const std::string plain = Read("presentation/E.ovp");
  OvTest::LogCapture log;
  EXPECT_FALSE(library.EncryptPresentationFile("E.ovp"));
  EXPECT_TRUE(log.Contains("E: Cannot encrypt presentation; no encryption key available."));
  // An unknown name is reported as such even while no key is set.
  EXPECT_FALSE(library.EncryptPresentationFile("None.ovp"));
  EXPECT_TRUE(log.Contains("E: Could not find OVP with name None.ovp in library."));

  library.SetEncryptionKey("host key");
  EXPECT_TRUE(library.EncryptPresentationFile("E.ovp"));
  EXPECT_TRUE(log.Contains("I: Encrypted the presentation E.ovp."));
  const std::string enciphered = Read("presentation/E.ovp");
  ASSERT_EQ(enciphered.size(), plain.size());
  const size_t header = PresentationHeaderSize(before.header);
  // Byte 1 gains its top bit, which marks the file as enciphered, and the other header bytes stay
  // as they were. For example, 0x00 there becomes 0x80.
  for (size_t i = 0; i < header; ++i)
    EXPECT_EQ(enciphered[i], i == 1 ? char(plain[i] | 0x80) : plain[i]) << i;
  EXPECT_NE(enciphered.substr(header), plain.substr(header));
  // The independent scrambler gives the same bytes.
  OvTest::WriteFile(Home() / "plain.ovp", plain);
  Python(
      "assert ovpfile.encipher(open(folder + '/plain.ovp', 'rb').read(), b'host key') == "
      "open(folder + '/.local/state/Orvanta/presentation/E.ovp', 'rb').read()\n");
  log.Clear();
  // The mark in the header stops a second pass over a body that is already enciphered, and the
  // file keeps its bytes.
  EXPECT_FALSE(library.EncryptPresentationFile("E.ovp"));
  EXPECT_TRUE(log.Contains("Presentation E.ovp is already encrypted."));
  EXPECT_EQ(Read("presentation/E.ovp"), enciphered);

  const PresentationFile after = library.GetPresentationFile("E.ovp");
  EXPECT_TRUE(after.header.IsEncrypted());
  EXPECT_EQ(Model(after), Model(before));
  EXPECT_TRUE(library.GetThumbnailImage("presentation/E.ovp").Valid() == false);

  library.SetEncryptionKey("");
  log.Clear();
  EXPECT_TRUE(library.GetPresentationFile("E.ovp").narrations.empty());
  EXPECT_TRUE(log.Contains("E: Cannot open encrypted presentation E.ovp without key."));
  library.SetThumbnailImage("presentation/E.ovp",
                            Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1, 1, 1)));
  EXPECT_TRUE(log.Contains("E: Cannot change thumbnail of encrypted project."));
  EXPECT_EQ(Read("presentation/E.ovp"), enciphered);

  // A header alone: only the version word changes.
  Python("open(folder + '/h.ovp', 'wb').write(ovpfile.presentation()[:45])\n");
  // The first 45 bytes are just the header, so there is no body to encipher, yet the call succeeds
  // and sets the mark. The file lies outside the library, which the call by path allows.
  library.SetEncryptionKey("k");
  const std::string headerOnly = OvTest::ReadFile(Home() / "h.ovp");
  EXPECT_TRUE(library.EncryptPresentationFileByPath((Home() / "h.ovp").string()));
  std::string expected = headerOnly;
  expected[1] = char(expected[1] | 0x80);
  EXPECT_EQ(OvTest::ReadFile(Home() / "h.ovp"), expected);
  // Fails because the call before has set the mark.
  EXPECT_FALSE(library.EncryptPresentationFileByPath((Home() / "h.ovp").string()));
  EXPECT_FALSE(library.EncryptPresentationFileByPath((Home() / "missing.ovp").string()));
}

}  // namespace
