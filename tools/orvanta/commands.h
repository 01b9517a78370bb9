// The host's subcommands. Each returns the process exit code: 0 success, 1 failure,
// 2 wrong usage; each prints its own one-line error on stderr.
#pragma once

#include <string>
#include <vector>

namespace ProjectIO {
class Project;
}

namespace OrvantaHost {

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

const std::vector<Command>& Commands();

// Prints "orvanta <command>: <text>" on stderr and returns `code`.
int Fail(const char* command, const std::string& text, int code = 1);

// Packs a project's database into its archive before a command reports success: false, with
// one line in `problem`, when it could not be written (the archive and the live database
// then stay as they were). Kinds whose archive is packed at their closing answer true.
bool SaveProjectDatabase(const ProjectIO::Project& project, std::string& problem);

}  // namespace OrvantaHost
