// Avatars: cache names and versions, downloads from a python3 HTTP peer (the query, refused
// addresses and bodies), following the shared state's addresses, the model check, and the
// draw's choices (morph targets, mouth, blink, which meshes) as recorded without OpenGL.
// The test models come from glbgen.py and are read by `assimp info` as well.
#include "avatarmanager/avatarmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

// The loader as the engine builds it: no image writing, no images outside the file.
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include "configsettings/configmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

namespace {

// Serves the files of argv[1] by their base name; "/big.glb" is 40 MiB. Prints "GET <path>"
// for each request.
const char* kAvatarServer = R"(
import http.server, os, sys
folder = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print('GET', self.path, flush=True)
        name = os.path.basename(self.path.split('?')[0])
        if name == 'big.glb':
            body = bytes(40 << 20)
        else:
            try:
                body = open(os.path.join(folder, name), 'rb').read()
            except OSError:
                self.send_response(404)
                self.end_headers()
                return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

std::string Generate(const std::filesystem::path& out, const std::string& options) {
  const std::string script = std::string(OV_TEST_SOURCE_DIR) + "/avatarmanager/glbgen.py";
  EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote(script) + " " +
                               OvTest::ShellQuote(out.string()) + " " + options),
            0);
  return out.string();
}

std::filesystem::path Cache(const std::string& name) {
  return QF::FileSystem::GetAbsolutePath("avatars/" + name, QF::Location::LocalAppData).string();
}

class AvatarTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(Cache("").parent_path()); }
  // Copies a generated model into the cache under `name`.
  void Cached(const std::string& name, const std::string& options) {
    Generate(Cache(name), options);
  }
  // Runs updates until the pool's work and its completions are done.
  void Settle(AvatarManager& manager, const AvatarManager::SessionView& session = {}) {
    for (int i = 0; i < 50; ++i) {
      manager.WaitForPool(2000);
      manager.Update(0.0f, session);
    }
  }
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  OvTest::TempDir files;
};

TEST_F(AvatarTest, CacheNames) {
  // The digest prefix as sha256sum gives it for the first address.
  std::string digest;
  ASSERT_EQ(OvTest::RunCommand("printf %s 'https://h/a/abc.glb' | sha256sum", &digest), 0);
  EXPECT_EQ(AvatarManager::CacheName("https://h/a/abc.glb", 3),
            digest.substr(0, 24) + "-abc.3.glb");
  struct Case {
    std::string url;
    unsigned version;
    std::string name;  // after the digest and "-"
  } cases[] = {
      {"https://h/a/abc.glb", 3, "abc.3.glb"},
      {"abc.glb", 0, "abc.0.glb"},
      {"https://h/a\\b\\noext", 7, "noext7.glb"},
      {"https://h/x/we ird:na$me.glb", 1, "we_ird_na_me.1.glb"},
      {"https://h/x/..", 2, "..2.glb"},
      {"", 0, "0.glb"},
      {"https://h/" + std::string(300, 'n') + ".glb", 4, std::string(64, 'n') + "4.glb"},
  };
  for (const Case& c : cases) {
    const std::string name = AvatarManager::CacheName(c.url, c.version);
    ASSERT_EQ(name.size(), 25 + c.name.size()) << c.url;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 24u) << name;
    EXPECT_EQ(name.substr(24), "-" + c.name) << c.url;
  }
  // Two hosts' files of one name are two entries.
  EXPECT_NE(AvatarManager::CacheName("https://one/avatar.glb", 0),
            AvatarManager::CacheName("https://two/avatar.glb", 0));
}

