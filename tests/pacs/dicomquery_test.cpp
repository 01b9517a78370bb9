// The archive list in the settings, and study queries against dcmqrscp and Orthanc.
#include "pacs/dicomquery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "configsettings/configmanager.h"
#include "pacs/retrievedicom.h"
#include "support/dicomarchive.h"
#include "support/logcapture.h"
#include "support/readertest.h"

namespace {

namespace fs = std::filesystem;
using OvTest::FilesIn;
using OvTest::kStudyUids;

// Fixture for the settings and query tests. It builds on generated DICOM studies, reached through
// Path("s1") and the like, and a temporary home, then points the engine's DICOM settings at values
// the archives below are told to expect.
class DICOMQueryTest
    : public OvTest::PythonFixtureSuite<OvTest::DicomStudiesScript, OvTest::TempHomeTest> {
 protected:
  void SetUp() override {
    PythonFixtureSuite::SetUp();
    OvTest::AddShippedResources();
    ConfigManager::LoadConfig();
    // Set after LoadConfig so that a loaded value cannot replace them. "ENGINE" is also the title
    // the archives in these tests know their client by.
    ConfigManager::m_variables.SetStringVariable("aeTitle", "ENGINE");
    ConfigManager::m_variables.SetIntVariable("dicomRetrievePort", OvTest::FreePort());
    ConfigManager::m_variables.SetIntVariable("dicomTimeoutSeconds", 60);
  }
  // The callback may capture a local of the test body by reference, as the first test does with
  // its counter. Clearing it here keeps a later settings change from writing to a variable that is
  // gone.
  void TearDown() override { ConfigManager::SetVariableChangedCallback(nullptr); }

  // The port travels as text because that is how a server entry keeps it. The default title is the
  // one FindscuStudies also calls.
  static DicomServerInfo Server(int port, const char* title = "ARCHIVE") {
    return DicomServerInfo{"archive", title, "127.0.0.1", std::to_string(port)};
  }
  // Only the patient name is filled in; the five empty fields leave the name as the sole condition
  // of the query.
  static DicomEntry ByName(const char* name) { return DicomEntry{name, "", "", "", "", ""}; }

  // Lives as long as the fixture, so it also holds lines logged during set-up; a test that needs
  // only its latest step's lines calls Clear first.
  OvTest::LogCapture m_log;
};

TEST_F(DICOMQueryTest, TheArchiveListIsKeptInTheSettings) {
  int changes = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++changes; });
  DICOMQuery query;
  const std::vector<DicomServerInfo> servers = {{"Main", "PACS1", "pacs.example", "104"},
                                                {"Backup", "PACS2", "10.0.0.2", "11112"}};
  query.SaveServers(servers);
  // Two servers give one notification: the whole list is stored as a single variable.
  EXPECT_EQ(changes, 1);
  const std::vector<DicomServerInfo> loaded = query.LoadServers();
  ASSERT_EQ(loaded.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded[i].name, servers[i].name);
    EXPECT_EQ(loaded[i].aeTitle, servers[i].aeTitle);
    EXPECT_EQ(loaded[i].host, servers[i].host);
    EXPECT_EQ(loaded[i].port, servers[i].port);
  }
  // Pins the stored JSON text itself, down to the space before the colon.
  EXPECT_NE(ConfigManager::GetStringVariable("dicomServerJsonStr").find("\"aeTitle\" : \"PACS1\""),
            std::string::npos);

  // An empty list is stored as JSON null with a newline, not as "[]", and has to read back as no
  // servers.
  query.SaveServers({});
  EXPECT_EQ(ConfigManager::GetStringVariable("dicomServerJsonStr"), "null\n");
  EXPECT_TRUE(query.LoadServers().empty());

  // A stored text, the number of entries it should give, the port of the first entry, and whether
  // reading it logs a warning.
  struct Case {
    const char* stored;
    size_t count;
    const char* port;
    bool warned;
  };
  // A numeric port becomes text (104 gives "104"). A port that is an array or object costs only
  // the port: the entry stays, with a warning. Comments and absent fields are accepted quietly,
  // while broken text or a lone object in place of the array gives no entries and no warning.
  const Case cases[] = {
      {R"([{"name": "n", "aeTitle": "A", "host": "h", "port": 104}])", 1, "104", false},
      {R"([{"name": "n", "port": [104]}])", 1, "", true},
      {R"([{"name": "n", "port": {"p": 1}}])", 1, "", true},
      {R"(// a comment
          [{"port": "7"}])",
       1, "7", false},
      {"not json", 0, "", false},
      {R"({"port": "1"})", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Without this the warning of an earlier case would still be found for a later one that
    // expects none.
    m_log.Clear();
    ConfigManager::m_variables.SetStringVariable("dicomServerJsonStr", c.stored);
    const std::vector<DicomServerInfo> read = query.LoadServers();
    ASSERT_EQ(read.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(read[0].port, c.port);
    }
    EXPECT_EQ(m_log.Contains("W: "), c.warned) << m_log.Text();
  }
}

