// The one-time import of the older notebook database: a fixture written with python3's
// sqlite3 and PIL, the cards it leaves in the card database (read with python3-plyvel), the
// render settings JSON (also under a German locale), and when the old files go or stay.
#include "datalibraries/notebookdatabaseimporter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <regex>
#include <string>

#include "presentations/cardmanager.h"
#include "qfframework/stringconversions.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// The three tables with the columns at the positions the old program used, two cards with
// pictures (one of them without an attachment), one whose picture is missing and one whose
// picture name leaves the media folder.
const char kFixture[] = R"PY(
import os, sqlite3, sys
from PIL import Image
folder = sys.argv[1]
os.makedirs(folder + '/media', exist_ok=True)
Image.new('RGB', (40, 20), (200, 10, 10)).save(folder + '/media/one.png')
Image.new('RGB', (8, 8), (0, 0, 255)).save(folder + '/media/two.png')
db = sqlite3.connect(folder + '/localdb.sqlite')
db.execute('CREATE TABLE PavletNotebookBackend_volumeattachment (id INTEGER, name TEXT, renderer TEXT, pose TEXT, options TEXT, frame INTEGER)')
db.execute('CREATE TABLE PavletNotebookBackend_slidertable (id INTEGER, name TEXT, value REAL, attachment INTEGER)')
db.execute('CREATE TABLE PavletNotebookBackend_card (' + ', '.join('c%d' % i for i in range(17)) + ')')
db.execute("INSERT INTO PavletNotebookBackend_volumeattachment VALUES (5, 'Brain', 's', '{\"position\": {\"X\": 1, \"Y\": 2, \"Z\": 3}}', ',a,b', 4)")
for row in [(1, 'intensityR', 0.5, 5), (2, 'intensityG', 0.25, 5), (3, 'intensityB', 1.0, 5), (4, 'opacity', 0.75, 5)]:
    db.execute('INSERT INTO PavletNotebookBackend_slidertable VALUES (?, ?, ?, ?)', row)
def card(title, picture, card_id, attachment):
    row = [None] * 17
    row[1], row[2], row[3] = title, picture, 'about ' + title
    row[7] = '{"position": {"X": 7, "Y": 8, "Z": 9}, "rotation": {"X": 0, "Y": 0, "Z": 0, "W": 1}}'
    row[10], row[12] = card_id, attachment
    db.execute('INSERT INTO PavletNotebookBackend_card VALUES (' + ','.join('?' * 17) + ')', row)
card('first', 'one.png', 'id1', 5)
card('lonely', 'two.png', 'id2', 99)
card('gone', 'missing.png', 'id3', 5)
card('outside', '../one.png', 'id4', 5)
db.commit()
)PY";

class NotebookImportTest : public OvTest::TempHomeTest {
 protected:
  // The old database, its media folder and the new card database "cards" all lie in this folder,
  // which is not the data root under .local/state that the other libraries use.
  fs::path Local() const { return Home() / ".local" / "share" / "Orvanta"; }
  void WriteFixture() {
    fs::create_directories(Local());
    std::string output;
    // A failing script ends this helper but not the test that called it; the script's output is
    // attached so that a missing Python module can be recognised.
    ASSERT_EQ(OvTest::RunPythonIn(Local().string(), kFixture, &output), 0) << output;
  }
};

}  // namespace

TEST(NotebookSettings, TheRenderersJsonIsCompactAndLocaleFree) {
  const std::vector<NotebookDatabaseImporter::Slider> sliders = {
      {"intensityR", 0.5f}, {"intensityG", 0.25f}, {"intensityB", 1.0f}, {"opacity", 0.75f}};
  // The three intensity sliders are merged into one text with six decimals each, while opacity
  // stays a JSON number. The chosen values are exact in binary, so 0.75 is not printed with
  // rounding digits.
  const std::string want =
      R"({"ActiveRenderer":"Surface","Renders":{"Surface":{"EnabledOptions":[],"Sliders":)"
      R"({"u_intensity_rgb":"0.500000 0.250000 1.000000","u_opacity":0.75}}}})";
  EXPECT_EQ(NotebookDatabaseImporter::ShaderSettings("Surface", "", sliders), want);
  // The pointer returned by setlocale may be invalid after the next call, so the name is copied
  // before the locale changes.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // setlocale returns null when the German locale is not installed, and the check is then skipped.
  // Under that locale a printf-style conversion writes "0,500000", which would break the intensity
  // text.
  if (std::setlocale(LC_ALL, "de_DE.utf8")) {
    EXPECT_EQ(NotebookDatabaseImporter::ShaderSettings("Surface", "", sliders), want);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, saved.c_str());
  }

  struct Case {
    const char* options;
    const char* enabled;
  };
  // Whatever stands before the first comma is dropped, and empty pieces are skipped. So "a,b"
  // yields just b, while ",a,b" and ",a,,b" both yield a and b.
  const Case cases[] = {
      {",a,b", R"(["a","b"])"}, {"a,b", R"(["b"])"}, {"", "[]"}, {",a,,b", R"(["a","b"])"}};
  for (const Case& c : cases) {
    const std::string json = NotebookDatabaseImporter::ShaderSettings("Cinematic", c.options, {});
    EXPECT_NE(json.find(std::string("\"EnabledOptions\":") + c.enabled), std::string::npos)
        << c.options << ": " << json;
    // Without sliders the intensity entry is still written, with an empty text, whereas opacity is
    // left out.
    EXPECT_NE(json.find(R"("Sliders":{"u_intensity_rgb":""})"), std::string::npos) << json;
  }
  EXPECT_EQ(NotebookDatabaseImporter::RendererName("m"), "MultipurposeShader");
  EXPECT_EQ(NotebookDatabaseImporter::RendererName("s"), "Surface");
  EXPECT_EQ(NotebookDatabaseImporter::RendererName("c"), "Cinematic");
  // A letter that is not known falls back to the same renderer as "m".
  EXPECT_EQ(NotebookDatabaseImporter::RendererName("x"), "MultipurposeShader");
}

