// The local IPC channel: the wire (requests, replies, the closing tab, one request at a time),
// the listener's lifetime, who may connect, and the project and settings commands over a
// Core whose frame-thread steps the test runs. Every test has its own home, so its socket is
// its own ("Orvanta.ipc" in the home's state folder).
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nng/nng.h>
#include <nng/protocol/pair0/pair.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/confettimanager.h"
#include "hud/hud.h"
#include "ipc/ipcaddress.h"
#include "ipc/ipccommands.h"
#include "ipc/nngdialer.h"
#include "ipc/nnglistener.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "presentations/presentationmanager.h"
#include "projectfileio/projectio.h"
#include "support/blockproject.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"
#include "support/python.h"
#include "support/pythonpeer.h"
#include "support/sceneprojects.h"
#include "support/serverports.h"
#include "support/sourcefixtures.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "taskmanager/taskmanager.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Request(int32_t type, const std::string& text) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &type, 4);
  bytes += text;
  bytes.push_back('\0');
  return bytes;
}

// A raw pair peer on the engine's address: sends requests as given and collects replies.
class RawPeer {
 public:
  // `waiting`: the dial goes on in the background until an engine answers, and a send waits
  // for it up to 20 s.
  // With `listener`, dials only once the engine holds no earlier peer (the pair socket would
  // refuse this one and drop what it sends).
  explicit RawPeer(NNGListener* listener = nullptr, bool waiting = false) {
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (listener && listener->HasPeer() && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(nng_pair0_open(&m_socket), 0);
    nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, 100);
    if (waiting) nng_socket_set_ms(m_socket, NNG_OPT_SENDTIMEO, 20000);
    // (The engine renews an idle endpoint now and then: a dial may meet that moment.)
    int dialed = -1;
    for (int attempt = 0; attempt < 50 && dialed != 0; ++attempt) {
      dialed =
          nng_dial(m_socket, IPC::GetAddress().c_str(), nullptr, waiting ? NNG_FLAG_NONBLOCK : 0);
      if (dialed != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(dialed, 0);
  }
  ~RawPeer() { nng_close(m_socket); }
  void Send(const std::string& bytes) {
    ASSERT_EQ(nng_send(m_socket, const_cast<char*>(bytes.data()), bytes.size(), 0), 0);
  }
  struct Reply {
    std::string bytes;  // as on the wire, the NUL included
    Clock::time_point at;
  };
  // Replies until `closings` closing replies arrived, or `bound` passed.
  std::vector<Reply> Receive(int closings = 1,
                             std::chrono::milliseconds bound = std::chrono::milliseconds(20000)) {
    std::vector<Reply> replies;
    const auto until = Clock::now() + bound;
    while (closings > 0 && Clock::now() < until) {
      void* data = nullptr;
      size_t size = 0;
      if (nng_recv(m_socket, &data, &size, NNG_FLAG_ALLOC) != 0) continue;
      replies.push_back({std::string(static_cast<char*>(data), size), Clock::now()});
      nng_free(data, size);
      if (replies.back().bytes == std::string("\t", 2)) --closings;
    }
    return replies;
  }

 private:
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
};

// A plain stream connection to the engine's socket that says nothing; -1 when it failed.
int ConnectRaw() {
  const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
  if (probe < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = IPC::GetSocketPath();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
    return probe;
  close(probe);
  return -1;
}

const std::string kClosing("\t", 2);
std::string Wire(const std::string& text) {
  return text + std::string(1, '\0');
}

// Texts of the replies without their NULs, the closing tab kept as "\t".
std::vector<std::string> Texts(const std::vector<RawPeer::Reply>& replies) {
  std::vector<std::string> texts;
  for (const auto& r : replies) texts.push_back(r.bytes.substr(0, r.bytes.find('\0')));
  return texts;
}

class IPCTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    m_settings = std::make_unique<OvTest::DefaultSettings>();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    ASSERT_TRUE(m_core->GetNNGListener()->IsListening());
  }
  void TearDown() override { m_core.reset(); }
  NNGListener* Listener() { return m_core ? m_core->GetNNGListener() : nullptr; }

  // Runs `exchange` on a thread of its own while this thread serves the frame loop's posted
  // steps, as the engine's frame does.
  template <typename F>
  auto WhileFrames(F exchange) {
    auto result = std::async(std::launch::async, exchange);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (result.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
           Clock::now() < until)
      TaskManager::GetInstance()->Update();
    return result.get();
  }
  std::vector<std::string> Exchange(int32_t type, const std::string& text) {
    return WhileFrames([&] {
      RawPeer peer(Listener());
      peer.Send(Request(type, text));
      return Texts(peer.Receive());
    });
  }
  // A project of one 64^3 block, current in the Core.
  void OpenCurrentProject() {
    const std::string folder = (Home() / "projects").string();
    std::filesystem::create_directories(folder);
    OvTest::MakeBlockProject(folder, "p", {}, [](const glm::ivec3& p, int, int) {
      return uint32_t(p.x);
    }).Close();
    auto* project = new OvTest::PlacedProject(folder + "/p/p.ovg");
    ASSERT_TRUE(project->opened);
    m_core->SetProject(project);
  }

  std::unique_ptr<OvTest::DefaultSettings> m_settings;
  std::unique_ptr<Core> m_core;
};

TEST_F(IPCTest, RepliesEndWithOneNulAndACommandEndsWithATab) {
  // The peer that ships with Debian's nng: type 11 with an empty text.
  const std::string request = (Home() / "request.bin").string();
  OvTest::WriteFile(request, Request(11, ""));
  std::string out;
  const int status = WhileFrames([&] {
    return OvTest::RunCommand("nngcat --pair0 --dial " + IPC::GetAddress() + " --file " + request +
                                  " --hex --recv-timeout 2 2>&1",
                              &out);
  });
  EXPECT_EQ(status, 0) << out;
  // nngcat's hex form, a quoted line per message: the reply and its NUL, then a tab and its NUL.
  auto hex = [](const std::string& bytes) {
    std::string line = "\"";
    char digits[8];
    for (unsigned char c : bytes) {
      std::snprintf(digits, sizeof digits, "\\x%02x", c);
      line += digits;
    }
    return line + "\"\n";
  };
  EXPECT_EQ(out, hex(Wire("Closed opened projects.")) + hex(kClosing));

  RawPeer peer(Listener());
  const auto replies = WhileFrames([&] {
    peer.Send(Request(11, ""));
    return peer.Receive();
  });
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].bytes, Wire("Closed opened projects."));
  EXPECT_EQ(replies[1].bytes, kClosing);
}

