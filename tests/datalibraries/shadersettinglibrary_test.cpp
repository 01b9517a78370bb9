// The shader setting library: render settings taken from one experiment of a project's
// database and written under another's, records of both versions, and its records file.
#include "datalibraries/shadersettinglibrary.h"

#include "libraryfixture.h"
#include "projectfileio/projectio.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;

const char kShaderRecords[] = "shaderSettings/ShaderSettingRecords.bin";

// Four bytes, lowest first, as the records file stores its numbers: 7 gives 07 00 00 00 and -1
// gives FF FF FF FF. Going through an unsigned value keeps the shifts well defined for negative
// input.
std::string Int(int32_t v) {
  const uint32_t n = uint32_t(v);
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
}
// The length comes first and no terminator follows, so "2" becomes 01 00 00 00 32 and an empty
// text is just four zero bytes.
std::string RecordText(const std::string& s) {
  return Int(int32_t(s.size())) + s;
}

// Each test gets a new project with the experiments A and B and a loaded library. The tests write
// keys straight into the project's database, select an experiment, let the library save or load a
// setting, and then compare the raw keys or the records file.
class ShaderSettingLibraryTest : public OvTest::LibraryTest {
 protected:
  // The base set-up comes first because the project is created in the home folder it provides.
  void SetUp() override {
    LibraryTest::SetUp();
    m_project = ProjectIO::CreateProject(Home().string(), "P");
    ASSERT_TRUE(m_project.GetDBAccessor().IsOpen());
    for (const char* experiment : {"A", "B"}) m_project.AddExperiment(experiment);
    m_lib.ReloadLibrary();
  }
  void TearDown() override { m_project.Close(); }
  std::string Raw(const std::string& key) {
    // This marker stays in place when the key is not found, which tells a missing key from one
    // with an empty value.
    std::string value = "<absent>";
    m_project.GetDBAccessor().Get(key, value);
    return value;
  }
  ProjectIO::DBAccessor Db() { return m_project.GetDBAccessor(); }

  ProjectIO::Project m_project;
  ShaderSettingLibrary m_lib;
};

TEST_F(ShaderSettingLibraryTest, SavedFromOneExperimentLoadedIntoAnother) {
  ProjectIO::DBAccessor db = Db();
  m_project.SetExperiment("A");
  db.PutSerialised("A::activeRenderer", "volume");
  ASSERT_TRUE(db.Put("A::palette", Int(7) + "tail"));  // only the first four bytes count
  db.PutSerialised("A::renders::0::opacity", "0.5");
  db.PutSerialised("A::renders::1::gamma", "2");
  ASSERT_TRUE(db.Put("A::renders::2::empty", ""));  // not captured
  db.PutSerialised("A::colorSwitch::", std::vector<int32_t>{3, -1});
  // A key that A does not have: loading must add to B's render keys and not replace them all.
  db.PutSerialised("B::renders::9::own", "kept");
  ASSERT_TRUE(m_lib.AddShaderSetting("look", m_project));

  m_project.SetExperiment("B");
  m_lib.LoadShaderSetting("look", m_project);
  EXPECT_EQ(db.GetSerialised("B::activeRenderer", "-"), "volume");
  EXPECT_EQ(OvTest::Hex(Raw("B::palette")), "07 00 00 00");
  std::vector<std::pair<std::string, std::string>> renders;
  db.ListEntries("B::renders::", renders);
  EXPECT_EQ(renders,
            (std::vector<std::pair<std::string, std::string>>{{"B::renders::0::opacity", "0.5"},
                                                              {"B::renders::1::gamma", "2"},
                                                              {"B::renders::9::own", "kept"}}));
  EXPECT_EQ(db.GetSerialised("B::colorSwitch::", std::vector<int32_t>{}),
            (std::vector<int32_t>{3, -1}));

  // The records file holds the record as taken, keys with their own experiment.
  EXPECT_EQ(Read(kShaderRecords), Int(1) + Int(2) + RecordText("look") + RecordText("volume") +
                                      Int(7) + Int(2) + RecordText("A::renders::0::opacity") +
                                      RecordText("0.5") + RecordText("A::renders::1::gamma") +
                                      RecordText("2") + Int(2) + Int(3) + Int(-1));
  // A second library reads the file just written, so the name can only come from disk.
  ShaderSettingLibrary again;
  again.ReloadLibrary();
  EXPECT_EQ(again.GetShaderSettingNames(), std::vector<std::string>{"look"});
}