TEST_F(AvatarTest, TheCacheKeepsItsBoundAndAddressesThatEndAlikeApart) {
  Generate(files / "abc.glb", "--targets 7");
  OvTest::PythonPeer server(kAvatarServer, {files.Path().string()});
  ASSERT_TRUE(server.Ready());
  const std::string base = "http://127.0.0.1:" + server.FirstLine() + "/";
  AvatarManager manager(nullptr);
  // Two addresses whose file names are alike: two entries.
  ASSERT_TRUE(manager.DownloadAvatar(base + "one/abc.glb", 0, 2, true));
  ASSERT_TRUE(manager.DownloadAvatar(base + "two/abc.glb", 0, 3, true));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Cache(AvatarManager::CacheName(base + "one/abc.glb", 0))));
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Cache(AvatarManager::CacheName(base + "two/abc.glb", 0))));
  // A hundred addresses leave the bound, the newest kept.
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(manager.DownloadAvatar(base + "u" + std::to_string(i) + "/abc.glb", 0, 2, true));
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Cache("").parent_path()))
    count += entry.path().extension() == ".glb";
  EXPECT_EQ(count, AvatarManager::kMaxCachedAvatars);
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Cache(AvatarManager::CacheName(base + "u99/abc.glb", 0))));
  EXPECT_FALSE(std::filesystem::exists(Cache(AvatarManager::CacheName(base + "u0/abc.glb", 0))));
}

TEST_F(AvatarTest, DownloadsCacheVersionsAndRefusals) {
  const std::string model = Generate(files / "abc.glb", "--targets 7");
  std::filesystem::copy_file(model, files / "other.glb");
  OvTest::PythonPeer server(kAvatarServer, {files.Path().string()});
  ASSERT_TRUE(server.Ready());
  const std::string base = "http://127.0.0.1:" + server.FirstLine() + "/avatars/";
  AvatarManager manager(nullptr);

  // Another user's avatar: cached under its address and version, the fixed query sent.
  ASSERT_TRUE(manager.DownloadAvatar(base + "abc.glb", 3, 4, true));
  EXPECT_EQ(server.ReadLine(2000),
            "GET /avatars/abc.glb?useHands=false&morphTargets=mouthOpen,mouthSmile,eyesClosed,"
            "mouthShrugLower,browInnerUp,browOuterUpLeft,browOuterUpRight");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Cache(AvatarManager::CacheName(base + "abc.glb", 3))));

  // The own avatar: versions 0, 1, ... 255, 0; another address starts at 0 again.
  ASSERT_TRUE(manager.DownloadAvatar(base + "abc.glb"));
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), base + "abc.glb");
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
  ASSERT_TRUE(manager.DownloadAvatar(base + "abc.glb"));
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 1);
  ConfigManager::SetIntVariable("avatarGlbVersion", 255);
  ASSERT_TRUE(manager.DownloadAvatar(base + "abc.glb"));
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
  ASSERT_TRUE(manager.DownloadAvatar(base + "other.glb"));
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarGlbVersion"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Cache("avatar.glb")));
  Settle(manager);
  EXPECT_TRUE(manager.HasUserAvatar(-1));

  // Refused: plain http elsewhere (no request made), a 40 MiB body, a missing file.
  while (server.ReadLine(200)) {
  }
  EXPECT_FALSE(manager.DownloadAvatar("http://192.0.2.1/x.glb", 0, 2, true));
  EXPECT_FALSE(manager.DownloadAvatar(base + "big.glb", 0, 2, true));
  EXPECT_EQ(server.ReadLine(2000).value_or("").rfind("GET /avatars/big.glb", 0), 0u);
  EXPECT_FALSE(server.ReadLine(300));
  EXPECT_FALSE(std::filesystem::exists(Cache(AvatarManager::CacheName(base + "big.glb", 0))));
  EXPECT_FALSE(manager.DownloadAvatar(base + "missing.glb", 0, 2, true));
  EXPECT_FALSE(std::filesystem::exists(Cache(AvatarManager::CacheName(base + "missing.glb", 0))));

  // Forgetting the own avatar deletes its files and clears the settings.
  manager.DeleteAvatar();
  EXPECT_FALSE(std::filesystem::exists(Cache("avatar.glb")));
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarGlbURL"), "");
}

