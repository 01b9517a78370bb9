// Dotted IPv4 text to a 32-bit address, as the room directory and the host binding pass it.
// Thread safety: none needed; the function keeps no state.
#pragma once

#include <cstdint>
#include <string>

// The address in host order, the first part in bits 31 to 24. Each of the four parts is read
// with `atoi` (not a number gives 0, above 255 keeps its low eight bits); a text with fewer
// than three dots repeats its last part in the remaining bytes ("1.2.3" gives 1.2.3.3).
// `text` is consumed part by part and is left holding its last part.
uint32_t str2ip(std::string& text);