// The Study Instance UIDs findscu gets for patient names DOE^J*.
std::set<std::string> FindscuStudies(int port) {
  std::string out;
  // The quotes keep the shell from treating ^ and * specially. The study UID key has no value, so
  // it is asked for rather than matched on, and 2>&1 puts the log lines into the text parsed
  // below.
  OvTest::RunCommand(
      "findscu -v -S -aet ENGINE -aec ARCHIVE -k QueryRetrieveLevel=STUDY "
      "-k PatientName='DOE^J*' -k StudyInstanceUID 127.0.0.1 " +
          std::to_string(port) + " 2>&1",
      &out);
  std::set<std::string> uids;
  // Takes the bracketed value of each Study Instance UID line; an element printed without such a
  // value does not match. The set absorbs a UID that is printed more than once.
  const std::regex uid(R"(\(0020,000d\) UI \[([0-9.]+)\])");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), uid); it != std::sregex_iterator();
       ++it)
    uids.insert((*it)[1]);
  return uids;
}

TEST_F(DICOMQueryTest, QueriesFindTheMatchingStudies) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"+xi"}}) {
    // The second round starts the archive with +xi, which limits it to implicit VR little endian,
    // so the query is tried under both negotiations.
    SCOPED_TRACE(options.empty() ? "default" : options[0]);
    // The port given here is where the archive would send moved studies. A query moves nothing, so
    // 1 serves.
    OvTest::DcmqrscpArchive running("ENGINE", 1);
    // s3 is indexed too although its patient does not match DOE^J*; the two results expected below
    // show that the name filter was applied.
    ASSERT_TRUE(running.Index(FilesIn(Path("s1"))) && running.Index(FilesIn(Path("s2"))) &&
                running.Index(FilesIn(Path("s3"))));
    ASSERT_TRUE(running.Start(options));
    const std::vector<DicomEntry> found =
        DICOMQuery().Query(Server(running.Port()), ByName("DOE^J*"));
    // Counted before the UIDs go into a set, which would hide a study reported twice.
    ASSERT_EQ(found.size(), 2u) << m_log.Text();
    std::set<std::string> uids;
    for (const DicomEntry& e : found) {
      uids.insert(e.studyID);
      if (e.studyID == kStudyUids[0]) {
        EXPECT_EQ(e.name, "DOE^JOHN");
        EXPECT_EQ(e.id, "P1");
        EXPECT_EQ(e.studyDate, "20240102");
        EXPECT_EQ(e.studyDescription, "Head");
      }
    }
    EXPECT_EQ(uids, (std::set<std::string>{kStudyUids[0], kStudyUids[1]}));
    // The same question put by dcmtk's own client has to give the same studies.
    EXPECT_EQ(uids, FindscuStudies(running.Port()));
    EXPECT_TRUE(m_log.Contains("studies available")) << m_log.Text();
  }
}

