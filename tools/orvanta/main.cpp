// orvanta: the command-line host of the engine.
//
// It stands in for the desktop host: it loads libOrvanta.so, installs the hooks a host
// owns (log lines and message boxes, answered non-interactively, printed to stderr) and
// runs one subcommand. Bad input gives one line on stderr and a non-zero exit: 2 for usage, 1 for
// anything else.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "reports.h"

namespace {

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: orvanta [-v|--verbose] <command> [arguments]\n\ncommands:\n");
  for (const auto& c : OrvantaHost::Commands())
    std::fprintf(out, "  %-28s %s\n", c.usage, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
  // A software renderer's textures are malloc'd blocks of many MiB. glibc's threshold for
  // mapping a block of its own rises to the size of the last one freed, after which such
  // blocks come from the heap, where a freed one in the middle stays resident: a fixed
  // threshold keeps each mapped and gives it back when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  int first = 1;
  bool verbose = false;
  if (first < argc &&
      (std::strcmp(argv[first], "-v") == 0 || std::strcmp(argv[first], "--verbose") == 0)) {
    verbose = true;
    ++first;
  }
  OrvantaHost::InstallReportHooks(verbose);
  // The engine writes its own traces (the menu stack's lines) to std::cout, but a command's
  // stdout is what scripts read: the traces join the log on stderr when verbose, else go.
  std::cout.rdbuf(verbose ? std::cerr.rdbuf() : nullptr);
  if (first >= argc) {
    PrintUsage(stderr);
    return 2;
  }
  std::string name = argv[first];
  if (name == "-h" || name == "--help" || name == "help") {
    PrintUsage(stdout);
    return 0;
  }
  std::vector<std::string> args(argv + first + 1, argv + argc);
  for (const auto& c : OrvantaHost::Commands()) {
    if (name != c.name) continue;
    try {
      return c.run(args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvanta %s: %s\n", c.name, e.what());
      return 1;
    } catch (...) {
      std::fprintf(stderr, "orvanta %s: unexpected failure\n", c.name);
      return 1;
    }
  }
  std::fprintf(stderr, "orvanta: unknown command '%s' (try 'orvanta --help')\n", name.c_str());
  return 2;
}
