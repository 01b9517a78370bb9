// The host's command line, read by one parser (Boost.Program_options) from the command table
// (commands.h): `orvanta [OPTIONS] COMMAND [OPERANDS and OPTIONS]`.
//
// Options may stand anywhere among the operands, as `--name value`, `--name=value` or `-l
// value`; `--` ends the options (what follows is operands, even when it starts with '-').
// Every command takes `-h`/`--help` (its usage, options and an example on stdout, exit 0),
// `-V`/`--version` (the version line, exit 0) and `-v`/`--verbose`; those that show progress
// take `-q`/`--quiet`. A help or version request wins over anything else on the line, and
// neither runs the command. An unknown option, an option without its value, a value given to
// a switch, an option given twice or the wrong number of operands is one line on stderr
// naming it, exit 2.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

namespace OrvantaHost {

// Reads `args` (what follows the command's name) for `command` into `call`; the common
// options --verbose and --quiet are in `call.options` as given. Returns -1 when the command
// is to run; else the exit code, after the help, the version or the one-line error.
int ReadCommandLine(const Command& command, const std::vector<std::string>& args, Invocation& call);

// The options before the command's name: -h/--help, -V/--version, -v/--verbose, -q/--quiet.
// Returns -1 and sets `next` to the index of the command's name in `args` (args.size() when
// there is none); else the exit code, after the program's usage, the version or the error.
int ReadProgramOptions(const std::vector<std::string>& args, Invocation& program, size_t& next);

// The program's usage: its options and every command's usage lines and summary.
void PrintProgramUsage(std::FILE* out);
// A command's help: usage lines, summary, options (with the common ones) and the example.
void PrintCommandHelp(const Command& command, std::FILE* out);
// The options a command takes besides its own: help, version, verbose, and quiet when it
// shows progress.
std::vector<Option> CommonOptions(const Command& command);

}  // namespace OrvantaHost
