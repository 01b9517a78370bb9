// The room directory relay. So far the record of a scheduled private room, as the host lists
// them, and a relay created in Core's order; the directory's requests come with the online
// services.
#pragma once

#include <cstdint>
#include <string>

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
  ServerSecretaryRelay() = default;
  ServerSecretaryRelay(const ServerSecretaryRelay&) = delete;
  ServerSecretaryRelay& operator=(const ServerSecretaryRelay&) = delete;
};
