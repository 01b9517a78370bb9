// The structure downloader against an archive served by python3's http.server on loopback:
// the stored files, the .cif retry, failures that keep earlier files, refused identifiers
// and extensions, and a cancel during a stalled reply.
#include "foundation/pdbmanager/moleculardownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/molecularstructure.h"
#include "moleculefixture.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/boxcapture.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

namespace {

// Serves the files of a folder; a name with a companion "<name>.stall" sends its headers and
// one byte, then nothing for 10 s. Prints each path it is asked for.
const char* kArchive = R"(
import os, sys, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
folder = sys.argv[1]
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def do_GET(self):
        print(self.path, flush=True)
        path = os.path.join(folder, self.path.rsplit('/', 1)[-1])
        if os.path.exists(path + '.stall'):
            self.send_response(200)
            self.send_header('Content-Length', '1000')
            self.end_headers()
            self.wfile.write(b'x')
            self.wfile.flush()
            time.sleep(10)
            return
        if os.path.isfile(path):
            body = open(path, 'rb').read()
            self.send_response(200)
        else:
            body = b'not found'
            self.send_response(404)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Runs each test against its own Python server, which serves whatever the test writes into
// m_served. A name that was not written there is answered with 404, and that is how the tests
// bring about the .cif retry and the failures.
class MolecularDownloaderTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    // The script binds port 0, so the system picks a free port and the script prints it. The
    // address can therefore be set only after the peer is ready.
    m_peer =
        std::make_unique<OvTest::PythonPeer>(kArchive, std::vector<std::string>{m_served.Str()});
    ASSERT_TRUE(m_peer->Ready());
    ConfigManager::SetStringVariable(
        "pdbArchiveAddress", "http://127.0.0.1:" + std::to_string(m_peer->Port()) + "/download/");
  }
  // The variable is set through static calls and outlives the fixture; without the reset, later
  // tests would be pointed at a server that has gone. GoogleTest runs this even when SetUp fails.
  void TearDown() override { ConfigManager::ResetVariable("pdbArchiveAddress"); }
  // Downloaded files are kept here under the identifier as it was passed in, with the extension
  // that was found.
  static std::filesystem::path Documents(const std::string& name) {
    return QF::FileSystem::GetAbsolutePath(name, QF::Location::Documents).string();
  }
  // Converted structures are kept here under an upper-case name: "1abc" gives 1ABC.bin.
  static std::filesystem::path ProgramData(const std::string& name) {
    return QF::FileSystem::GetAbsolutePath(name, QF::Location::ProgramData).string();
  }
  // The paths requested since the last call.
  std::vector<std::string> Requests() {
    // Reads until no further line comes, which also empties the list for the next check. The
    // server prints a path before it answers, so the request of a finished download has already
    // been printed.
    std::vector<std::string> paths;
    while (auto line = m_peer->ReadLine(200)) paths.push_back(*line);
    return paths;
  }
  // Declared before m_peer, so it is destroyed after it and the folder outlasts the peer that
  // serves it.
  OvTest::TempDir m_served;
  std::unique_ptr<OvTest::PythonPeer> m_peer;
};

