// The multi-user client. So far only the server record exists, as the host lists servers
// found on the network or in the room directory.
#pragma once

#include <cstdint>
#include <string>

// One multi-user server; a plain value. The default has address 0, empty texts and zeros.
struct ServerInfo {
  uint32_t address = 0;  // IPv4, most significant byte first when printed
  std::string accessCode;
  std::string name;
  std::string region;
  std::string procHash;
  int32_t userCount = 0;
  double pingTime = 0.0;
};
