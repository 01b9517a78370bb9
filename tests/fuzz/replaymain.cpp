// The replay program of the harnesses built without libFuzzer: `fuzz_replay NAME INPUT...`
// feeds every file it is given (files, or every file of given folders, in name order) to the
// harness NAME once, as libFuzzer replays a corpus. Allocations are bounded as the fuzzing
// runs bound them: the address space may grow by 2 GiB at most, so an input that makes the
// engine allocate what it claims fails here too. Exit 0 when every input ran.
// A folder may have a skip list beside it, "<folder>.skip": one line per input that reaches a
// known fault in a system library rather than in the engine, its file name, white space and
// the reason. Those inputs stay in the corpus as evidence and are not fed; the replay names
// each one it skips.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzzentries.h"

namespace {

const FuzzHarness* FindHarness(const char* name) {
  for (const FuzzHarness* h = kFuzzHarnesses; h->name; ++h)
    if (std::string(h->name) == name) return h;
  return nullptr;
}

void PrintUsage(const char* program) {
  std::fprintf(stderr, "usage: %s HARNESS CORPUS_FOLDER_OR_FILE...\nharnesses:", program);
  for (const FuzzHarness* h = kFuzzHarnesses; h->name; ++h) std::fprintf(stderr, " %s", h->name);
  std::fprintf(stderr, "\n");
}

uint64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// The skip list of a corpus folder: file name -> reason.
std::map<std::string, std::string> SkipList(std::filesystem::path folder) {
  folder = folder.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  std::map<std::string, std::string> skipped;
  std::ifstream list(folder.string() + ".skip");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, reason;
    fields >> name;
    std::getline(fields >> std::ws, reason);
    if (!name.empty()) skipped[name] = reason;
  }
  return skipped;
}

}  // namespace

int main(int argc, char** argv) {
  const FuzzHarness* harness = argc > 1 ? FindHarness(argv[1]) : nullptr;
  if (!harness) {
    if (argc > 1) std::fprintf(stderr, "no harness named %s\n", argv[1]);
    PrintUsage(argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path given = argv[i];
    if (std::filesystem::is_directory(given)) {
      const std::map<std::string, std::string> skipped = SkipList(given);
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(given)) {
        if (!entry.is_regular_file()) continue;
        const auto known = skipped.find(entry.path().filename().string());
        if (known == skipped.end())
          files.push_back(entry.path());
        else
          std::fprintf(stderr, "skipping %s: known fault outside the engine: %s\n",
                       known->first.c_str(), known->second.c_str());
      }
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      inputs.push_back(given);
    }
  }
  if (inputs.empty()) {
    PrintUsage(argv[0]);
    return 2;
  }
  // Few malloc arenas: each reserves address space that the bound would count.
  mallopt(M_ARENA_MAX, 2);
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = AddressSpaceInUse() + (uint64_t(2) << 30);
  setrlimit(RLIMIT_AS, &limit);
  for (const std::filesystem::path& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
    harness->testOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