TEST_F(IPCTest, RequestsWithoutACommandGetOnlyTheClosingReply) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"type 99", Request(99, "text")},
      {"negative type", Request(-1, "")},
      {"three bytes", std::string("\x0b\x00\x00", 3)},
      {"a type without a terminator", std::string("\x0b\x00\x00\x00", 4)},
  };
  RawPeer peer(Listener());
  for (const auto& c : cases) {
    const auto replies = WhileFrames([&] {
      peer.Send(c.bytes);
      return peer.Receive();
    });
    ASSERT_EQ(replies.size(), 1u) << c.what;
    EXPECT_EQ(replies[0].bytes, kClosing) << c.what;
  }
}

TEST_F(IPCTest, AnEarlySecondRequestIsAnsweredAfterTheFirstOnesClosingReply) {
  RawPeer peer(Listener());
  const auto replies = WhileFrames([&] {
    peer.Send(Request(11, ""));
    peer.Send(Request(4, ""));
    return Texts(peer.Receive(2));
  });
  EXPECT_EQ(replies, (std::vector<std::string>{"Closed opened projects.", "\t",
                                               "Refreshed project and presentation list.", "\t"}));
}

TEST_F(IPCTest, AnIdleListenerStopsWithinOneReceiveTimeout) {
  // A listener of its own (the Core's is closed first: one address, one listener).
  m_core.reset();
  auto fastest = std::chrono::milliseconds::max();
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto listener = std::make_unique<NNGListener>(nullptr);
    ASSERT_TRUE(listener->IsListening());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = Clock::now();
    listener.reset();
    fastest = std::min(fastest,
                       std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
  }
  EXPECT_LT(fastest.count(), 200);
}

TEST_F(IPCTest, ThePeerOfAnotherUserIsClosedBeforeItIsHeard) {
  if (geteuid() != 0 || OvTest::RunCommand("command -v setpriv nngcat >/dev/null") != 0)
    GTEST_SKIP() << "needs root, setpriv and nngcat";
  // Let the other user reach the socket at all, so that only the engine's check stands.
  const std::string socket = IPC::GetSocketPath();
  for (std::filesystem::path p = std::filesystem::path(socket).parent_path();
       p.string().size() >= Home().string().size(); p = p.parent_path())
    chmod(p.c_str(), 0711);
  chmod(socket.c_str(), 0777);
  const std::string request = (Home() / "request.bin").string();
  OvTest::WriteFile(request, Request(11, ""));
  chmod(request.c_str(), 0644);
  chmod(Home().c_str(), 0711);
  std::string out;
  WhileFrames([&] {
    return OvTest::RunCommand(
        "setpriv --reuid=65534 --regid=65534 --clear-groups nngcat --pair0 "
        "--dial " +
            IPC::GetAddress() + " --file " + request + " --hex --recv-timeout 1 2>&1",
        &out);
  });
  EXPECT_EQ(out.find("Closed"), std::string::npos) << out;
  // The channel still serves its own user.
  EXPECT_EQ(Exchange(11, ""), (std::vector<std::string>{"Closed opened projects.", "\t"}));
}

