// ServerSecretaryRelay: the engine's client of the back end's room directory.
//
// It lists the public rooms that speak this engine's state protocol, finds a private room by
// its access code, hands out access codes not in use (6 characters of [0-9a-z] from the
// system's random source), schedules, lists and cancels private rooms and checks a room
// hash. Every operation is one blocking request to the setting "roomDirectoryBaseUrl"
// (bounded by "webWaitSeconds"); an unset or refused address, a failed transfer or a reply
// other than 200 gives the operation's failure value. Access codes are checked, and other
// values from outside percent-encoded, before they become part of a request path.
// The relay is a plain value holding the owner key under which scheduled private rooms are
// filed ("-1" until the host sets one).
// Thread safety: any thread but a request worker; a relay's owner key is read and written by
// one thread; the static functions keep no state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "multiplayer/multiplayerclient.h"

// One scheduled private room; a plain value.
struct PrivateRoomInfo {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  double duration = 0.0;  // in the unit the directory uses
  std::string accessCode;
};

class ServerSecretaryRelay {
 public:
  static constexpr const char kAccessCodeAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr size_t kAccessCodeLength = 6;
  // Codes drawn before `ChooseAccessCode` gives up.
  static constexpr int kMaxAccessCodeDraws = 1000;

  // The public rooms, in the directory's order; a room whose "public_ip" is not four
  // decimal parts 0-255 is dropped with a warning. Empty on failure.
  static std::vector<ServerInfo> GetServerInfos();
  // The room with that access code; `name` "DNE" when it is unknown, the code is malformed
  // (no request then) or the request failed. A 200 reply that is no JSON object gives an
  // empty ServerInfo.
  static ServerInfo FindPrivateRoom(const std::string& accessCode);
  // A code not among those the directory lists as in use; "" when none was found.
  std::string GetAccessCode() const;
  // Files the room under the owner key; the duration is sent rounded up. False on refusal.
  bool SchedulePrivateInstance(const PrivateRoomInfo& info) const;
  // The rooms filed under the owner key (the directory sends no duration: 0).
  std::vector<PrivateRoomInfo> GetPrivateRooms() const;
  static bool DeleteScheduledRoom(const std::string& room);
  // True only for the exact reply "True".
  static bool checkValidRoomHash(const std::string& roomHash);

  const std::string& GetOwnerKey() const { return m_ownerKey; }
  void SetOwnerKey(const std::string& key) { m_ownerKey = key; }

  // True for exactly 6 characters of the access-code alphabet.
  static bool IsValidAccessCode(const std::string& code);
  // A fresh code from the system's random source (rejection sampling keeps every character
  // equally likely); "" when the source fails.
  static std::string GenerateAccessCode();
  // The first drawn code that is valid and not in `inUse`; after kMaxAccessCodeDraws draws
  // without one, "" and the error "No free access code after %d draws".
  static std::string ChooseAccessCode(const std::vector<std::string>& inUse,
                                      const std::function<std::string()>& draw);
  // Removes "token.json" from the per-user program-data folder when it is a file or a link;
  // a folder of that name is left alone. False when nothing was removed.
  static bool DeleteTokenPath();

 private:
  std::string m_ownerKey = "-1";
};
