// DICOM retrieval by C-MOVE against dcmqrscp (studies, keys, transfer syntaxes, statuses)
// and against a scripted archive of our own, whose sub-operations are real dcmtk programs
// and clients connecting to the retrieval while it waits (intruders, echo, other commands,
// a second retrieval).
#include "pacs/retrievedicom.h"

#include <gtest/gtest.h>

// clang-format off
#include <dcmtk/config/osconfig.h>
// clang-format on
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/scp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "pacs/dicomquery.h"
#include "support/dicomarchive.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"

namespace {

namespace fs = std::filesystem;
using OvTest::FilesIn;
using OvTest::kStudyUids;

// An archive of our own: it accepts one association, and on its C-MOVE runs the test's
// sub-operations, then answers with their final status.
class ScriptedArchive : public DcmSCP {
 public:
  // Sets up the listener and starts serving on a thread of its own. The port is already open when
  // the constructor returns, so a client may connect at once, even before the thread has reached
  // its accept loop.
  ScriptedArchive(std::function<Uint16()> subOperations)
      : m_subOperations(std::move(subOperations)), m_port(OvTest::FreePort()) {
    setAETitle("ARCHIVE");
    setPort(Uint16(m_port));
    // Waiting for a connection ends after 30 seconds. Together with stopAfterConnectionTimeout
    // this lets the thread finish when nobody connects; otherwise the join in the destructor would
    // wait forever.
    setConnectionBlockingMode(DUL_NOBLOCK);
    setConnectionTimeout(30);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    // Patient Root MOVE is the one service added here, in the two uncompressed little endian
    // syntaxes.
    addPresentationContext(UID_MOVEPatientRootQueryRetrieveInformationModel, syntaxes);
    // The thread starts last, once the settings it reads are in place. If the port cannot be
    // opened there is no thread, and the destructor has nothing to join.
    if (openListenPort().good()) m_thread = std::thread([this] { acceptAssociations(); });
  }
  // Waits for the association to end. Tests close the archive's scope before reading what their
  // sub-operations wrote, because this join is what makes those variables settled.
  ~ScriptedArchive() override {
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }

 protected:
  // Serves one C-MOVE: reads the request with its identifiers, runs the test's function to the
  // end, then sends a single final response. Commands other than C-MOVE go to the base class.
  OFCondition handleIncomingCommand(T_DIMSE_Message* message,
                                    const DcmPresentationContextInfo& context) override {
    if (message->CommandField != DIMSE_C_MOVE_RQ)
      return DcmSCP::handleIncomingCommand(message, context);
    T_DIMSE_C_MoveRQ& request = message->msg.CMoveRQ;
    DcmDataset* identifiers = nullptr;
    OFString destination;
    OFCondition cond =
        receiveMOVERequest(request, context.presentationContextID, identifiers, destination);
    // The identifiers are handed over by receiveMOVERequest and belong to this method. They are
    // freed before the result is checked so that the early return does not leak them; deleting
    // null does nothing.
    delete identifiers;
    if (cond.bad()) return cond;
    // Runs on the archive's thread while the retrieval is still waiting for its answer, which is
    // the time when its own port accepts connections.
    const Uint16 status = m_subOperations();
    return sendMOVEResponse(context.presentationContextID, request.MessageID,
                            request.AffectedSOPClassUID, nullptr, status);
  }
  // One association is enough for a test; after it acceptAssociations returns and the thread can
  // be joined.
  OFBool stopAfterCurrentAssociation() override { return OFTrue; }
  OFBool stopAfterConnectionTimeout() override { return OFTrue; }