TEST_F(MolecularDownloaderTest, DownloadsStoresAndRetriesAsCif) {
  const std::string pdb = OvMoleculeTest::SampleStructure();
  OvTest::WriteFile(m_served / "1abc.pdb", pdb);
  MolecularDownloader downloader;
  EXPECT_EQ(downloader.GetParsingPercentage(), 0);
  ASSERT_TRUE(downloader.DownloadPDB("1abc"));
  EXPECT_EQ(downloader.GetState(), MolecularDownloader::Loaded);
  EXPECT_EQ(OvTest::ReadFile(Documents("1abc.pdb")), pdb);
  EXPECT_EQ(downloader.GetStoredPath(), ProgramData("1ABC.bin").string());
  const std::string stored = OvTest::ReadFile(ProgramData("1ABC.bin"));
  ASSERT_NE(downloader.GetStructure(), nullptr);
  // The stored bytes must be exactly the encoding of the structure that the downloader hands out.
  EXPECT_EQ(stored, EncodeMolecularStructure(*downloader.GetStructure()));
  EXPECT_EQ(downloader.GetParsingPercentage(), 100);
  // A PDB file that is found must not be followed by a request for the .cif file.
  EXPECT_EQ(Requests(), std::vector<std::string>{"/download/1abc.pdb"});

  // 404 for the PDB file, then the mmCIF one.
  OvTest::WriteFile(m_served / "2xyz.cif",
                    "data_x\nloop_\n_atom_site.id\n_atom_site.type_symbol\n"
                    "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
                    "_atom_site.auth_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                    "_atom_site.Cartn_z\n1 N N ALA A 1 1 2 3\n2 C CA ALA A 1 2 3 4\n");
  ASSERT_TRUE(downloader.DownloadPDB("2xyz"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/download/2xyz.pdb", "/download/2xyz.cif"}));
  EXPECT_TRUE(std::filesystem::exists(Documents("2xyz.cif")));
  // The body of the 404 answer must not be left behind as a PDB file.
  EXPECT_FALSE(std::filesystem::exists(Documents("2xyz.pdb")));
  // N and CA of one ALA give one bond. With at(), an empty list throws and fails the test instead
  // of being read out of range.
  EXPECT_EQ(downloader.GetStructure()->m_chains.at(0).m_residues.at(0).m_bonds.size(), 1u);
}

TEST_F(MolecularDownloaderTest, FailuresKeepEarlierFilesAndNotify) {
  // The archive has neither 3abc.pdb nor 3abc.cif, so both requests get 404 and the file already
  // there must keep its content.
  OvTest::WriteFile(Documents("3abc.pdb"), "earlier file");
  MolecularDownloader downloader;
  {
    OvTest::BoxCapture boxes;
    EXPECT_FALSE(downloader.DownloadPDB("3abc"));
    EXPECT_TRUE(boxes.Contains("Failed to download 3abc Response: 404"));
  }
  EXPECT_EQ(downloader.GetState(), MolecularDownloader::Failed);
  EXPECT_EQ(OvTest::ReadFile(Documents("3abc.pdb")), "earlier file");
  EXPECT_FALSE(std::filesystem::exists(Documents("3abc.cif")));
  // Throws away the requests made so far, so that the last check of this test sees only what the
  // refused identifiers sent.
  Requests();

  // A download that cannot be read removes what it wrote, and stores no ".bin".
  OvTest::WriteFile(m_served / "4bad.pdb",
                    "ATOM      1  N   ALA A   1       x.000   2.000   3.000\n");
  {
    OvTest::BoxCapture boxes;
    // The transfer itself succeeds here; it is the "x.000" coordinate that makes the reader fail
    // afterwards.
    EXPECT_FALSE(downloader.DownloadPDB("4bad"));
    EXPECT_TRUE(boxes.Contains("ATOM record is malformed on line 1."));
  }
  EXPECT_EQ(downloader.GetState(), MolecularDownloader::Failed);
  EXPECT_FALSE(std::filesystem::exists(Documents("4bad.pdb")));
  EXPECT_FALSE(std::filesystem::exists(ProgramData("4BAD.bin")));
  Requests();

  // Identifiers that are no archive identifier send nothing.
  for (const char* id : {"../x", "1ab", "1abcd", "pdb_0000", "1a/c", "pdb_00001abc/"}) {
    // The identifiers cover path characters, one character too few, one too many, a "pdb_" form
    // with four characters after the prefix instead of eight, and a valid long form with a slash
    // added.
    OvTest::BoxCapture boxes;
    EXPECT_FALSE(downloader.DownloadPDB(id)) << id;
    EXPECT_EQ(downloader.GetState(), MolecularDownloader::Failed);
    EXPECT_TRUE(boxes.Contains(std::string("Invalid structure identifier: ") + id));
  }
  EXPECT_TRUE(MolecularDownloader::IsValidIdentifier("pdb_00001abc"));
  EXPECT_TRUE(Requests().empty());
}

TEST_F(MolecularDownloaderTest, LocalFilesByExtension) {
  OvTest::TempDir dir;
  const std::string pdb = OvMoleculeTest::SampleStructure();
  // All three files have the same readable content, so the extension alone decides. It is matched
  // by case: "x.PDB" is refused.
  OvTest::WriteFile(dir / "x.PDB", pdb);
  OvTest::WriteFile(dir / "x.bin", pdb);
  OvTest::WriteFile(dir / "my_protein.ent", pdb);
  MolecularDownloader downloader;
  for (const char* name : {"x.PDB", "x.bin"}) {
    EXPECT_FALSE(downloader.LoadPDB((dir / name).string())) << name;
    EXPECT_EQ(downloader.GetState(), MolecularDownloader::Failed);
    EXPECT_EQ(downloader.GetParsingPercentage(), 0);
  }
  // The same downloader has just failed twice, so this also shows that a failure does not block
  // the next load.
  ASSERT_TRUE(downloader.LoadPDB((dir / "my_protein.ent").string()));
  EXPECT_TRUE(std::filesystem::exists(ProgramData("MY_PROTEIN.bin")));
  // A cancel while idle counts only until the next download starts.
  downloader.Cancel();
  EXPECT_EQ(downloader.GetState(), MolecularDownloader::Cancelled);
  OvTest::WriteFile(m_served / "5abc.pdb", pdb);
  EXPECT_TRUE(downloader.DownloadPDB("5abc"));
}

TEST_F(MolecularDownloaderTest, CancelEndsAStalledReplyQuickly) {
  // The server checks only that the companion file exists, so it can be empty. It promises 1000
  // bytes, sends one and then waits.
  OvTest::WriteFile(m_served / "6abc.pdb.stall", "");
  MolecularDownloader downloader;
  // Starts as true so that false can only have come from the worker. It is read after join, so it
  // needs no lock.
  bool result = true;
  std::thread worker([&] { result = downloader.DownloadPDB("6abc"); });
  // Keeps the test from hanging if the download never reaches the Downloading state.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (downloader.GetState() != MolecularDownloader::Downloading &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Gives the headers and the first byte time to arrive, so that the cancel meets a reply under
  // way and not a connection being opened.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  OvTest::BoxCapture boxes;
  const auto start = std::chrono::steady_clock::now();
  downloader.Cancel();
  worker.join();
  // The server stays silent for 10 s, so ending within one second must be the work of Cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(result);
  // A cancelled download ends as Failed, unlike a cancel while idle, which leaves Cancelled. The
  // message gives response 0 although the server had sent 200.
  EXPECT_EQ(downloader.GetState(), MolecularDownloader::Failed);
  EXPECT_TRUE(boxes.Contains("Failed to download 6abc Response: 0"));
  EXPECT_FALSE(std::filesystem::exists(Documents("6abc.pdb")));
}

}  // namespace