TEST_F(IPCTest, TheSocketIsTheOwnersAloneWhateverTheUmask) {
  // A listener made under a permissive umask.
  m_core.reset();
  const mode_t saved = umask(0);
  m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  umask(saved);
  ASSERT_TRUE(m_core->GetNNGListener()->IsListening());
  struct stat info {};
  ASSERT_EQ(stat(IPC::GetSocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IPCTest, AConnectionDroppedBeforeTheHandshakeDoesNotEndTheChannel) {
  // A local process that connects and leaves at once (this nng then accepts no one again
  // until its endpoint is made anew).
  for (int i = 0; i < 2; ++i) {
    const int probe = ConnectRaw();
    EXPECT_GE(probe, 0);
    if (probe >= 0) close(probe);
  }
  // Served again once the endpoint has been made anew (its socket file is a new one).
  // (An inode number may come back at once: the change time tells the files apart.)
  auto made = [] {
    struct stat info {};
    if (stat(IPC::GetSocketPath().c_str(), &info) != 0) return std::pair<long, long>(0, 0);
    return std::pair<long, long>(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
  };
  const auto before = made();
  const auto start = Clock::now();
  while ((made() == before || made().first == 0) && Clock::now() - start < std::chrono::seconds(15))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::vector<std::string> replies = WhileFrames([&] {
    RawPeer peer(Listener());
    peer.Send(Request(4, ""));
    return Texts(peer.Receive(1, std::chrono::milliseconds(3000)));
  });
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(12));
  EXPECT_EQ(replies, (std::vector<std::string>{"Refreshed project and presentation list.", "\t"}));
}

TEST_F(IPCTest, OpenProjectNamesOnlyLibraryEntries) {
  m_core->GetVolumeLibrary()->PutEntry(
      [] {
        VolumeLibrary::LibraryEntry e;
        e.name = "s";
        e.path = "/nowhere/s/s.ovg";
        return e;
      }(),
      "", false);
  EXPECT_EQ(Exchange(0, "x"), (std::vector<std::string>{"No project named x was found.", "\t"}));
  EXPECT_EQ(Exchange(0, "s\ty"), (std::vector<std::string>{"No project named y was found.", "\t"}));
  // An entry whose file is gone is answered at once, not after the opening's bound.
  const auto start = Clock::now();
  EXPECT_EQ(Exchange(0, "s"),
            (std::vector<std::string>{"The file of project s is missing: /nowhere/s/s.ovg", "\t"}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST_F(IPCTest, ShaderSettingsGoOutAndComeBackAsOneLengthPrefixedText) {
  const std::string file = (Home() / "shaders.bin").string();
  EXPECT_EQ(Exchange(3, file),
            (std::vector<std::string>{"Cannot export shader settings because no project is open.",
                                      "\t"}));
  OpenCurrentProject();
  RenderSchemes* schemes = BaseProject::ToVoxelProject(m_core->GetProject())->GetRenderSchemes();
  const std::string before = schemes->Serialize().toStyledString();
  EXPECT_EQ(Exchange(3, file),
            (std::vector<std::string>{"Exported shader settings to \"" + file + "\".", "\t"}));
  std::string checked;
  ASSERT_EQ(OvTest::RunPython("import struct, json\n"
                              "b = open('" +
                                  file +
                                  "', 'rb').read()\n"
                                  "n = struct.unpack('<i', b[:4])[0]\n"
                                  "assert n == len(b) - 4, (n, len(b))\n"
                                  "assert b[-1:] == b'\\n' and b.count(b'\\n') == 1\n"
                                  "print(type(json.loads(b[4:])).__name__)\n",
                              &checked),
            0)
      << checked;
  EXPECT_EQ(checked, "dict\n");

  // A plain JSON file changes nothing.
  const std::string plain = (Home() / "plain.json").string();
  OvTest::WriteFile(plain, "{\"a\": 1}\n");
  schemes->Deserialize(Json::Value(Json::objectValue));
  const std::string emptied = schemes->Serialize().toStyledString();
  EXPECT_EQ(
      Exchange(2, plain),
      (std::vector<std::string>{"Could not read shader settings from \"" + plain + "\".", "\t"}));
  EXPECT_EQ(schemes->Serialize().toStyledString(), emptied);
  // Nor does one nested 5,000 deep (the length prefix right): refused like any unreadable one.
  const std::string nested = (Home() / "nested.bin").string();
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  std::string prefixed(4, '\0');
  const uint32_t deepLength = uint32_t(deep.size());
  std::memcpy(prefixed.data(), &deepLength, 4);
  OvTest::WriteFile(nested, prefixed + deep);
  EXPECT_EQ(
      Exchange(2, nested),
      (std::vector<std::string>{"Could not read shader settings from \"" + nested + "\".", "\t"}));
  EXPECT_EQ(schemes->Serialize().toStyledString(), emptied);

  EXPECT_EQ(Exchange(2, file),
            (std::vector<std::string>{"Loaded shader settings from \"" + file + "\".", "\t"}));
  EXPECT_EQ(schemes->Serialize().toStyledString(), before);

  const std::string missing = (Home() / "missing.bin").string();
  EXPECT_EQ(Exchange(2, missing),
            (std::vector<std::string>{
                "Could not open shader settings JSON file at \"" + missing + "\".", "\t"}));
  const std::string folder = Home().string();
  EXPECT_EQ(Exchange(3, folder), (std::vector<std::string>{
                                     "Could not open file \"" + folder + "\" for writing.", "\t"}));
}

// A numbered series of eight 32 x 24 16-bit TIFF planes in `folder`: s_000.tif ... s_007.tif.
void WriteSeries(const std::string& folder, const std::string& extension = "tif") {
  std::string out;
  ASSERT_EQ(
      OvTest::RunPython("import numpy as np, tifffile\n"
                        "from PIL import Image\n"
                        "for z in range(8):\n"
                        "  a = (np.arange(32 * 24, dtype=np.uint16).reshape(24, 32) * 40 + z)\n"
                        "  if '" +
                            extension +
                            "' == 'tif':\n"
                            "    tifffile.imwrite('" +
                            folder +
                            "/s_%03d.tif' % z, a)\n"
                            "  else:\n"
                            "    Image.fromarray((a % 256).astype(np.uint8)).save('" +
                            folder + "/s_%03d.png' % z)\n",
                        &out),
      0)
      << out;
}

TEST_F(IPCTest, CreateProjectConvertsTheSeriesListsItAndSetsItsVoxelSize) {
  const std::string series = (Home() / "series").string();
  const std::string output = (Home() / "out").string();
  std::filesystem::create_directories(series);
  std::filesystem::create_directories(output);
  WriteSeries(series);

  std::vector<RawPeer::Reply> replies = WhileFrames([&] {
    RawPeer peer(Listener());
    peer.Send(Request(1, series + "/s_000.tif\t" + output + "\tn\t8\t0.5,0.5,2"));
    return peer.Receive();
  });
  std::vector<std::string> texts = Texts(replies);
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts.front(), "Found 8 file(s) from which to create the project.");
  EXPECT_EQ(texts[1], "Marked for downsampling to 8-bit.");
  size_t at = 2;
  int last = 0;
  for (; at < texts.size() && texts[at].rfind("Creating project: ", 0) == 0; ++at) {
    const int percent = std::stoi(texts[at].substr(18));
    EXPECT_GT(percent, last);
    last = percent;
  }
  ASSERT_EQ(
      std::vector<std::string>(texts.begin() + long(at), texts.end()),
      (std::vector<std::string>{"Finished creating project.", "Added project \"n\" to library.",
                                "Voxel size set to (0.5, 0.5, 2).", "\t"}));
  // At most one reply per 10 ms poll (the peer's clock jitters: the span is checked).
  EXPECT_GE(replies.back().at - replies.front().at,
            std::chrono::milliseconds(9) * long(replies.size() - 1));

  const VolumeLibrary::LibraryEntry entry = m_core->GetVolumeLibrary()->GetEntry("n");
  EXPECT_EQ(entry.path, output + "/n/n.ovg");
  EXPECT_EQ(entry.dataType, ProjectIO::GetDataTypeAsString(ProjectIO::UINT16));
  ProjectIO::Project project = ProjectIO::OpenProject(entry.path);
  EXPECT_EQ(project.GetDataType(), ProjectIO::UINT8);
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
  project.Close();

  // Two values: built and listed, the size refused.
  texts = Exchange(1, series + "/s_000.tif\t" + output + "\tm\t\t1,2");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2],
            "Voxel size was not applied; not enough comma-separated dimensions were found.");
  EXPECT_TRUE(m_core->GetVolumeLibrary()->HasEntry("m"));
}

TEST_F(IPCTest, CreateProjectRefusesWhatItCannotBuildAndRemovesNothing) {
  const std::string series = (Home() / "series").string();
  const std::string output = (Home() / "out").string();
  std::filesystem::create_directories(series);
  std::filesystem::create_directories(output + "/keep");
  OvTest::WriteFile(output + "/keep/file", "x");
  WriteSeries(series, "png");
  // What stands at folder/name stays when the request is refused.
  OvTest::WriteFile(output + "/keep.txt", "kept");
  // A kind nothing reads.
  OvTest::WriteFile(series + "/notes.txt", "scanner notes");
  const struct {
    std::string text;
    std::string reply;
  } cases[] = {
      {series + "/notes.txt\t" + output + "\tp\t\t",
       "The format of the specified files is not yet supported for project creation."},
      {series + "/none.tif\t" + output + "\tp\t\t",
       "The file at \"" + series + "/none.tif\" could not be found."},
      {series + "/none.tif\t" + output + "\tkeep.txt\t\t",
       "The file at \"" + series + "/none.tif\" could not be found."},
      {series + "/notes.txt\t" + output + "\tkeep.txt\t\t",
       "The format of the specified files is not yet supported for project creation."},
      {series + "/s_000.png\t" + output + "\t../keep\t\t",
       "Invalid project name or output folder."},
      {series + "/s_000.png\t" + output + "\t..\t\t", "Invalid project name or output folder."},
      {series + "/s_000.png\trelative\tp\t\t", "Invalid project name or output folder."},
      {series + "/s_000.png\t" + output, "Expected five tab-separated fields."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Exchange(1, c.text), (std::vector<std::string>{c.reply, "\t"})) << c.text;
  // A series with a page cut short, named by its file; what stands at folder/name stays.
  const std::string cut = (Home() / "cut").string();
  std::filesystem::create_directories(cut);
  WriteSeries(cut);
  const std::string page = cut + "/s_002.tif";
  std::filesystem::resize_file(page, std::filesystem::file_size(page) / 2);
  const std::vector<std::string> refused = Exchange(1, page + "\t" + output + "\tkeep.txt\t\t");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].rfind("Creating project failed: '" + page + "' is incomplete: ", 0), 0u)
      << refused[0];
  EXPECT_TRUE(std::filesystem::exists(output + "/keep/file"));
  EXPECT_TRUE(std::filesystem::is_regular_file(output + "/keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(output + "/p"));
}

// The format table's inputs (the same as `convert`'s and the Python open functions', in
// sourceformats_test): each becomes the project its file holds, or is refused in the one line
// the other paths give, with nothing made.
TEST_F(IPCTest, CreateProjectOpensEveryFormatThroughTheFormatTable) {
  const std::string files = (Home() / "files").string();
  const std::string output = (Home() / "out").string();
  std::filesystem::create_directories(files);
  std::filesystem::create_directories(output);
  std::string written;
  ASSERT_TRUE(OvTest::WriteSourceFixtures(files, &written)) << written;
  int n = 0;
  for (const OvTest::SourceCase& c : OvTest::SourceCases(files)) {
    SCOPED_TRACE(c.name);
    const std::string name = "p" + std::to_string(++n);
    const std::vector<std::string> texts =
        Exchange(1, c.reference + "\t" + output + "\t" + name + "\t\t");
    if (!c.refusal.empty()) {
      EXPECT_EQ(texts, (std::vector<std::string>{"Creating project failed: " + c.refusal, "\t"}));
      EXPECT_FALSE(std::filesystem::exists(output + "/" + name));
      continue;
    }
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(),
              "Found " + std::to_string(c.files) + " file(s) from which to create the project.");
    EXPECT_EQ(texts[texts.size() - 2], "Added project \"" + name + "\" to library.");
    ProjectIO::Project project = ProjectIO::OpenProject(output + "/" + name + "/" + name + ".ovg");
    ASSERT_FALSE(project.IsEmpty());
    EXPECT_EQ(project.GetUnpaddedImageDimensions(), c.size);
    EXPECT_EQ(int(project.GetChannelCount()), c.channels);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(project.GetVoxelSize()[axis], c.voxelSize[axis], c.voxelSize[axis] * 1e-4f)
          << axis;
    EXPECT_EQ(project.GetVoxelUnit(), c.unit);
    EXPECT_EQ(project.GetFrameCount(), c.frames);
    project.Close();
    const std::string voxels =
        OvTest::ProjectVoxels(output + "/" + name + "/" + name + ".ovg", c.size, c.frames);
    EXPECT_TRUE(voxels == OvTest::ReadFile(c.raw)) << "voxels differ from numpy's";
  }
}

TEST_F(IPCTest, ConfettiCountsAreDigitsClampedToFifty) {
  ConfettiManager& confetti = *m_core->GetConfettiManager();
  const int perCelebration = [&] {
    const int before = confetti.GetBurstCount();
    confetti.StartConfetti();
    return confetti.GetBurstCount() - before;
  }();
  ASSERT_GT(perCelebration, 0);
  const struct {
    const char* count;
    int celebrations;  // -1: refused
  } cases[] = {{"0", 1}, {"7", 7}, {"120", 50}, {"3x", -1}, {"", -1}, {"1234567890", -1}};
  for (const auto& c : cases) {
    const int before = confetti.GetBurstCount();
    const std::vector<std::string> replies = Exchange(7, c.count);
    if (c.celebrations < 0) {
      EXPECT_EQ(replies,
                (std::vector<std::string>{"Invalid argument for shooting confetti.", "\t"}))
          << c.count;
      EXPECT_EQ(confetti.GetBurstCount(), before) << c.count;
    } else {
      EXPECT_EQ(replies, (std::vector<std::string>{"Shooting confetti.", "\t"})) << c.count;
      EXPECT_EQ(confetti.GetBurstCount() - before, c.celebrations * perCelebration) << c.count;
    }
  }
}

TEST_F(IPCTest, SessionCommandsRefuseWhatTheyCannotDo) {
  // Nothing plays: a blank only closes; unknown presentations are named.
  EXPECT_EQ(Exchange(5, " "), (std::vector<std::string>{"\t"}));
  EXPECT_EQ(Exchange(5, "none"),
            (std::vector<std::string>{"No presentation named none was found.", "\t"}));
  EXPECT_EQ(Exchange(12, "none"),
            (std::vector<std::string>{"No presentation named none was found.", "\t"}));
  // Leaving while not connected.
  EXPECT_EQ(Exchange(6, " "),
            (std::vector<std::string>{"Disconnecting from multiplayer server.", "\t"}));
  // A log-in without two words sends no request.
  EXPECT_EQ(Exchange(9, "token"), (std::vector<std::string>{"Authentication has failed.", "\t"}));
}

TEST_F(IPCTest, ABlankStopsThePlayingPresentationAndNothingElse) {
  OvTest::TempDir folder;
  OvTest::StartLongPresentation(*m_core, folder.Path());
  ASSERT_EQ(m_core->GetPresentationManager()->GetState(), PresentationManager::Playing);
  EXPECT_EQ(Exchange(5, " "),
            (std::vector<std::string>{"The current presentation is stopped.", "\t"}));
  EXPECT_EQ(m_core->GetPresentationManager()->GetState(), PresentationManager::Stopped);
  EXPECT_EQ(m_core->GetNarrationPlayer()->GetState(), NarrationPlayer::Idle);
}

TEST_F(IPCTest, JoiningARoomAsksTheDirectoryAndChecksTheStateProtocol) {
  Json::Value routes = OvTest::JsonOf(R"({
    "/v1/serverApp/findPrivateInstance/old111/": [{"json": {"public_ip": "10.0.0.9",
      "instance_id": "older", "proc_hash": "another build"}}]
  })");
  std::unique_ptr<OvTest::HttpsStub> directory = OvTest::StartTrustedStub(routes);
  ASSERT_TRUE(directory);
  ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", directory->BaseUrl());
  // The directory answers 404 for an unknown code: "DNE".
  EXPECT_EQ(Exchange(6, "abc123"),
            (std::vector<std::string>{"Could not find a server with access code: abc123", "\t"}));
  EXPECT_EQ(Exchange(6, "old111"),
            (std::vector<std::string>{
                "This version of Orvanta is not compatible with the selected server.", "\t"}));
  EXPECT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::State::NotInitialised);
  ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", "");
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
}

