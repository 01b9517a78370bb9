// Dotted IPv4 text to a 32-bit address and back, as the room directory and the host binding
// pass them.
// Thread safety: none needed; the function keeps no state.
#pragma once

#include <cstdint>
#include <string>

// The address in host order, the first part in bits 31 to 24. Each of the four parts is read
// with `atoi` (not a number gives 0, above 255 keeps its low eight bits); a text with fewer
// than three dots repeats its last part in the remaining bytes ("1.2.3" gives 1.2.3.3).
// `text` is consumed part by part and is left holding its last part.
uint32_t str2ip(std::string& text);

// "%d.%d.%d.%d" of bits 31-24, 23-16, 15-8 and 7-0: 0xC0A80001 gives "192.168.0.1".
std::string ip2str(uint32_t address);