TEST_F(DICOMQueryTest, FailuresAreLoggedAndGiveNothing) {
  // Nothing listens on this port, so the connection fails. Negotiation, echo and the study request
  // each leave an error line of their own.
  const int unused = OvTest::FreePort();
  EXPECT_TRUE(DICOMQuery().Query(Server(unused), ByName("DOE^J*")).empty());
  for (const char* line :
       {"E: Unable to negotiate association: ", "E: Could not process C-ECHO with the server: ",
        "E: Unable to retrieve all studies: "})
    EXPECT_TRUE(m_log.Contains(line)) << line << "\n" << m_log.Text();

  // Ports that are no number, or no TCP port once read, reach no archive at all.
  for (const char* port : {"eleven", "70000", "0", "-104"}) {
    SCOPED_TRACE(port);
    m_log.Clear();
    DicomServerInfo bad = Server(0);
    // Cut to 16 bits, 70000 would turn into 4464 and -104 into 65432, both usable ports. The text
    // therefore has to be refused by its full value.
    bad.port = port;
    EXPECT_TRUE(DICOMQuery().Query(bad, ByName("DOE^J*")).empty());
    EXPECT_TRUE(m_log.Contains("W: Could not query 127.0.0.1: ")) << m_log.Text();
    // No negotiation error means that the port was turned down before any connection was tried.
    EXPECT_FALSE(m_log.Contains("Unable to negotiate association")) << m_log.Text();

    // An old file is planted so that the checks below can tell whether Load emptied the folder
    // even though this retrieval cannot start.
    fs::create_directories(GetRetrievalFolder());
    OvTest::WriteFile(fs::path(GetRetrievalFolder()) / "CT.1.2.3", "old");
    DICOMQuery().Load(bad, "P1", kStudyUids[0]);
    EXPECT_TRUE(m_log.Contains(std::string("W: Could not load study ") + kStudyUids[0] +
                               " from 127.0.0.1."))
        << m_log.Text();
    EXPECT_FALSE(m_log.Contains("Requesting Association")) << m_log.Text();
    // Checked together with the listing: the folder must be emptied, not removed.
    EXPECT_TRUE(fs::is_directory(GetRetrievalFolder()));
    EXPECT_TRUE(FilesIn(GetRetrievalFolder()).empty());
  }
}

TEST_F(DICOMQueryTest, OrthancAnswersTheSameQuery) {
  // Storage and index lie in the temporary home, so this archive starts with no studies.
  const fs::path dir = Home() / "orthanc";
  fs::create_directories(dir);
  const int dicomPort = OvTest::FreePort();
  // ENGINE is listed among the modalities because Orthanc answers queries only from titles it
  // knows. The DICOM port is chosen beforehand, since the store and the query below need the same
  // number.
  OvTest::WriteFile(dir / "orthanc.json",
                    "{\n"
                    "  \"Name\": \"test\",\n"
                    "  \"StorageDirectory\": \"" +
                        (dir / "storage").string() +
                        "\",\n"
                        "  \"IndexDirectory\": \"" +
                        (dir / "index").string() +
                        "\",\n"
                        "  \"DicomAet\": \"ORTHANC\",\n"
                        "  \"DicomPort\": " +
                        std::to_string(dicomPort) +
                        ",\n"
                        "  \"HttpPort\": " +
                        std::to_string(OvTest::FreePort()) +
                        ",\n"
                        "  \"HttpServerEnabled\": false,\n"
                        "  \"RemoteAccessAllowed\": false,\n"
                        "  \"Plugins\": [],\n"
                        "  \"DicomModalities\": {\"engine\": [\"ENGINE\", \"127.0.0.1\", " +
                        std::to_string(OvTest::FreePort()) +
                        "]}\n"
                        "}\n");
  OvTest::PeerProcess orthanc({"/usr/sbin/Orthanc", (dir / "orthanc.json").string()},
                              (dir / "orthanc.log").string());
  // The process starts in the background; storing before its port answers would fail.
  ASSERT_TRUE(OvTest::WaitForPort(dicomPort, std::chrono::seconds(30))) << orthanc.Output();
  // Each quoted path brings its own leading space, so the list can follow the port number
  // directly.
  std::string files;
  for (const char* study : {"s1", "s2", "s3"})
    for (const std::string& f : FilesIn(Path(study))) files += " " + OvTest::ShellQuote(f);
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("storescu -aet ENGINE -aec ORTHANC 127.0.0.1 " +
                                   std::to_string(dicomPort) + files + " 2>&1",
                               &out),
            0)
      << out;

  const std::vector<DicomEntry> found =
      DICOMQuery().Query(Server(dicomPort, "ORTHANC"), ByName("DOE^J*"));
  std::set<std::string> uids;
  for (const DicomEntry& e : found) {
    uids.insert(e.studyID);
    if (e.studyID == kStudyUids[1]) {
      EXPECT_EQ(e.name, "DOE^JANE");
      EXPECT_EQ(e.modality, "MR");
    }
  }
  // s3 was stored as well and must be absent here. On a mismatch the logs of both sides are
  // printed.
  EXPECT_EQ(uids, (std::set<std::string>{kStudyUids[0], kStudyUids[1]}))
      << m_log.Text() << orthanc.Output();
}

}  // namespace
