// Test helper: a multiplayer client joined to a session on the loopback address without a
// server, as the first ping of a server reporting its occupied slots makes it.
#pragma once

#include <cstdint>

class MultiplayerClient;

namespace OvTest {

// Connects `client` to 127.0.0.1 (unless it is connected already) and hands it the ping of a
// server whose session has `slots` occupied; the client is then connected with those slots.
void JoinLoopbackSession(MultiplayerClient& client, uint32_t slots);

}  // namespace OvTest