TEST_F(AvatarTest, TheSessionsAddressesAreFetchedAndLoaded) {
  Generate(files / "abc.glb", "--targets 7");
  OvTest::PythonPeer server(kAvatarServer, {files.Path().string()});
  ASSERT_TRUE(server.Ready());
  const std::string url = "http://127.0.0.1:" + server.FirstLine() + "/abc.glb";
  StateSync::WorldState state;
  state.Initialize();
  std::vector<std::string> urls(32);
  urls[2] = url;
  urls[5] = url;  // slot 5 is not in the session
  state.WriteSection(26, urls);
  state.SetField(StateSync::RecordOffset::UserAvatarVersions + 2, uint8_t(9));
  state.SetChanged(true);
  AvatarManager manager(nullptr);
  AvatarManager::SessionView session{1, 0b110, 0, &state};
  // Not in a session (own slot 0, no narration): nothing happens.
  manager.Update(0.0f, AvatarManager::SessionView{0, 0b110, 0, &state});
  EXPECT_FALSE(server.ReadLine(300));
  // Downloaded on the pool, loaded by a later update.
  manager.Update(0.0f, session);
  EXPECT_TRUE(server.ReadLine(3000));
  Settle(manager, session);
  EXPECT_TRUE(std::filesystem::is_regular_file(Cache(AvatarManager::CacheName(url, 9))));
  EXPECT_EQ(manager.GetSlotModel(2), AvatarManager::CacheName(url, 9));
  EXPECT_TRUE(manager.HasUserAvatar(2));
  EXPECT_FALSE(manager.HasUserAvatar(5));
  EXPECT_FALSE(server.ReadLine(300));  // slot 5 was never fetched
}

TEST_F(AvatarTest, DamagedModelsFailWithoutWritesOrOutsideFiles) {
  AvatarManager manager(nullptr);
  for (const char* options : {"--sparse-past", "--external"}) {
    SCOPED_TRACE(options);
    log.Clear();
    Cached("bad.0.glb", options);
    manager.AddModel(3, "bad.0.glb");
    Settle(manager);
    EXPECT_TRUE(log.Contains("Failed to load the avatar.")) << log.Text();
    EXPECT_FALSE(manager.HasUserAvatar(3));
    EXPECT_FALSE(std::filesystem::exists(Cache("outside.bin")));
  }
  // An own avatar file that does not load leaves no model: a draw of it (the drone's film
  // asks for one) does not make the presenter seem to have one, so the built-in head stays.
  Cached("avatar.glb", "--external");
  manager.AddModel(-1);
  Settle(manager);
  manager.Draw(nullptr, -1, glm::mat4(1.0f), 0.0f, Avatar::Neutral);
  EXPECT_FALSE(manager.HasUserAvatar(-1));
}

