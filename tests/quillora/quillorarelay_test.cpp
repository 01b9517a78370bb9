/*
 * Runs QuilloraRelay against a Python service on the local host and checks both the links it
 * returns and the requests the service saw. An upload first asks for an address with a GET, then
 * sends the bytes there with a PUT, and the address becomes a Base64 segment of the link. The
 * fixture starts the service, points the settings at it and keeps input files, received files and
 * the home folder apart. Those settings are shared by the whole process, so each test sets them
 * anew and clears them afterwards. Requests are consumed as they are read, so a test that uploads
 * repeatedly drains them between rounds.
 */
#include "quillora/quillorarelay.h"

#include <sys/stat.h>

#include <json/reader.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/userauthenticator/userauthenticator.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/stringconversions.h"
#include "roommanager/roommanager.h"
#include "support/logcapture.h"
#include "support/progressrecorder.h"
#include "support/python.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

std::string B64(const std::string& text) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned int>(text.size()));
}

// A script that can't be opened gives an empty string here, not an error.
std::string ServiceScript() {
  std::ifstream in(std::string(OV_TEST_SOURCE_DIR) + "/quillora/quilloraservice.py");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The digest comes from Python's hashlib, so the comparison with the service's figure does not
// rest on any hashing in the program under test.
std::string Sha256(const fs::path& path) {
  std::string out;
  OvTest::RunPython("import hashlib,sys\nprint(hashlib.sha256(open(" +
                        OvTest::ShellQuote(path.string()) + ",'rb').read()).hexdigest(),end='')",
                    &out);
  return out;
}

class QuilloraRelayTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    // The service is given this folder as its argument, so it has to exist before the service
    // starts. An existing folder is left as it is.
    fs::create_directories(m_saved.Path());
    m_service = std::make_unique<OvTest::PythonPeer>(ServiceScript(),
                                                     std::vector<std::string>{m_saved.Str()});
    // The port is read after this check. If it fails, the test body is skipped, but TearDown still
    // runs.
    ASSERT_TRUE(m_service->Ready());
    m_base = "http://127.0.0.1:" + std::to_string(m_service->Port());
    ConfigManager::m_variables.SetStringVariable("quilloraBaseUrl", "https://share.test/");
    ConfigManager::m_variables.SetStringVariable("uploadAddressBaseUrl", m_base);
  }
  void TearDown() override {
    for (const char* name : {"quilloraBaseUrl", "uploadAddressBaseUrl"})
      ConfigManager::m_variables.SetStringVariable(name, "");
    // The record of warnings outlives a test, and the last test counts on its message being logged
    // exactly once.
    Online::ResetBackendAddressWarnings();
  }
  // The requests the service saw, in order, until it is quiet for a moment.
  std::vector<Json::Value> Requests() {
    std::vector<Json::Value> requests;
    // Lines read here are gone from the service's output, so a second call returns only later
    // requests. Lines that are not JSON are skipped.
    while (auto line = m_service->ReadLine(300)) {
      Json::Value value;
      std::istringstream in(*line);
      Json::CharReaderBuilder builder;
      std::string errors;
      if (Json::parseFromStream(builder, in, &value, &errors)) requests.push_back(value);
    }
    return requests;
  }
  // The name may carry a folder, as in "proj/scan.ovg".
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = m_files / name;
    OvTest::WriteFile(path, bytes);
    return path;
  }
  // The address as it stands in a link: the service hands it out with a signing query, which the
  // PUT sends and the link leaves out.
  std::string SignedPath(const std::string& kind, const std::string& name) {
    return m_base + "/put/" + kind + "/" + name;
  }
  // Temporary upload copies left anywhere under the home folder.
  std::vector<std::string> LeftCopies() {
    // The service's own files can bear the same marker, such as n_ForUpload.zip, but they lie in
    // m_saved, outside the home folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(Home()))
      if (entry.path().filename().string().find("ForUpload") != std::string::npos)
        left.push_back(entry.path().string());
    return left;
  }

  OvTest::TempDir m_files;
  OvTest::TempDir m_saved;
  // Declared after m_saved and so destroyed before it: the service's object goes before the folder
  // it writes into.
  std::unique_ptr<OvTest::PythonPeer> m_service;
  std::string m_base;
  QuilloraRelay m_relay;
};