 private:
  // Its return value is sent as the final status of the C-MOVE.
  std::function<Uint16()> m_subOperations;
  int m_port;
  std::thread m_thread;
};

// Sends a C-FIND request on a Verification context of the retrieval's listening port, as
// the archive would, and tells whether the retrieval aborted the association.
bool FindOnVerificationIsAborted(int port) {
  // True is returned only for an abort that was seen. A network that cannot be set up, a refused
  // association, a normal reply and a timeout all give false.
  T_ASC_Network* net = nullptr;
  T_ASC_Parameters* params = nullptr;
  T_ASC_Association* assoc = nullptr;
  if (ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &net).bad()) return false;
  ASC_createAssociationParameters(&params, 16384);
  // These are the titles the retrieval expects. With others the association would be rejected and
  // the command never sent.
  ASC_setAPTitles(params, "ARCHIVE", "ENGINE", nullptr);
  const std::string peer = "127.0.0.1:" + std::to_string(port);
  ASC_setPresentationAddresses(params, "localhost", peer.c_str());
  const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax};
  // Context 1 is the only one proposed, and the request below is sent on that same number.
  ASC_addPresentationContext(params, 1, UID_VerificationSOPClass, syntaxes, 1);
  bool aborted = false;
  if (ASC_requestAssociation(net, params, &assoc).good()) {
    T_DIMSE_Message message;
    // The message is a plain C structure with a union inside; the fields not filled in below have
    // to be zero and not leftover stack bytes.
    std::memset(&message, 0, sizeof message);
    message.CommandField = DIMSE_C_FIND_RQ;
    T_DIMSE_C_FindRQ& find = message.msg.CFindRQ;
    find.MessageID = 1;
    OFStandard::strlcpy(find.AffectedSOPClassUID, UID_VerificationSOPClass,
                        sizeof find.AffectedSOPClassUID);
    // Announces a data set after the command, so the keys must really be sent with it.
    find.DataSetType = DIMSE_DATASET_PRESENT;
    find.Priority = DIMSE_PRIORITY_LOW;
    DcmDataset keys;
    keys.putAndInsertString(DCM_QueryRetrieveLevel, "STUDY");
    OFCondition cond =
        DIMSE_sendMessageUsingMemoryData(assoc, 1, &message, nullptr, &keys, nullptr, nullptr);
    if (cond.good()) {
      T_ASC_PresentationContextID presID;
      T_DIMSE_Message reply;
      // Waits at most 10 seconds. A reply or a timeout gives a different condition from the peer's
      // abort, so either leaves the flag false.
      cond = DIMSE_receiveCommand(assoc, DIMSE_NONBLOCKING, 10, &presID, &reply, nullptr);
      aborted = cond == DUL_PEERABORTEDASSOCIATION;
    }
    // After the peer's abort the association is already closed and only its memory is left to
    // free; otherwise it has to be ended from this side first.
    if (!aborted) ASC_abortAssociation(assoc);
    ASC_destroyAssociation(&assoc);
  } else {
    // A failed request can still leave an association object, which now holds the parameters.
    ASC_destroyAssociation(&assoc);
  }
  // Last, because the association was made on this network.
  ASC_dropNetwork(&net);
  return aborted;
}

// Fixture for the retrieval tests. The retrieval listens on m_port, and the archives and dcmtk
// tools are pointed at that same port, so it is chosen once per test.
class RetrieveDICOMTest
    : public OvTest::PythonFixtureSuite<OvTest::DicomStudiesScript, OvTest::TempHomeTest> {
 protected:
  void SetUp() override {
    PythonFixtureSuite::SetUp();
    OvTest::AddShippedResources();
    m_port = OvTest::FreePort();
    // Load takes no title or port of its own, so it depends on these settings; Retrieve passes the
    // same values directly.
    ConfigManager::m_variables.SetStringVariable("aeTitle", "ENGINE");
    ConfigManager::m_variables.SetIntVariable("dicomRetrievePort", m_port);
    ConfigManager::m_variables.SetIntVariable("dicomTimeoutSeconds", 60);
    // Tests that call Retrieve skip Load, which prepares the folder itself, so it is made here.
    fs::create_directories(Folder());
  }

  static std::string Folder() { return GetRetrievalFolder(); }
  DicomServerInfo Server(int port) const {
    return DicomServerInfo{"archive", "ARCHIVE", "127.0.0.1", std::to_string(port)};
  }
  // Returns what RetrieveDICOM returns, which is true for failure and false for success. Study
  // index and patient belong together: 0 with "P1", 1 with "P2" and so on.
  bool Retrieve(int archivePort, int study, const char* patient) {
    return RetrieveDICOM("127.0.0.1", unsigned(archivePort), "ARCHIVE", unsigned(m_port), "ENGINE",
                         patient, kStudyUids[study]);
  }
  // Runs a dcmtk program against the retrieval's port, `files` after the address; its exit
  // status and output.
  int Tool(const std::string& program, std::string* output, const std::string& files = "") const {
    // The exit status is returned and stderr is merged into the output, since the reasons for a
    // rejection are searched for there.
    return OvTest::RunCommand(
        program + " 127.0.0.1 " + std::to_string(m_port) + " " + files + " 2>&1", output);
  }

  int m_port = -1;
  OvTest::LogCapture m_log;
};

