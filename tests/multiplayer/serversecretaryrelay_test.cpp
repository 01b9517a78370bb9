#include "multiplayer/serversecretaryrelay.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <chrono>
#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "statesync/istateprocessor.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

TEST(AccessCodes, EveryCharacterAtEveryPosition) {
  std::set<char> seen[ServerSecretaryRelay::kAccessCodeLength];
  for (int i = 0; i < 36000; ++i) {
    const std::string code = ServerSecretaryRelay::GenerateAccessCode();
    ASSERT_TRUE(ServerSecretaryRelay::IsValidAccessCode(code)) << code;
    for (size_t p = 0; p < code.size(); ++p) seen[p].insert(code[p]);
  }
  for (const auto& position : seen) EXPECT_EQ(position.size(), 36u);
}

TEST(AccessCodes, Validity) {
  const std::pair<const char*, bool> cases[] = {
      {"abc123", true}, {"000000", true},   {"zzzzzz", true}, {"AB/c12", false}, {"ABC123", false},
      {"abc12", false}, {"abc1234", false}, {"", false},      {"..", false},     {"abc 12", false}};
  for (const auto& [code, valid] : cases)
    EXPECT_EQ(ServerSecretaryRelay::IsValidAccessCode(code), valid) << code;
}

TEST(AccessCodes, ListedAndMalformedDrawsAreSkipped) {
  const std::vector<std::string> inUse = {"aaaaaa", "bbbbbb"};
  std::vector<std::string> draws = {"aaaaaa", "BAD/01", "bbbbbb", "cccccc", "dddddd"};
  size_t next = 0;
  EXPECT_EQ(ServerSecretaryRelay::ChooseAccessCode(inUse, [&] { return draws[next++]; }), "cccccc");
  EXPECT_EQ(next, 4u);

  OvTest::LogCapture capture;
  int calls = 0;
  EXPECT_EQ(ServerSecretaryRelay::ChooseAccessCode(inUse,
                                                   [&] {
                                                     ++calls;
                                                     return std::string("aaaaaa");
                                                   }),
            "");
  EXPECT_EQ(calls, ServerSecretaryRelay::kMaxAccessCodeDraws);
  EXPECT_TRUE(capture.Contains("E: No free access code after 1000 draws"));
}

class TokenPathTest : public OvTest::TempHomeTest {};

TEST_F(TokenPathTest, RemovesAFileOrLinkButNeverAFolder) {
  const std::filesystem::path token =
      QF::FileSystem::GetAbsolutePath("token.json", QF::Location::ProgramData).string();
  std::filesystem::create_directories(token.parent_path());
  EXPECT_FALSE(ServerSecretaryRelay::DeleteTokenPath());

  std::ofstream(token) << "{}";
  EXPECT_TRUE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_FALSE(std::filesystem::exists(token));

  const std::filesystem::path kept = Home() / "kept.json";
  std::ofstream(kept) << "{}";
  std::filesystem::create_symlink(kept, token);
  EXPECT_TRUE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_FALSE(std::filesystem::is_symlink(token));
  EXPECT_TRUE(std::filesystem::exists(kept));  // the link goes, not what it points at

  std::filesystem::create_directories(token / "inside");
  EXPECT_FALSE(ServerSecretaryRelay::DeleteTokenPath());
  EXPECT_TRUE(std::filesystem::is_directory(token / "inside"));
}

TEST(ServerSecretaryRelay, OwnerKeyIsAPlainValue) {
  ServerSecretaryRelay relay;
  EXPECT_EQ(relay.GetOwnerKey(), "-1");
  relay.SetOwnerKey("owner");
  ServerSecretaryRelay copy = relay;
  EXPECT_EQ(copy.GetOwnerKey(), "owner");
}

class RoomDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/serverApp/prepareAndSendRooms/": [{"json": [
        {"public_ip": "10.0.0.1", "instance_id": "one", "region": "eu", "usercount": 2,
         "proc_hash": "h1"},
        {"public_ip": "10.0", "instance_id": "broken"},
        {"public_ip": "192.168.1.20", "instance_id": "two", "usercount": "3"}]}],
      "/v1/serverApp/findPrivateInstance/abc123/": [{"json": {"public_ip": "10.0.0.9",
        "instance_id": "private", "proc_hash": "ph"}}],
      "/v1/serverApp/findPrivateInstance/text00/": [{"text": "<html>"}],
      "/v1/serverApp/getAccessCodes/": [{"json": ["aaaaaa", 5, "bbbbbb"]}],
      "/v1/serverApp/getScheduledRoomsForKey/own%2Fer/": [{"json": [
        {"year": 2024, "month": 3, "day": 7, "hour": 9, "minute": 5, "accessCode": "abc123",
         "duration": 4}]}],
      "/v1/serverApp/checkValidRoomHash/good/": [{"text": "True"}],
      "/v1/serverApp/checkValidRoomHash/lower/": [{"text": "true"}],
      "/v1/serverApp/checkValidRoomHash/upper/": [{"text": "TRUE"}],
      "/v1/serverApp/checkValidRoomHash/newline/": [{"text": "True\n"}],
      "/v1/serverApp/checkValidRoomHash/a%2Fb%3Fc/": [{"text": "True"}],
      "/v1/serverApp/cancelScheduledRoom/r%201/": [{"status": 200}]
    })");
    routes["/v1/serverApp/schedulePrivateInstance/2024/3/7/9/5/abc123/own%2Fer/2/" +
           StateProcessorRegister::GetProcessorHash() + "/"] =
        OvTest::JsonOf(R"([{"status": 200}])");
    m_stub = OvTest::StartTrustedStub(routes);
    ASSERT_TRUE(m_stub);
    ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", m_stub->BaseUrl());
  }
  void TearDown() override {
    ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", "");
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
};

TEST_F(RoomDirectoryTest, PublicRoomsInOrderWithCheckedMembers) {
  OvTest::LogCapture capture;
  const std::vector<ServerInfo> rooms = ServerSecretaryRelay::GetServerInfos();
  ASSERT_EQ(rooms.size(), 2u);
  EXPECT_EQ(rooms[0].address, 0x0A000001u);
  EXPECT_EQ(rooms[0].name, "one");
  EXPECT_EQ(rooms[0].region, "eu");
  EXPECT_EQ(rooms[0].userCount, 2);
  EXPECT_EQ(rooms[0].procHash, "h1");
  EXPECT_EQ(rooms[1].address, 0xC0A80114u);
  EXPECT_EQ(rooms[1].userCount, 0);
  EXPECT_TRUE(
      capture.Contains("W: Room directory reply member \"usercount\" has an unexpected type"));
  EXPECT_TRUE(capture.Contains("broken"));
  const Json::Value request = m_stub->Requests().at(0);
  EXPECT_EQ(request["method"].asString(), "POST");
  EXPECT_EQ(request["body"].asString(),
            "{\"Processor hash\":\"" + StateProcessorRegister::GetProcessorHash() + "\"}\n");
}

TEST_F(RoomDirectoryTest, PrivateRooms) {
  const ServerInfo found = ServerSecretaryRelay::FindPrivateRoom("abc123");
  EXPECT_EQ(found.name, "private");
  EXPECT_EQ(found.address, 0x0A000009u);
  EXPECT_EQ(found.procHash, "ph");
  const ServerInfo unknown = ServerSecretaryRelay::FindPrivateRoom("zzz999");  // 404
  EXPECT_EQ(unknown.name, "DNE");
  EXPECT_EQ(unknown.address, 0u);
  EXPECT_TRUE(unknown.procHash.empty() && unknown.region.empty() && unknown.userCount == 0);
  EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("text00").name, "");  // 200, not JSON
  const size_t before = m_stub->Paths().size();
  EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("AB/c12").name, "DNE");
  EXPECT_EQ(m_stub->Paths().size(), before);

  ServerSecretaryRelay relay;
  relay.SetOwnerKey("own/er");
  PrivateRoomInfo info{2024, 3, 7, 9, 5, 1.5, "abc123"};
  EXPECT_TRUE(relay.SchedulePrivateInstance(info));
  info.accessCode = "../../x";
  EXPECT_FALSE(relay.SchedulePrivateInstance(info));
  const std::vector<PrivateRoomInfo> rooms = relay.GetPrivateRooms();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].year, 2024);
  EXPECT_EQ(rooms[0].minute, 5);
  EXPECT_EQ(rooms[0].accessCode, "abc123");
  EXPECT_EQ(rooms[0].duration, 0.0);
  EXPECT_TRUE(ServerSecretaryRelay::DeleteScheduledRoom("r 1"));
  EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom("unknown"));
  EXPECT_FALSE(ServerSecretaryRelay::DeleteScheduledRoom(".."));

  const std::string code = relay.GetAccessCode();
  EXPECT_TRUE(ServerSecretaryRelay::IsValidAccessCode(code));
  EXPECT_NE(code, "aaaaaa");
}

TEST_F(RoomDirectoryTest, RoomHashes) {
  const std::pair<const char*, bool> cases[] = {{"good", true},   {"lower", false},
                                                {"upper", false}, {"newline", false},
                                                {"a/b?c", true},  {"missing", false}};
  for (const auto& [hash, valid] : cases)
    EXPECT_EQ(ServerSecretaryRelay::checkValidRoomHash(hash), valid) << hash;
  const size_t before = m_stub->Paths().size();
  EXPECT_FALSE(ServerSecretaryRelay::checkValidRoomHash(".."));
  EXPECT_FALSE(ServerSecretaryRelay::checkValidRoomHash(""));
  EXPECT_EQ(m_stub->Paths().size(), before);
}

TEST_F(RoomDirectoryTest, AnAddressInTheClearIsRefused) {
  ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", "http://example.org");
  OvTest::LogCapture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ServerSecretaryRelay::GetServerInfos().empty());
  EXPECT_EQ(ServerSecretaryRelay::FindPrivateRoom("abc123").name, "DNE");
  EXPECT_FALSE(ServerSecretaryRelay::checkValidRoomHash("good"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_TRUE(capture.Contains("E: roomDirectoryBaseUrl must be an https address"));
  EXPECT_TRUE(m_stub->Paths().empty());
}

}  // namespace