TEST_F(QuilloraRelayTest, APresentationIsSentWholeAndLinked) {
  std::string bytes(300000, '\0');
  // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0 and byte 256 is 1. A
  // block that is lost, repeated or swapped therefore changes the digest.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  const fs::path file = Write("talk.ovp", bytes);
  const std::string link =
      m_relay.HandleUpload("presentations", "Talk", "", false, false, file.string(), "");
  // The link uses the kind without its last letter, "presentation" for "presentations", and puts
  // fixed words where the thumbnail and the notes are empty.
  EXPECT_EQ(link, "https://share.test/upload/presentation/" +
                      B64(SignedPath("presentations", "talk.ovp")) + "/noThumbnail/noNotes/" +
                      B64("Talk"));
  const std::vector<Json::Value> requests = Requests();
  // Has to be fatal, since the checks below index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/getUrlUpload/presentations/talk.ovp/300000/");
  EXPECT_EQ(requests[1]["method"].asString(), "PUT");
  EXPECT_EQ(requests[1]["path"].asString(), "/put/presentations/talk.ovp?X-Sig=k3y");
  EXPECT_EQ(requests[1]["headers"]["x-amz-acl"].asString(), "public-read");
  EXPECT_EQ(requests[1]["size"].asInt(), 300000);
  EXPECT_EQ(requests[1]["sha256"].asString(), Sha256(file));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(QuilloraRelayTest, TheRoomsProgressBarFollowsTheUpload) {
  RoomManager room;
  OvTest::ProgressRecorder host(room);
  m_relay.SetRoomManager(&room, nullptr);
  const fs::path file = Write("big.bin", std::string(24 << 20, 'x'));
  m_relay.HandleUpload("files", "big", "", false, false, file.string(), "");
  // 384 reads of 64 KiB make several 101st progress calls: at least one reaches the bar.
  ASSERT_GE(host.calls.size(), 3u);
  EXPECT_EQ(host.calls.front(), "open Uploading to the Quillora ...");
  EXPECT_EQ(host.calls.back(), "close");
  // Updates (on this thread, as many as the transfer's pace allows) only rise.
  float last = 0;
  for (size_t i = 1; i + 1 < host.calls.size(); ++i) {
    ASSERT_EQ(host.calls[i].rfind("update ", 0), 0u) << host.calls[i];
    // Skips the seven characters of "update ", so "update 50.000000" gives 50.
    const float percent = std::stof(host.calls[i].substr(7));
    EXPECT_GT(percent, last);
    // The room passes no update on for a fraction of 1, so the bar goes from its last value below
    // 100 straight to closing.
    EXPECT_LT(percent, 100.0f);
    last = percent;
  }
  Requests();
}

TEST_F(QuilloraRelayTest, FailuresStandInTheAddressesPlace) {
  // A failed upload still returns a complete link; the encoded failure text takes the segment of
  // the item's address.
  const std::string failed = B64(QuilloraRelay::kUploadFailed);
  const struct {
    const char* file;  // "" for a path that does not exist
    // Shows how far the upload got: 2 is the address request and the PUT, 1 means nothing was sent
    // after the address request, 0 that the service was not contacted.
    size_t requests;
  } cases[] = {
      {"reject.bin", 2},     // the PUT answered 500
      {"noaddress.bin", 1},  // the address service answered 404
      {"plain.bin", 1},      // an address in the clear to another host is not used
      {"", 0},               // nothing to read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // An empty name selects a path that was never written.
    const std::string path = *c.file ? Write(c.file, "data").string() : (m_files / "gone").string();
    const std::string link = m_relay.HandleUpload("files", "n", "", false, false, path, "");
    EXPECT_EQ(link, "https://share.test/upload/file/" + failed + "/noThumbnail/noNotes/" + B64("n"));
    EXPECT_EQ(Requests().size(), c.requests);
  }
}

TEST_F(QuilloraRelayTest, NotesAreCutAtACharacterWithin700Bytes) {
  const std::string a700(700, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {a700, a700},
      {a700 + "b", a700},
      {std::string(699, 'a') + "\xC3\xA9", std::string(699, 'a')},  // "é" would straddle
      {std::string(698, 'a') + "\xC3\xA9", std::string(698, 'a') + "\xC3\xA9"},
  };
  // The limit counts bytes, and a cut inside a character moves back to its start: 699 + 2 bytes is
  // one too many, so 699 are kept, while 698 + 2 fits exactly.
  for (const auto& [notes, kept] : cases) {
    EXPECT_EQ(QuilloraRelay::CutAtCharacter(notes, QuilloraRelay::kMaxNoteBytes), kept);
    const std::string link = QuilloraRelay::MakeLink("B", "i", "k", "", notes, "n");
    // The cut comes before the encoding, so the segment itself can be longer than the limit: 700
    // bytes become 936 Base64 characters.
    EXPECT_EQ(link, "B/upload/k/" + B64("i") + "/noThumbnail/" + B64(kept) + "/" + B64("n"));
  }
  // A one-letter kind leaves its segment empty.
  EXPECT_EQ(QuilloraRelay::MakeLink("B", "i", "", "t", "", "n"),
            "B/upload//" + B64("i") + "/" + B64("t") + "/noNotes/" + B64("n"));
}

TEST_F(QuilloraRelayTest, AZippedProjectHoldsStoredPlainEntries) {
  const struct {
    bool database, backup;
    const char* entries;
  } cases[] = {{true, true, "n.ovg n.ovm"}, {false, true, "n.ovg n.bak"}, {false, false, "n.ovg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    // Companion files left from the round before would otherwise end up in this round's archive.
    fs::remove_all(m_files.Path() / "proj");
    // The project file is called scan but the item n. Its entry is named after the item, and the
    // database and backup beside it are found by the item's name too.
    const fs::path project = Write("proj/scan.ovg", "project bytes");
    if (c.database) Write("proj/n.ovm", std::string(5000, 'm'));
    if (c.backup) Write("proj/n.bak", "backup");
    const std::string link =
        m_relay.HandleUpload("projects", "n", "", false, true, project.string(), "");
    EXPECT_EQ(link, "https://share.test/upload/project/" +
                        B64(SignedPath("projects", "n_ForUpload.zip")) +
                        "/noThumbnail/noNotes/" + B64("n"));
    // The archive as the service received it, since the relay's own copy has been removed by now.
    const fs::path archive = m_saved / "n_ForUpload.zip";
    ASSERT_TRUE(fs::exists(archive));
    // The engine's archives need version 6.2 to extract (ZIP64 records), which Info-ZIP's
    // unzip 6.0 does not claim; 7-Zip tests them.
    EXPECT_EQ(OvTest::RunCommand("7z t " + OvTest::ShellQuote(archive.string()) +
                                 " >/dev/null 2>&1"),
              0);
    // In Python's zipfile, compression type 0 means stored and flag bit 0 marks an encrypted
    // entry. The names are printed in archive order.
    std::string listing;
    EXPECT_EQ(OvTest::RunPythonIn(archive.string(),
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "assert all(i.compress_type == 0 and not i.flag_bits & 1"
                                  " for i in z.infolist())\n"
                                  "assert z.read('n.ovg') == b'project bytes'\n"
                                  "print(' '.join(z.namelist()), end='')\n",
                                  &listing),
              0)
        << listing;
    // The backup only stands in for a missing database: with both present, n.bak is left out.
    EXPECT_EQ(listing, c.entries);
    EXPECT_TRUE(LeftCopies().empty());
    Requests();
  }
}

TEST_F(QuilloraRelayTest, UploadCopiesAreTheUsersAloneInFoldersOfTheirOwn) {
  const fs::path project = Write("proj/n.ovg", std::string(400000, 'p'));
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(200000, 'x');
  // What a second user could see of the copies while the upload runs: their modes and their
  // folders' modes, as a watcher finds them.
  std::atomic<bool> done{false};
  // Written by the watcher alone until it is joined, so it needs no lock.
  std::map<std::string, std::pair<unsigned, unsigned>> seen;
  std::thread watcher([&] {
    while (!done.load()) {
      // Copies and folders vanish while they are being listed. The throwing forms of these calls
      // would end the whole process from this thread, so an error just ends the pass and the next
      // one starts over.
      std::error_code error;
      for (fs::recursive_directory_iterator it(Home(), error), end; !error && it != end;
           it.increment(error)) {
        const std::string path = it->path().string();
        if (path.find("ForUpload") == std::string::npos) continue;
        struct stat file {
        }, folder{};
        // Either call can fail if the copy went away after it was listed; such a copy is not
        // recorded in this pass. The mask keeps the permission bits only.
        if (stat(path.c_str(), &file) == 0 && stat(it->path().parent_path().c_str(), &folder) == 0)
          seen[path] = {unsigned(file.st_mode & 0777), unsigned(folder.st_mode & 0777)};
      }
    }
  });
  // Two uploads under one name, each with a zipped project and a decoded thumbnail, would meet in
  // the same paths if copies did not get separate folders.
  for (int i = 0; i < 2; ++i)
    m_relay.HandleUpload("projects", "n", B64(png), false, true, project.string(), "");
  // Has to be set before the join, as the watcher loops until it sees it.
  done = true;
  watcher.join();
  // With nothing seen, the loop below would pass without checking a single copy.
  ASSERT_FALSE(seen.empty());
  std::set<std::string> folders;
  for (const auto& [path, modes] : seen) {
    EXPECT_EQ(modes.first, 0600u) << path;
    EXPECT_EQ(modes.second, 0700u) << path;
    folders.insert(fs::path(path).parent_path().string());
  }
  // Each copy has a folder of its own, and nothing of them is left.
  EXPECT_EQ(folders.size(), seen.size());
  EXPECT_TRUE(LeftCopies().empty());
  const fs::path uploads =
      QF::FileSystem::GetAbsolutePath("uploads", QF::Location::LocalAppData).string();
  // The shared parent folder stays; what has to be gone is the folder made for each copy. is_empty
  // throws if the parent itself does not exist.
  EXPECT_TRUE(fs::is_empty(uploads));
  Requests();
}

TEST_F(QuilloraRelayTest, AProjectThatDoesNotOpenAbortsTheItem) {
  const std::string link = m_relay.HandleUpload("projects", "../n", "", false, true,
                                                (m_files / "missing.ovg").string(), "");
  EXPECT_EQ(link, "https://share.test/upload/project/" + B64(QuilloraRelay::kUploadFailed) +
                      "/noThumbnail/noNotes/" + B64("../n"));
  // The project is opened before an address is asked for, so the service hears nothing of this
  // item.
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(LeftCopies().empty());
}

TEST_F(QuilloraRelayTest, ThumbnailsAreSentAndOnlyOurCopiesRemoved) {
  const fs::path item = Write("data.zip", "zipped by the caller");
  const fs::path picture = Write("shot.png", "\x89PNG picture");
  {
    OvTest::LogCapture log;
    // The fourth argument tells how to read the thumbnail: true for the path of a picture, false
    // for the picture itself as Base64 text. The slash in "a/b" can't split the link, since the
    // name is encoded.
    const std::string link = m_relay.HandleUpload("files", "a/b", picture.string(), true, false,
                                                  item.string(), "note");
    EXPECT_EQ(link, "https://share.test/upload/file/" + B64(SignedPath("files", "data.zip")) +
                        "/" + B64(SignedPath("thumbnails", "shot.png")) + "/" + B64("note") +
                        "/" + B64("a/b"));
    EXPECT_TRUE(fs::exists(item));
    EXPECT_TRUE(fs::exists(picture));
    size_t kept = 0;
    for (const std::string& line : log.Lines())
      kept += line.find("We won't delete something we didn't create") != std::string::npos;
    // One message for the item and one for the thumbnail, both of which belong to the caller.
    EXPECT_EQ(kept, 2u);
  }
  Requests();
  // A thumbnail given as Base64 is written under the name's last component and removed.
  const std::string png = "\x89PNG\r\n\x1a\n decoded";
  // The "../" is dropped from the name of the file that is written, but the link still carries the
  // full name.
  const std::string link = m_relay.HandleUpload("files", "../up", B64(png), false, false,
                                                picture.string(), "");
  EXPECT_EQ(link, "https://share.test/upload/file/" + B64(SignedPath("files", "shot.png")) + "/" +
                      B64(SignedPath("thumbnails", "up_thumbnailForUpload.png")) +
                      "/noNotes/" + B64("../up"));
  EXPECT_EQ(OvTest::ReadFile(m_saved / "up_thumbnailForUpload.png"), png);
  EXPECT_TRUE(LeftCopies().empty());
}

TEST_F(QuilloraRelayTest, TheExploreAddressNeedsTheSetting) {
  EXPECT_EQ(m_relay.QuilloraAddress(), "https://share.test");  // no authenticator
  UserAuthenticator::UserCredentials account;
  account.email = "a+b@x.org";
  account.userToken = "t/1 ?";
  // Expiry dates far ahead make the cached login count as current.
  account.ec2_ssm_creds.awsTokenExpiration = "2999-01-01T00:00:00";
  account.dydb_s3_creds.awsTokenExpiration = "2999-01-01T00:00:00";
  // The cache has to be in place before the authenticator is constructed, because it is logged in
  // from the file at once.
  OvTest::WriteFile(UserAuthenticator::CachePath(), UserAuthenticator::EncodeCache(account));
  UserAuthenticator loggedIn;
  ASSERT_TRUE(loggedIn.IsLoggedIn());
  m_relay.SetRoomManager(nullptr, &loggedIn);
  // Token and address are percent-encoded one by one, so the token's slash becomes %2F and adds no
  // path segment. The plus sign stays as it is, while @ becomes %40.
  EXPECT_EQ(m_relay.QuilloraAddress(), "https://share.test/explore/t%2F1%20%3F/a+b%40x.org/");
  loggedIn.LogOut();
  EXPECT_EQ(m_relay.QuilloraAddress(), "https://share.test");  // nobody logged in

  ConfigManager::m_variables.SetStringVariable("quilloraBaseUrl", "");
  OvTest::LogCapture log;
  EXPECT_EQ(m_relay.QuilloraAddress(), "");
  // Without a base address there is no link to build, so the result is empty, not a link with the
  // failure text, and nothing is sent.
  EXPECT_EQ(m_relay.HandleUpload("files", "n", "", false, false, Write("f", "x").string(), ""),
            "");
  // The first and the last occurrence are the same, so two calls log at most one message. Both
  // would also be equal with no message at all, which the next check rules out.
  EXPECT_EQ(log.Text().find("quilloraBaseUrl is not set"),
            log.Text().rfind("quilloraBaseUrl is not set"));
  EXPECT_NE(log.Text().find("quilloraBaseUrl is not set"), std::string::npos);
  EXPECT_TRUE(Requests().empty());
  ConfigManager::m_variables.SetStringVariable("quilloraBaseUrl", "http://share.test");
  EXPECT_EQ(m_relay.QuilloraAddress(), "");  // in the clear to another host
}

}  // namespace
