// Numbers appended to text exactly as printf writes them in the C locale, whatever the
// process locale is: skeleton files are exchanged with other programs, which read "1.5",
// never "1,5". std::to_chars with a precision is defined as printf's output in the C
// locale and does not go through the formatting machinery per call, which matters for
// exports of hundreds of thousands of lines.
// Thread safety: pure functions.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace NumberText {

// "%lld" / "%d".
inline void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// "%.<precision>g".
inline void AppendGeneral(std::string& out, double value, int precision) {
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  out.append(buffer, result.ptr);
}

// "%.<precision>f". REQUIRES: precision <= 16 (the largest double then takes 309 digits,
// the point and the decimals, within the buffer).
inline void AppendFixed(std::string& out, double value, int precision) {
  char buffer[336];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  out.append(buffer, result.ptr);
}

}  // namespace NumberText
