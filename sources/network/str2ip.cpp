/*
 * Converts IPv4 addresses between dotted text and a 32-bit number, one byte per part.
 */
#include "network/str2ip.h"

#include <cstdio>
#include <cstdlib>

uint32_t str2ip(std::string& text) {
  uint32_t address = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const size_t dot = text.find('.');
    const std::string part = text.substr(0, dot);
    address |= (uint32_t(std::atoi(part.c_str())) & 0xFFu) << shift;
    if (dot != std::string::npos) text.erase(0, dot + 1);
  }
  return address;
}

std::string ip2str(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu,
                (address >> 8) & 0xFFu, address & 0xFFu);
  return text;
}
