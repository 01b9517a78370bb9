// FindLocalRoom: finds a room by its access code without a room directory, by asking the
// servers on this machine and on the local network themselves.
//
// A Discover datagram goes to 127.0.0.1 and to the setting "lanDiscoveryAddress" (the
// network's broadcast address as shipped), both on the port of "multiplayerServerPort";
// every server there answers with its name, access code and processor hash. The first answer
// that carries the code, from that port, is the room: its address is the answer's sender.
// The question is asked again every kAskAgainMs until `wait` has passed. Answers are
// anyone's to send: each is checked for the protocol id, its type and lengths that stay in
// the datagram, and of the texts only what a `ServerInfo` needs is kept.
// Thread safety: any thread; it opens a socket of its own and keeps nothing.
#pragma once

#include <chrono>
#include <string>

#include "multiplayer/multiplayerclient.h"

namespace LocalRooms {

constexpr int kAskAgainMs = 300;

// The room of `accessCode` (`address`, `name` and `procHash` filled; `accessCode` stays
// empty, as in the room directory's answer, so that `MultiplayerClient::Connect` takes it);
// `name` "DNE" when no server answered with it in time or the code is malformed.
ServerInfo FindLocalRoom(const std::string& accessCode,
                         std::chrono::milliseconds wait = std::chrono::milliseconds(3000));

// The room of `accessCode` from the room directory when "roomDirectoryBaseUrl" is set
// (ServerSecretaryRelay::FindPrivateRoom), else from this machine and network
// (FindLocalRoom).
ServerInfo FindRoom(const std::string& accessCode);

}  // namespace LocalRooms
