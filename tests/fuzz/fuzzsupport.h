// Shared pieces of the fuzz harnesses.
//
// Each harness defines `LLVMFuzzerTestOneInput` for one input format. Built with libFuzzer
// (scripts/fuzz.sh) it is fuzzed; built normally it links replaymain.cpp and feeds every
// file of its saved corpus once. Both call `FuzzSetUp` first: the engine logs nothing,
// shows no boxes, and finds its user folders (settings, live databases, temporary files)
// in a private folder that goes with the process.
// Thread safety: harnesses run one input at a time on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace OvFuzz {

// Once per process: the private folder, the environment pointing into it, the quiet hooks.
void FuzzSetUp();
// The private folder of this process.
const std::filesystem::path& Scratch();
// Writes `size` bytes to `path` (creating its folder), replacing what was there.
void WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size);
// Removes everything in `folder`, keeping the folder.
void Empty(const std::filesystem::path& folder);

// Takes the input apart: a little-endian uint32 whose low 31 bits are a length, then that
// many bytes (cut to what is left); what remains after them is the second part. The top
// bit is the harness's to use.
struct Split {
  std::string first;
  std::string second;
};
Split SplitInput(const uint8_t* data, size_t size);
// The inverse, for writing seeds, with the top bit set when `flag` is.
std::string JoinInput(const std::string& first, const std::string& second, bool flag = false);

}  // namespace OvFuzz