// With the shipped settings (no room directory) the room of a code is the server on this
// machine that answers with it.
TEST_F(IPCTest, WithoutADirectoryTheServerOfTheCodeOnThisMachineIsJoined) {
  ASSERT_EQ(ConfigManager::GetStringVariable("roomDirectoryBaseUrl"), "");
  MultiplayerServer server;
  server.SetAccessCode("lab123");
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "lab"));
  EXPECT_EQ(Exchange(6, "zzz999"),
            (std::vector<std::string>{"Could not find a server with access code: zzz999", "\t"}));
  EXPECT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::State::NotInitialised);
  EXPECT_EQ(Exchange(6, "lab123"),
            (std::vector<std::string>{"Connecting to the selected server.", "\t"}));
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  EXPECT_EQ(client.GetConnectedServer().name, "lab");
  EXPECT_NE(client.GetConnectedServer().address, 0u);
  EXPECT_EQ(Exchange(6, " "),
            (std::vector<std::string>{"Disconnecting from multiplayer server.", "\t"}));
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::NotInitialised);
}

TEST_F(IPCTest, AMessageIsWrappedOntoTheHeadsUpDisplayForFifteenSeconds) {
  const std::string text(300, 'w');
  EXPECT_EQ(Exchange(8, "hello " + text), (std::vector<std::string>{"Message displayed.", "\t"}));
  const HUD::Message& shown = m_core->GetHUD()->GetLastMessage();
  EXPECT_EQ(shown.milliseconds, 15000);
  EXPECT_EQ(shown.text.rfind("hello", 0), 0u) << shown.text;
}