// The node tree of a peer's model: a tree passes; a cycle, a second parent and a nesting
// deeper than any avatar's (80,000 nodes in one chain, which the check walks once) are
// refused by name.
TEST(AvatarModel, TheNodeTreeIsCheckedInOnePass) {
  const auto chain = [](size_t count, int loopTo) {
    tinygltf::Model m;
    m.scenes.emplace_back();
    m.scenes[0].nodes = {0};
    m.nodes.resize(count);
    for (size_t n = 0; n + 1 < count; ++n) m.nodes[n].children = {int(n + 1)};
    if (loopTo >= 0) m.nodes.back().children = {loopTo};
    return m;
  };
  struct Case {
    const char* what;
    tinygltf::Model model;
    const char* why;  // null: valid
  };
  tinygltf::Model twoParents = chain(4, -1);
  twoParents.nodes[3].children = {1};
  tinygltf::Model ring = chain(3, -1);
  ring.nodes.resize(5);
  ring.nodes[3].children = {4};
  ring.nodes[4].children = {3};
  const Case cases[] = {
      {"a chain as deep as allowed", chain(AvatarManager::kMaxNodeDepth, -1), nullptr},
      {"one level deeper", chain(AvatarManager::kMaxNodeDepth + 1, -1),
       "the node tree is deeper than 256 levels"},
      {"80,000 nested nodes", chain(80000, -1), "the node tree is deeper than 256 levels"},
      {"a second parent", std::move(twoParents), "the node tree is not a tree"},
      {"a ring apart from the roots", std::move(ring), "the node tree has a cycle"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(AvatarManager::ValidateModel(c.model, why), c.why == nullptr) << c.what << ": " << why;
    if (c.why) {
      EXPECT_EQ(why, c.why) << c.what;
    }
  }
}

TEST_F(AvatarTest, MorphTargetsMouthBlinkAndDrawnMeshes) {
  Cached("seven.0.glb",
         "--targets 7 --meshes Wolf3D_Head:opaque,Glass1:blend,"
         "Wolf3D_Hands:opaque,Glass2:blend,Wolf3D_Body:opaque");
  Cached("many.0.glb", "--targets 52");
  // The system's importer reads the test models.
  for (const char* name : {"seven.0.glb", "many.0.glb"})
    EXPECT_EQ(OvTest::RunCommand("assimp info " + OvTest::ShellQuote(Cache(name).string()) +
                                 " > /dev/null 2>&1"),
              0)
        << name;
  AvatarManager manager(nullptr);
  manager.AddModel(1, "seven.0.glb");
  manager.AddModel(2, "many.0.glb");
  Settle(manager);
  ASSERT_TRUE(manager.GetModel("seven.0.glb"));
  EXPECT_EQ(manager.GetModel("seven.0.glb")->asset.minVersion, "2.0");
  EXPECT_EQ(manager.GetModel("many.0.glb")->asset.minVersion, "1.8");

  manager.Draw(nullptr, 1, glm::mat4(1.0f), 0.3f, Avatar::Sad);
  EXPECT_EQ(manager.GetMorphTargets(), glm::ivec4(0, 6, 5, 2));
  // Opaque meshes first, never the hands, and only the last transparent one, last.
  EXPECT_EQ(manager.GetDrawnMeshes(),
            (std::vector<std::string>{"Wolf3D_Head", "Wolf3D_Body", "Glass2"}));
  manager.Draw(nullptr, 2, glm::mat4(1.0f), 0.3f, Avatar::Sad);
  EXPECT_EQ(manager.GetMorphTargets(), glm::ivec4(0, 2, 30, 40));

  // The mouth: 2 x the opening, at most 1, times the weight x.
  manager.Draw(nullptr, 1, glm::mat4(1.0f), 0.3f, Avatar::Happy);
  EXPECT_FLOAT_EQ(manager.GetHeadWeights().x, 0.6f * 2.0f);
  manager.Draw(nullptr, 1, glm::mat4(1.0f), 0.8f, Avatar::Happy);
  EXPECT_FLOAT_EQ(manager.GetHeadWeights().x, 1.0f * 2.0f);

  // The blink closes the eyes fully 0.2 s before the timer ends, not at all at 0.5 s.
  manager.SetBlinkTimer(1, 0.2f);
  manager.Draw(nullptr, 1, glm::mat4(1.0f), 0.0f, Avatar::Neutral);
  EXPECT_FLOAT_EQ(manager.GetMorphWeights().y, 1.0f);
  manager.SetBlinkTimer(1, 0.5f);
  manager.Draw(nullptr, 1, glm::mat4(1.0f), 0.0f, Avatar::Neutral);
  EXPECT_FLOAT_EQ(manager.GetMorphWeights().y, 0.0f);
  // Emotion 0 sets no weights: z keeps the happy face's 0.45.
  EXPECT_FLOAT_EQ(manager.GetMorphWeights().z, 0.45f);
}

TEST_F(AvatarTest, SeatsAroundTheTable) {
  RoomManager room;
  room.SetTableSeating(1);
  room.SetChairCount(10);
  room.Update(0.0f);
  const std::vector<glm::mat4> chairs = room.GetChairTransforms();
  ASSERT_EQ(chairs.size(), 10u);
  EXPECT_EQ(GetSeatPosition(1, &room), glm::vec3(chairs[8][3]) + glm::vec3(0, 0, 1.1f));
  EXPECT_EQ(GetSeatPosition(0, &room), glm::vec3(chairs[2][3]) + glm::vec3(0, 0, 1.1f));
  EXPECT_EQ(GetTableCenter(), glm::vec3(0.0f, -0.9f, 1.3f));
  // The own seat takes no place in the list: seat 3 of a user in seat 1 is seat 2's chair.
  glm::mat4 head(1.0f);
  GetSeatHeadTransform(head, 3, 1, &room);
  EXPECT_EQ(glm::vec3(head[3]), GetSeatPosition(2, &room));
  room.SetChairCount(8);
  room.Update(0.0f);
  for (int seat = 0; seat < 10; ++seat) EXPECT_EQ(GetSeatPosition(seat, &room), glm::vec3(0.0f));
}

}  // namespace