TEST_F(RetrieveDICOMTest, LoadFetchesTheStudyIntoAPrivateFolder) {
  // Registers ENGINE at m_port as the move destination; with another port the archive would send
  // the instances where nobody listens.
  OvTest::DcmqrscpArchive archive("ENGINE", m_port);
  ASSERT_TRUE(archive.Index(FilesIn(Path("s1"))) && archive.Index(FilesIn(Path("s2"))));
  ASSERT_TRUE(archive.Start());
  // A leftover directory, not just a file, has to be gone after Load.
  fs::create_directories(fs::path(Folder()) / "left-over");
  DICOMQuery().Load(Server(archive.Port()), "P1", kStudyUids[0]);

  const std::vector<std::string> files = FilesIn(Folder());
  // s1 has 20 slices. A larger count would mean that instances of s2 came along.
  ASSERT_EQ(files.size(), 20u) << m_log.Text();
  EXPECT_FALSE(fs::exists(fs::path(Folder()) / "left-over"));
  struct stat info {};
  ASSERT_EQ(::stat(Folder().c_str(), &info), 0);
  // The mask keeps the permission bits only: 0700 lets the owner in and nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(fs::exists(fs::path(Folder()) /
                           ("CT." + std::string(kStudyUids[0]) + ".1." + std::to_string(i + 1))));

  std::string dump;
  // The dump must show a complete DICOM file with its meta header, in which the archive's title is
  // recorded as the source.
  ASSERT_EQ(OvTest::RunCommand("dcmdump " + OvTest::ShellQuote(files[0]) + " 2>&1", &dump), 0);
  EXPECT_NE(dump.find("# Dicom-File-Format"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(0002,0016) AE [ARCHIVE]"), std::string::npos) << dump;

  // The pixels of every file as the toolkit writes them out (dcmdump +W) against the sources.
  const fs::path dumps = Home() / "pixels";
  fs::create_directories(dumps);
  for (const std::string& file : files)
    ASSERT_EQ(OvTest::RunCommand("dcmdump +W " + OvTest::ShellQuote(dumps.string()) + " " +
                                 OvTest::ShellQuote(file) + " >/dev/null 2>&1"),
              0);
  std::string out;
  // dcmdump adds an index and "raw" to the name of its input. Cutting "CT." and the last two parts
  // gives back the UID: "CT.1.2.3.0.raw" becomes "1.2.3". The count of 20 comes first, since with
  // no files the comparing loop would pass without checking anything.
  EXPECT_EQ(
      OvTest::RunPython("import pydicom, glob, os\n"
                        "src = {pydicom.dcmread(f).SOPInstanceUID: pydicom.dcmread(f).PixelData\n"
                        "       for f in glob.glob('" +
                            Path("s1") +
                            "/*.dcm')}\n"
                            "raws = glob.glob('" +
                            dumps.string() +
                            "/*.raw')\n"
                            "assert len(raws) == 20, raws\n"
                            "for raw in raws:\n"
                            "    uid = os.path.basename(raw)[3:].rsplit('.', 2)[0]\n"
                            "    assert open(raw, 'rb').read() == src[uid], raw\n",
                        &out),
      0)
      << out;

  // The DICOM readers open what arrived as the series that was sent.
  DICOMReader::RegisterDecoderCodecs();
  DataProvider series = OpenDICOMs(files);
  ASSERT_EQ(series.GetSize(), glm::ivec3(64, 64, 20));
  std::string planes;
  // Planes are appended in z order, so a series sorted wrongly fails the comparison even when each
  // slice is intact.
  for (int z = 0; z < 20; ++z) {
    const std::vector<uint8_t> bytes = OvTest::PackedBytes(OvTest::ReadPlane(series, z));
    planes.append(bytes.begin(), bytes.end());
  }
  EXPECT_TRUE(planes == Expected("s1"));
  EXPECT_TRUE(m_log.Contains("Received Final Move Response (Success)")) << m_log.Text();
}

TEST_F(RetrieveDICOMTest, RetrievalsOverwriteAndSendOnlyTheirOwnKeys) {
  OvTest::DcmqrscpArchive archive("ENGINE", m_port);
  ASSERT_TRUE(archive.Index(FilesIn(Path("s1"))) && archive.Index(FilesIn(Path("s2"))));
  ASSERT_TRUE(archive.Start());
  // The folder starts empty, so no overwriting is reported yet; the same study fetched again below
  // must report it and still leave 20 files.
  EXPECT_FALSE(Retrieve(archive.Port(), 0, "P1"));
  EXPECT_FALSE(m_log.Contains("already exists"));
  EXPECT_FALSE(Retrieve(archive.Port(), 0, "P1"));
  EXPECT_TRUE(m_log.Contains("W: DICOM file already exists, overwriting: " + Folder() + "/CT."))
      << m_log.Text();
  EXPECT_EQ(FilesIn(Folder()).size(), 20u);

  EXPECT_FALSE(Retrieve(archive.Port(), 1, "P2"));
  // Retrieve does not empty the folder as Load does: the 20 files of s1 stay and the 2 of s2 join
  // them.
  EXPECT_EQ(FilesIn(Folder()).size(), 22u);
  const std::string log = archive.Log();
  // From the last request onwards, so that keys logged for the two earlier retrievals cannot be
  // mistaken for this one's.
  const std::string last = log.substr(log.rfind("Move SCP Request Identifiers:"));
  EXPECT_NE(last.find("[P2]"), std::string::npos) << last;
  EXPECT_NE(last.find(kStudyUids[1]), std::string::npos) << last;
  EXPECT_EQ(last.find("[P1]"), std::string::npos) << last;
  EXPECT_EQ(last.find(kStudyUids[0]), std::string::npos) << last;
}

TEST_F(RetrieveDICOMTest, InstancesKeepTheTransferSyntaxTheyArriveIn) {
  // The source folder, the dcmqrscp option for what it proposes when sending, and the transfer
  // syntax the stored files must then have.
  struct Case {
    const char* folder;
    const char* option;
    const char* syntax;
  };
  // -xv proposes JPEG 2000 lossless for the compressed copy of the study, -xi implicit VR little
  // endian for the plain one.
  const Case cases[] = {
      {"s1j2k", "-xv", "1.2.840.10008.1.2.4.90"},
      {"s1", "-xi", "1.2.840.10008.1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Both rounds fetch study 0 and so store under the same names; files left from the first round
    // could pass for results of the second.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    OvTest::DcmqrscpArchive archive("ENGINE", m_port);
    ASSERT_TRUE(archive.Index(FilesIn(Path(c.folder))));
    ASSERT_TRUE(archive.Start({c.option}));
    EXPECT_FALSE(Retrieve(archive.Port(), 0, "P1"));
    ASSERT_EQ(FilesIn(Folder()).size(), 20u) << m_log.Text();
    std::string out;
    // PixelData is compared as stored, without decoding. For JPEG 2000 the compressed bytes
    // themselves must match, so decompressing and compressing again on the way would fail.
    EXPECT_EQ(OvTest::RunPython("import pydicom, glob\n"
                                "src = {}\n"
                                "for f in glob.glob('" +
                                    Path(c.folder) +
                                    "/*.dcm'):\n"
                                    "    d = pydicom.dcmread(f)\n"
                                    "    src[d.SOPInstanceUID] = d.PixelData\n"
                                    "for f in glob.glob('" +
                                    Folder() +
                                    "/*'):\n"
                                    "    d = pydicom.dcmread(f)\n"
                                    "    assert d.file_meta.TransferSyntaxUID == '" +
                                    c.syntax +
                                    "', f\n"
                                    "    assert d.PixelData == src[d.SOPInstanceUID], f\n",
                                &out),
              0)
        << out;
  }
}

TEST_F(RetrieveDICOMTest, AHeldPortEndsTheRetrievalBeforeAnyAssociation) {
  OvTest::DcmqrscpArchive archive("ENGINE", m_port);
  ASSERT_TRUE(archive.Index(FilesIn(Path("s3"))));
  ASSERT_TRUE(archive.Start());
  // Takes the retrieval's port on all interfaces before the retrieval starts, so that its own
  // listener cannot be opened.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(uint16_t(m_port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  EXPECT_TRUE(Retrieve(archive.Port(), 2, "P3"));
  ::close(holder);
  EXPECT_TRUE(m_log.Contains("cannot create network: ")) << m_log.Text();
  // The archive's log shows no association from ENGINE: the listener is opened first, and when
  // that fails the archive is not contacted.
  EXPECT_EQ(archive.Log().find("ENGINE -> ARCHIVE"), std::string::npos) << archive.Log();
  EXPECT_TRUE(FilesIn(Folder()).empty());
}

TEST_F(RetrieveDICOMTest, AnInstanceWhoseUidIsNotPlainIsRefused) {
  OvTest::DcmqrscpArchive archive("ENGINE", m_port);
  ASSERT_TRUE(archive.Index(FilesIn(Path("s4"))));
  ASSERT_TRUE(archive.Start());
  // The retrieval reports failure, yet the instance with a plain UID is kept. One refused instance
  // does not undo the others.
  EXPECT_TRUE(Retrieve(archive.Port(), 3, "P4"));
  EXPECT_EQ(FilesIn(Folder()),
            std::vector<std::string>{Folder() + "/CT." + kStudyUids[3] + ".1.1"});
  // A UID used as part of a file name could lead out of the folder, so the two levels above it are
  // searched for a stray name as well.
  for (const fs::path& place : {fs::path(Folder()), fs::path(Folder()).parent_path(),
                                fs::path(Folder()).parent_path().parent_path()})
    for (const auto& entry : fs::directory_iterator(place))
      EXPECT_EQ(entry.path().filename().string().find("x"), std::string::npos) << entry.path();
  // The refusal also reaches the archive, as the status of that single store, and comes back in
  // the final move response as a warning.
  EXPECT_NE(archive.Log().find("Status=Error: CannotUnderstand"), std::string::npos)
      << archive.Log();
  EXPECT_TRUE(m_log.Contains("Move response with warning status (")) << m_log.Text();
}

TEST_F(RetrieveDICOMTest, OnlyTheArchiveMayStoreIntoTheFolder) {
  std::string intruder, wrongCalled, genuine;
  // Each starts at the opposite of the value expected below, so the test fails if the
  // sub-operations never run.
  int intruderStatus = 0, wrongCalledStatus = 0, genuineStatus = -1;
  const std::string slices = Path("s1");
  {
    // The stores run one after another while Retrieve waits. The first has the wrong calling
    // title, the second the wrong called title, and only the third has both right.
    ScriptedArchive archive([&] {
      intruderStatus =
          Tool("storescu -aet INTRUDER -aec ENGINE", &intruder, slices + "/slice00.dcm");
      wrongCalledStatus =
          Tool("storescu -aet ARCHIVE -aec OTHER", &wrongCalled, slices + "/slice01.dcm");
      genuineStatus = Tool("storescu -aet ARCHIVE -aec ENGINE", &genuine, slices + "/slice02.dcm");
      // A study loaded meanwhile neither runs nor empties the folder being written.
      DICOMQuery().Load(Server(1), "P2", kStudyUids[1]);
      return Uint16(STATUS_Success);
    });
    // The two rejected associations do not spoil the retrieval, which follows the archive's final
    // status.
    EXPECT_FALSE(Retrieve(archive.Port(), 0, "P1"));
  }
  EXPECT_NE(intruderStatus, 0) << intruder;
  EXPECT_NE(intruder.find("Association Rejected"), std::string::npos) << intruder;
  EXPECT_NE(intruder.find("Calling AE Title Not Recognized"), std::string::npos) << intruder;
  EXPECT_NE(wrongCalledStatus, 0);
  EXPECT_NE(wrongCalled.find("Association Rejected"), std::string::npos) << wrongCalled;
  EXPECT_EQ(genuineStatus, 0) << genuine;
  EXPECT_TRUE(m_log.Contains("E: A DICOM retrieval is already running")) << m_log.Text();
  // slice02 is instance 3, as the numbering starts at 1. Its file was stored before Load was
  // called for the other study, so its survival shows that the refused Load left the folder alone.
  EXPECT_EQ(FilesIn(Folder()),
            std::vector<std::string>{Folder() + "/CT." + kStudyUids[0] + ".1.3"});
}

TEST_F(RetrieveDICOMTest, TheSubAssociationAnswersEchoAndAbortsOtherCommands) {
  std::string echo;
  int echoStatus = -1;
  bool aborted = false;
  bool second = false;
  {
    ScriptedArchive archive([&] {
      // Echo and C-FIND come on separate associations, one after the other, so the retrieval has
      // to go on listening after the first has ended.
      echoStatus = Tool("echoscu -aet ARCHIVE -aec ENGINE", &echo);
      aborted = FindOnVerificationIsAborted(m_port);
      // One retrieval at a time: a second one returns at once.
      second = RetrieveDICOM("127.0.0.1", 1, "ARCHIVE", unsigned(OvTest::FreePort()), "ENGINE",
                             "P1", kStudyUids[0]);
      return Uint16(STATUS_Success);
    });
    // The aborted association does not make the retrieval itself fail.
    EXPECT_FALSE(Retrieve(archive.Port(), 0, "P1"));
  }
  EXPECT_EQ(echoStatus, 0) << echo;
  EXPECT_TRUE(m_log.Contains("Received Echo Request")) << m_log.Text();
  EXPECT_TRUE(aborted);
  // 0x0020 is the command number of a C-FIND request.
  EXPECT_TRUE(
      m_log.Contains("E: Expected C-ECHO or C-STORE request but received DIMSE command 0x0020"))
      << m_log.Text();
  // True means refused. The second call was given a free port of its own, so a clash over the port
  // is not the reason; the log line names the running retrieval.
  EXPECT_TRUE(second);
  EXPECT_TRUE(m_log.Contains("E: A DICOM retrieval is already running")) << m_log.Text();
}

}  // namespace
