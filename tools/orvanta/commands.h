// The host's subcommands and the one table that describes them: each command's usage lines,
// its options, how many operands it takes and an example. The command line is read from the
// table (commandline.h) before a command runs, so a command gets its operands and options
// already checked. Each returns the process exit code: 0 success, 1 failure, 2 wrong usage;
// each prints its own one-line error on stderr.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace ProjectIO {
class Project;
}

namespace OrvantaHost {

// One option of a command, given as `--NAME`, `--NAME VALUE` or `--NAME=VALUE` (and `-L` when
// it has a letter).
struct Option {
  const char* name;   // without the dashes: "size"
  char letter;        // 0 for none
  const char* value;  // what the value is, as the help shows it ("WxH"); null: a switch
  const char* help;   // one line
};

// What the command line gave a command: its operands in order and the options given.
struct Invocation {
  std::vector<std::string> operands;
  std::map<std::string, std::string> options;  // name -> value ("" for a switch)

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  // The value given, or `otherwise` when the option was not given.
  std::string Value(const std::string& name, const std::string& otherwise = "") const {
    const auto it = options.find(name);
    return it == options.end() ? otherwise : it->second;
  }
};

constexpr size_t kAnyCount = std::numeric_limits<size_t>::max();

struct Command {
  const char* name;
  // Each form of the command as the README lists it, after "orvanta ".
  std::vector<const char*> usages;
  const char* summary;
  std::vector<Option> options;  // besides --help, --version and --verbose (and --quiet)
  size_t minOperands;
  size_t maxOperands;   // kAnyCount: no bound
  const char* example;  // a whole command line
  int (*run)(const Invocation& call);
  bool progress = false;  // shows progress on stderr, and takes --quiet
};

const std::vector<Command>& Commands();
// The command of that name, or null.
const Command* FindCommand(const std::string& name);

// Prints "orvanta <command>: <text>" on stderr and returns `code`.
int Fail(const char* command, const std::string& text, int code = 1);
// The command's usage line as its wrong-usage error: "orvanta NAME: usage: orvanta ..."; 2.
int FailUsage(const char* command);

// The version line "Orvanta X (describe, build N)" on stdout.
void PrintVersion();

// Packs a project's database into its archive before a command reports success: false, with
// one line in `problem`, when it could not be written (the archive and the live database
// then stay as they were). Kinds whose archive is packed at their closing answer true.
bool SaveProjectDatabase(const ProjectIO::Project& project, std::string& problem);

// Opens PROJECT for a command that works on its database (`counts`, `meshes`). Any refusal
// (not a project, one open in another process, a database that cannot be read or unpacked)
// is the command's one line on stderr, the engine's own reports kept in its log, and false.
bool OpenProjectDatabaseFor(const char* command, const std::string& path,
                            ProjectIO::Project& project);

// The refusal of a project whose database another process holds.
std::string OpenElsewhere(const std::string& path);

}  // namespace OrvantaHost