TEST_F(IPCTest, AMessageOfAMillionCharactersRepliesWithinASecondAndNeverHoldsTheFrame) {
  const std::string word(1000000, 'w');
  const auto start = Clock::now();
  auto exchange = std::async(std::launch::async, [&] {
    RawPeer peer(Listener());
    peer.Send(Request(8, word));
    return Texts(peer.Receive());
  });
  // The bounds are stretched for the machine's load: on a busy machine a frame's step that
  // does no more work still takes longer by the clock.
  Clock::duration longestStep{};
  while (exchange.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
         Clock::now() < start + std::chrono::seconds(20)) {
    const auto stepStart = Clock::now();
    TaskManager::GetInstance()->Update();
    longestStep = std::max(longestStep, Clock::now() - stepStart);
  }
  EXPECT_EQ(exchange.get(), (std::vector<std::string>{"Message displayed.", "\t"}));
  EXPECT_LT(Clock::now() - start, OvTest::Scaled(std::chrono::seconds(1)));
  EXPECT_LT(longestStep, OvTest::Scaled(std::chrono::milliseconds(100)));
  const HUD::Message& shown = m_core->GetHUD()->GetLastMessage();
  EXPECT_EQ(shown.text.rfind("www", 0), 0u);
  EXPECT_LT(shown.text.size(), 2 * DisplayMessageCommand::kMaxMessageBytes);
  EXPECT_NE(shown.text.find("\xE2\x80\xA6"), std::string::npos);
}