TEST_F(NotebookImportTest, CardsLandUnderTheirProjectAndTheOldFilesGo) {
  WriteFixture();
  { NotebookDatabaseImporter{}; }
  // The constructor has done the whole import by now. Two of the four cards cannot be taken over,
  // and that alone must not keep the old files.
  EXPECT_FALSE(fs::exists(Local() / "localdb.sqlite"));
  EXPECT_FALSE(fs::exists(Local() / "media"));

  // The dump comes before CardManager is created because LevelDB locks a database to one process
  // at a time, and the dump is read by Python.
  const std::map<std::string, std::string> records = OvTest::DumpLevelDB(Local() / "cards");
  std::vector<std::string> keys;
  for (const auto& [key, value] : records) keys.push_back(key);
  // A key is the project name, "::" and the card's id. Card id2 refers to attachment 99, which
  // does not exist, so its project part is empty. The cards with the missing picture and with
  // "../one.png" leave no record.
  EXPECT_EQ(keys, (std::vector<std::string>{"::id2", "Brain::id1"}));

  CardManager cards;
  const CardRecord first = cards.GetCard("Brain", "id1");
  EXPECT_EQ(first.m_title, "first");
  EXPECT_EQ(first.m_description, "about first");
  EXPECT_EQ(first.m_imageFilename, "one.png");
  // The frame comes from the attachment row, not from the card.
  EXPECT_EQ(first.m_currentFrame, 4);
  EXPECT_TRUE(first.m_hasPose);
  // Two poses meet in one record: the user position is the card's own (7, 8, 9), the scene
  // position that of its attachment (1, 2, 3).
  EXPECT_EQ(first.m_user_position, glm::vec3(7.0f, 8.0f, 9.0f));
  EXPECT_EQ(first.m_scene_position, glm::vec3(1.0f, 2.0f, 3.0f));
  EXPECT_NE(first.m_shaderSettings.find(R"("EnabledOptions":["a","b"])"), std::string::npos);
  // The first byte of a PNG file is not a letter, so the readable part of its signature starts at
  // offset 1.
  EXPECT_EQ(Base64Decode(first.m_imageDataFull).substr(1, 3), "PNG");
  const std::string thumbnail = Base64Decode(first.m_imageDataThumbnail);
  // A PNG stores its width in bytes 16 to 19 and its height in bytes 20 to 23, high byte first.
  // Bytes 19 and 23 are thus the low bytes, and at least 24 bytes must exist before they are read.
  ASSERT_GE(thumbnail.size(), 24u);
  EXPECT_EQ(uint8_t(thumbnail[19]), 10u) << "width 40 / 4";
  EXPECT_EQ(uint8_t(thumbnail[23]), 5u) << "height 20 / 4";
  // Without an attachment: empty texts (the renderer's name too) and zero numbers.
  const CardRecord lonely = cards.GetCard("", "id2");
  EXPECT_EQ(lonely.m_title, "lonely");
  EXPECT_EQ(lonely.m_currentFrame, 0);
  // The fallback for unknown letters does not apply here: with no attachment there is no letter to
  // translate, and the name stays empty.
  EXPECT_NE(lonely.m_shaderSettings.find(R"("ActiveRenderer":"")"),
            std::string::npos);
}

TEST_F(NotebookImportTest, WithoutACardDatabaseTheOldFilesStay) {
  WriteFixture();
  // A plain file in the place of the database folder makes opening the card database fail, while
  // the old database remains readable.
  OvTest::WriteFile(Local() / "cards", "not a folder");
  OvTest::LogCapture log;
  { NotebookDatabaseImporter{}; }
  // The old files are the sole copy of the cards as long as nothing has been stored, so they must
  // survive for another try.
  EXPECT_TRUE(fs::exists(Local() / "localdb.sqlite"));
  EXPECT_TRUE(fs::exists(Local() / "media" / "one.png"));
  EXPECT_TRUE(log.Contains("W: Notebook import incomplete; localdb.sqlite kept for the next start"))
      << log.Text();
}

TEST_F(NotebookImportTest, AMissingTableKeepsTheDatabase) {
  fs::create_directories(Local());
  std::string output;
  // This database opens without error but has none of the expected tables, so the failure comes at
  // the queries and not at opening.
  ASSERT_EQ(OvTest::RunPythonIn(Local().string(),
                                "import sqlite3, sys\n"
                                "sqlite3.connect(sys.argv[1] + '/localdb.sqlite')"
                                ".execute('CREATE TABLE other (x)')\n",
                                &output),
            0)
      << output;
  OvTest::LogCapture log;
  { NotebookDatabaseImporter{}; }
  EXPECT_TRUE(fs::exists(Local() / "localdb.sqlite"));
  EXPECT_TRUE(log.Contains("Notebook import incomplete")) << log.Text();
}

TEST_F(NotebookImportTest, NoDatabaseCreatesNothing) {
  { NotebookDatabaseImporter{}; }
  // Without an old database not even the folder may appear, so a new user's home gets no empty
  // card database from the import.
  EXPECT_FALSE(fs::exists(Local()));
}
