// Binary deltas over any bytes: the input is an old state and a delta (fuzzsupport.h
// SplitInput). The delta is decoded against the old bytes, which must never read or write
// outside them; then the old bytes and the input's second part, taken as new bytes, are
// encoded, and the delta must decode back to exactly those new bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "multiplayer/bdelta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const OvFuzz::Split input = OvFuzz::SplitInput(data, size);
  const std::string& old = input.first;
  const std::string& other = input.second;
  std::vector<uint8_t> decoded, delta, back;
  BinaryDeltaDecode(old.data(), old.size(), other.data(), other.size(), decoded);

  if (BinaryDeltaEncode(old.data(), old.size(), other.data(), other.size(), delta) != 0)
    __builtin_trap();
  if (BinaryDeltaDecode(old.data(), old.size(), delta.data(), delta.size(), back) != 0 ||
      back.size() != other.size() ||
      (!back.empty() && std::memcmp(back.data(), other.data(), back.size()) != 0))
    __builtin_trap();
  return 0;
}