TEST_F(ShaderSettingLibraryTest, AProjectWithoutRenderKeys) {
  m_project.SetExperiment("A");
  ASSERT_TRUE(Db().Put("A::palette", "\x01\x02"));  // too short: reads as 0
  ASSERT_TRUE(m_lib.AddShaderSetting("bare", m_project));
  // In order: one record, version 2, name, renderer, palette, number of render keys, number of
  // colour switches.
  EXPECT_EQ(Read(kShaderRecords),
            Int(1) + Int(2) + RecordText("bare") + RecordText("") + Int(0) + Int(0) + Int(0));
  m_project.SetExperiment("B");
  m_lib.LoadShaderSetting("bare", m_project);
  // Missing settings are written as empty ones and not left out. The same four zero bytes stand
  // for an empty text here, for the number 0 in the palette and for an empty list in the colour
  // switches.
  EXPECT_EQ(Raw("B::activeRenderer"), Int(0));
  EXPECT_EQ(Raw("B::palette"), Int(0));
  EXPECT_EQ(Raw("B::colorSwitch::"), Int(0));
}

// Records of version 1 carry no colour-switch list: they are saved back as they were, and
// loading one leaves the project's list alone. A render key without "renders" is skipped.
TEST_F(ShaderSettingLibraryTest, VersionOneRecordsAndOddKeys) {
  // Ends after its render keys, with no count for colour switches. As v1 comes first in the file,
  // a reader that expected a count would take the first bytes of v2 for it.
  const std::string v1 = Int(1) + RecordText("old") + RecordText("mip") + Int(3) + Int(2) +
                         RecordText("X::renders::a") + RecordText("1") + RecordText("X::odd") +
                         RecordText("2");
  const std::string v2 =
      Int(2) + RecordText("new") + RecordText("") + Int(0) + Int(0) + Int(1) + Int(5);
  Write(kShaderRecords, Int(2) + v1 + v2);
  m_lib.ReloadLibrary();
  EXPECT_EQ(m_lib.GetShaderSettingNames(), (std::vector<std::string>{"old", "new"}));
  // Moves the record one place towards the end. The whole file is written again, and the old
  // record must keep its version and its shorter form.
  m_lib.IncreasePosition("old");
  EXPECT_EQ(Read(kShaderRecords), Int(2) + v2 + v1);
  EXPECT_EQ(m_lib.GetShaderSettingNames(), (std::vector<std::string>{"new", "old"}));

  m_project.SetExperiment("B");
  // Put there beforehand so that an overwritten list would show.
  Db().PutSerialised("B::colorSwitch::", std::vector<int32_t>{9});
  OvTest::LogCapture log;
  m_lib.LoadShaderSetting("old", m_project);
  EXPECT_TRUE(log.Contains("render key X::odd skipped")) << log.Text();
  EXPECT_EQ(Db().GetSerialised("B::renders::a", "-"), "1");
  EXPECT_EQ(Raw("B::odd"), "<absent>");
  EXPECT_EQ(Db().GetSerialised("B::activeRenderer", "-"), "mip");
  EXPECT_EQ(Db().GetSerialised("B::colorSwitch::", std::vector<int32_t>{}),
            std::vector<int32_t>{9});
}

TEST_F(ShaderSettingLibraryTest, NamesOrderAndRemoval) {
  m_project.SetExperiment("A");
  // Names need not be unique; the second "s" becomes a record of its own.
  for (const char* name : {"s", "t", "s"}) ASSERT_TRUE(m_lib.AddShaderSetting(name, m_project));
  EXPECT_TRUE(m_lib.HasShaderSetting("t"));
  EXPECT_FALSE(m_lib.HasShaderSetting("T"));
  m_lib.DecreasePosition("t");
  EXPECT_EQ(m_lib.GetShaderSettingNames(), (std::vector<std::string>{"t", "s", "s"}));
  // Comparing the time also catches a rewrite with the same bytes, which comparing the contents
  // would miss.
  const auto written = fs::last_write_time(Root() / kShaderRecords);
  m_lib.DecreasePosition("t");
  m_lib.IncreasePosition("absent");
  m_lib.RemoveShaderSetting("absent");
  m_lib.LoadShaderSetting("absent", m_project);
  EXPECT_EQ(fs::last_write_time(Root() / kShaderRecords), written);
  // Each call takes away one record, so the two named "s" need two calls. The file stays, with a
  // count of zero.
  for (const char* name : {"s", "t", "s"}) m_lib.RemoveShaderSetting(name);
  EXPECT_TRUE(m_lib.GetShaderSettingNames().empty());
  EXPECT_EQ(OvTest::Hex(Read(kShaderRecords)), "00 00 00 00");
}

}  // namespace
