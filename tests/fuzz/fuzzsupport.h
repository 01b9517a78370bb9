// Shared pieces of the fuzz harnesses.
//
// Each harness defines `LLVMFuzzerTestOneInput` for one input format. Built with libFuzzer
// (scripts/fuzz.sh) it is fuzzed; built normally it links replaymain.cpp and feeds every
// file of its saved corpus once. Both call `FuzzSetUp` first: the engine logs nothing
// (unless the environment sets ORVANTA_FUZZ_LOG),
// shows no boxes, holds every setting at its shipped default, and finds its user folders
// (settings, live databases, temporary files) in a private folder that goes with the process.
// Thread safety: harnesses run one input at a time on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "projectfileio/dbaccessor.h"

namespace OvFuzz {

// Once per process: the private folder, the environment pointing into it, the quiet hooks.
void FuzzSetUp();
// The private folder of this process.
const std::filesystem::path& Scratch();
// Writes `size` bytes to `path` (creating its folder), replacing what was there.
void WriteBytes(const std::filesystem::path& path, const uint8_t* data, size_t size);
// Removes everything in `folder`, keeping the folder.
void Empty(const std::filesystem::path& folder);
// A project database in the private folder, opened at the first call and kept open (opening
// one per input would cost more than most inputs); every record is deleted on each call.
ProjectIO::DBAccessor& EmptyDB();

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

// Several named files in one input: records taken apart one after the other as SplitInput
// does (the second part of one is the rest), each a name, a NUL, then the file's bytes.
// Names become relative paths of components made of letters, digits, '.', '_' and '-' (no
// "." or ".."); a record without such a name is dropped. At most `limit` files.
struct File {
  std::string name;
  std::string bytes;
};
std::vector<File> SplitFiles(const uint8_t* data, size_t size, size_t limit = 32);
// The inverse, for writing seeds.
std::string JoinFiles(const std::vector<File>& files);
// Empties `folder` (creating it), writes the files into it and returns their paths in order.
std::vector<std::filesystem::path> WriteFiles(const std::filesystem::path& folder,
                                              const std::vector<File>& files);

}  // namespace OvFuzz