TEST_F(IPCTest, ShuttingDownRepliesBeforeItAsksTheHostToClose) {
  struct CloseRequest : CSharpCallback {
    void PerformVoidCallback() override { ++calls; }
    int calls = 0;
  } host;
  m_core->SetCloseOrvantaFromLayoutManagerCallback(&host);
  EXPECT_EQ(Exchange(10, ""), (std::vector<std::string>{"Orvanta is shutting down.", "\t"}));
  EXPECT_EQ(host.calls, 1);
  m_core->SetCloseOrvantaFromLayoutManagerCallback(nullptr);
}

TEST_F(IPCTest, TheDialerPrintsTheRepliesAndReturnsAfterTheClosingOne) {
  {
    NNGDialer dialer;
    testing::internal::CaptureStdout();
    const int unconnected = dialer.SendMessage(11, std::string(1, '\0'));
    EXPECT_TRUE(WhileFrames([&] { return dialer.Connect(); }));
    const int sent = WhileFrames([&] { return dialer.SendMessage(4, std::string(1, '\0')); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(unconnected, -1);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(printed,
              "ERROR: Cannot send message from invalid dialer.\n"
              "Refreshed project and presentation list.\n");
  }

  // Dialers one after another, each right after the last one went: none is lost.
  for (int i = 0; i < 5; ++i) {
    NNGDialer next;
    ASSERT_TRUE(next.Connect());
    testing::internal::CaptureStdout();
    EXPECT_EQ(WhileFrames([&] { return next.SendMessage(4, std::string(1, '\0')); }), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Refreshed project and presentation list.\n");
  }

  // An engine that is gone: the request is not answered and the call returns.
  NNGDialer other;
  ASSERT_TRUE(WhileFrames([&] { return other.Connect(); }));
  m_core.reset();
  testing::internal::CaptureStdout();
  const int lost = other.SendMessage(11, std::string(1, '\0'));
  const std::string lostText = testing::internal::GetCapturedStdout();
  EXPECT_EQ(lost, -1);
  EXPECT_NE(lostText.find("ERROR:"), std::string::npos) << lostText;
}

TEST_F(IPCTest, IdlePeersGiveTheirPlaceToTheNextOne) {
  // Processes of this user that connect and say nothing, dialling again whenever they lose
  // the place (Debian's nngcat, waiting a minute for a message), and raw connections that
  // never finish their handshake.
  const std::string address = IPC::GetAddress();
  std::vector<pid_t> idle;
  for (int i = 0; i < 3; ++i) {
    const char* argv[] = {"nngcat",         "--pair0", "--dial", address.c_str(),
                          "--recv-timeout", "60",      nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "nngcat", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    idle.push_back(pid);
  }
  std::vector<int> raw;
  for (int i = 0; i < 50; ++i)
    if (const int probe = ConnectRaw(); probe >= 0) raw.push_back(probe);
  // Requests one after another, as `orvanta send` makes them: each is answered within the
  // dialer's own wait, however often the idle ones take the place back in between.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // An idle one holds the place again: nngcat dials again after a backoff of its own,
    // which a loaded machine stretches to seconds. Seen once: the listener may hand the
    // place on to the next idle one right after, and a second look could fall between.
    const auto retaken = Clock::now() + std::chrono::seconds(30);
    bool held = Listener()->HasPeer();
    while (!held && Clock::now() < retaken) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      held = Listener()->HasPeer();
    }
    EXPECT_TRUE(held);
    NNGDialer dialer;
    ASSERT_TRUE(dialer.Connect());
    const auto start = Clock::now();
    testing::internal::CaptureStdout();
    const int sent = WhileFrames([&] { return dialer.SendMessage(4, std::string(1, '\0')); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Refreshed project and presentation list.\n");
    EXPECT_EQ(sent, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    std::printf("answered after %.2f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
  }
  for (pid_t pid : idle) {
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "an idle peer gave up";
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  for (int probe : raw) close(probe);
}

TEST_F(IPCTest, EveryReplyGoesToThePeerThatAskedOrNowhere) {
  // A asks for a step of the frame thread (which does not run yet) and leaves before its
  // reply; B connects and asks for another thing. B gets its own reply, and only that.
  {
    RawPeer a(Listener());
    a.Send(Request(4, ""));
    ASSERT_TRUE(OvTest::WaitUntil([&] { return Listener()->IsServing(); }));
  }
  ASSERT_TRUE(OvTest::WaitUntil([&] { return !Listener()->HasPeer(); }));
  RawPeer b(Listener());
  const auto replies = WhileFrames([&] {
    b.Send(Request(11, ""));
    return Texts(b.Receive());
  });
  EXPECT_EQ(replies, (std::vector<std::string>{"Closed opened projects.", "\t"}));
  // Nothing of A's is left for B's next request either.
  const auto next = WhileFrames([&] {
    b.Send(Request(99, ""));
    return Texts(b.Receive());
  });
  EXPECT_EQ(next, (std::vector<std::string>{"\t"}));
}

TEST_F(IPCTest, APeerThatNeverReadsIsClosedAndLocksNobodyOut) {
  // Another process of this user (through Debian's libnng) asks without pause and never reads
  // a reply. A request of `orvanta send` beside it is answered within the dialer's own wait.
  OvTest::LogCapture log;
  const char* kGreedy = R"(
import ctypes, sys, time
nng = ctypes.CDLL('libnng.so.1')
class Socket(ctypes.Structure):
    _fields_ = [('id', ctypes.c_uint32)]
s = Socket()
assert nng.nng_pair0_open(ctypes.byref(s)) == 0
nng.nng_socket_set_ms(s, b'send-timeout', 100)
assert nng.nng_dial(s, sys.argv[1].encode(), None, 0) == 0
request = (99).to_bytes(4, 'little') + b'\0'
print('ready', flush=True)
sent = failed = 0
end = time.time() + 20
while time.time() < end:
    if nng.nng_send(s, request, len(request), 0) == 0:
        sent += 1
    else:
        failed += 1
        if failed == 1:
            print('refused after', sent, flush=True)
)";
  OvTest::PythonPeer greedy(kGreedy, {IPC::GetAddress()});
  ASSERT_TRUE(greedy.Ready());
  ASSERT_TRUE(OvTest::WaitUntil([&] { return Listener()->HasPeer(); }));
  NNGDialer dialer;
  ASSERT_TRUE(dialer.Connect());
  const auto start = Clock::now();
  testing::internal::CaptureStdout();
  const int sent = WhileFrames([&] { return dialer.SendMessage(4, std::string(1, '\0')); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Refreshed project and presentation list.\n");
  EXPECT_EQ(sent, 0);
  std::printf("answered after %.2f s\n",
              std::chrono::duration<double>(Clock::now() - start).count());
  EXPECT_TRUE(log.Contains("closed a connection that reads none of its replies")) << log.Text();
  const std::optional<std::string> refused = greedy.ReadLine(5000);
  EXPECT_TRUE(refused && refused->rfind("refused after", 0) == 0);
  if (refused) std::printf("the greedy peer %s requests\n", refused->c_str());
}

TEST(IPCDialer, ConnectWithoutAnEngineGivesTheWaitHint) {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  NNGDialer dialer;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(dialer.Connect());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Attempting to connect to Orvanta, please wait...\n");
}

TEST(IPCAddress, TheSocketIsInAPrivateFolder) {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  const std::filesystem::path runtime = home.Path() / "run";
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  env.Set("XDG_RUNTIME_DIR", runtime.string());
  EXPECT_EQ(IPC::GetSocketPath(), runtime.string() + "/Orvanta.ipc");
  EXPECT_EQ(IPC::GetAddress(), "ipc://" + runtime.string() + "/Orvanta.ipc");
  // A runtime folder others may write to is passed over for the state folder.
  chmod(runtime.c_str(), 0777);
  const std::string state = IPC::GetSocketPath();
  EXPECT_EQ(state, (home.Path() / ".local/state/Orvanta.ipc").string());
  struct stat info {};
  ASSERT_EQ(stat((home.Path() / ".local/state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace
