// Finding a room by its access code without a room directory: the servers of this machine
// (and network) are asked themselves, and only the one with the code is taken.
#include "multiplayer/localroomfinder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "statesync/istateprocessor.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/serverports.h"

namespace {

using namespace std::chrono_literals;

TEST(LocalRooms, TheServerOfTheCodeIsFoundWithTheShippedSettings) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  ASSERT_EQ(ConfigManager::GetStringVariable("roomDirectoryBaseUrl"), "");
  // But for the network: the shipped broadcast address would send the question out of this
  // machine, and a test asks on loopback only.
  ConfigManager::m_variables.SetStringVariable("lanDiscoveryAddress", "127.0.0.1");
  MultiplayerServer other, room;
  other.SetAccessCode("other1");
  room.SetAccessCode("pair42");
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(other, "elsewhere"));
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(room, "lab"));

  // The setting names the room's port: the other server is on a port of its own.
  const ServerInfo found = LocalRooms::FindRoom("pair42");
  EXPECT_EQ(found.name, "lab");
  EXPECT_EQ(found.accessCode, "");
  EXPECT_EQ(found.procHash, StateProcessorRegister::GetProcessorHash());
  // This machine, by loopback.
  EXPECT_EQ(found.address, 0x7F000001u);

  struct Case {
    const char* code;
    const char* why;
  } cases[] = {{"other1", "a server on another port"},
               {"zzzzzz", "a code no server has"},
               {"PAIR42", "not an access code"},
               {"", "no code"}};
  for (const Case& c : cases) {
    const ServerInfo none = LocalRooms::FindLocalRoom(c.code, 1000ms);
    EXPECT_EQ(none.name, "DNE") << c.why;
    EXPECT_EQ(none.address, 0u) << c.why;
  }

  // A room that has ended is no longer found.
  room.Stop();
  EXPECT_EQ(LocalRooms::FindLocalRoom("pair42", 1000ms).name, "DNE");
  EXPECT_EQ(log.Text().find("W: "), std::string::npos) << log.Text();
}

}  // namespace
