// orvanta: the command-line host of the engine.
//
// It stands in for the desktop host: it loads libOrvanta.so, installs the hooks a host
// owns (log lines and message boxes, answered non-interactively, printed to stderr) and
// runs one subcommand. Bad input gives one line on stderr and a non-zero exit: 2 for usage, 1 for
// anything else.
#include <malloc.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commandline.h"
#include "commands.h"
#include "progress.h"
#include "reports.h"

int main(int argc, char** argv) {
  // A software renderer's textures are malloc'd blocks of many MiB. glibc's threshold for
  // mapping a block of its own rises to the size of the last one freed, after which such
  // blocks come from the heap, where a freed one in the middle stays resident: a fixed
  // threshold keeps each mapped and gives it back when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  using namespace OrvantaHost;
  const std::vector<std::string> all(argv + 1, argv + argc);
  // The whole command line is read before anything starts: a help or version request, or a
  // wrong argument, ends here.
  Invocation program;
  size_t first = 0;
  const int early = ReadProgramOptions(all, program, first);
  if (early >= 0) return early;
  if (first >= all.size()) {
    PrintProgramUsage(stderr);
    return 2;
  }
  const std::string name = all[first];
  const Command* command = FindCommand(name);
  if (!command) {
    std::fprintf(stderr, "orvanta: unknown command '%s' (try 'orvanta --help')\n", name.c_str());
    return 2;
  }
  Invocation call;
  const int read = ReadCommandLine(
      *command, std::vector<std::string>(all.begin() + long(first) + 1, all.end()), call);
  if (read >= 0) return read;
  const bool verbose = program.Has("verbose") || call.Has("verbose");
  SetProgressQuiet(program.Has("quiet") || call.Has("quiet"));
  InstallReportHooks(verbose);
  // The engine writes its own traces (the menu stack's lines) to std::cout, but a command's
  // stdout is what scripts read: the traces join the log on stderr when verbose, else go.
  std::cout.rdbuf(verbose ? std::cerr.rdbuf() : nullptr);
  try {
    return command->run(call);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvanta %s: %s\n", command->name, e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "orvanta %s: unexpected failure\n", command->name);
    return 1;
  }
}
