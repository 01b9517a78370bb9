/*
 * Turns the words of a command line into an Invocation and decides whether a command goes on to
 * run. The words before the command's name and those after it are read by separate entry points,
 * but both go through Parse, which hands them to Boost.Program_options and reduces each failure to
 * one line of text. Both entry points answer -1 to go on or an exit code to stop. The same option
 * tables feed the parser and a command's help text, so an option added to a command's table is
 * accepted and listed together.
 */
#include "commandline.h"

#include <algorithm>
#include <cstring>

#include <boost/program_options.hpp>

namespace OrvantaHost {

namespace po = boost::program_options;

namespace {

// A null third field marks a switch: Parse registers it as a flag and PrintOptions shows no value
// name after it.
const Option kHelp{"help", 'h', nullptr, "print this help and do nothing else"};
const Option kVersion{"version", 'V', nullptr, "print the engine's version and do nothing else"};
const Option kVerbose{"verbose", 'v', nullptr,
                      "show the engine's information lines and where reports were made"};
const Option kQuiet{"quiet", 'q', nullptr, "show no progress on stderr"};
// The operands' place in the parser: a name no command line can spell as an option.
const char kOperands[] = "operands\x1f";

// How messages name an option: "--size".
std::string Spelled(const Option& option) {
  return std::string("--") + option.name;
}

// Leading dashes are dropped first, so "help", "-h" and "--help" all find the same entry. The
// result points into `options` and is valid only as long as that vector is unchanged; null means
// no match.
const Option* Named(const std::vector<Option>& options, const std::string& given) {
  std::string name = given;
  while (!name.empty() && name[0] == '-') name.erase(0, 1);
  for (const Option& o : options)
    if (name == o.name || (name.size() == 1 && o.letter == name[0])) return &o;
  return nullptr;
}

// Whether `token` spells one of `options` (a value that does is the option's missing value).
bool IsOptionToken(const std::vector<Option>& options, const std::string& token) {
  // A longer word starting with "--" counts even when no such option exists, while a dash and one
  // character count only for a known letter. So "-5" can still be a value.
  if (token.size() > 2 && token.compare(0, 2, "--") == 0) return true;
  return token.size() == 2 && token[0] == '-' && Named(options, token) != nullptr;
}

// Whether `args` ask for `option` before any "--".
bool Asks(const std::vector<std::string>& args, const Option& option) {
  const std::string longForm = Spelled(option), shortForm = std::string("-") + option.letter;
  // This looks at the raw words before any parsing, so "--size --help" asks for help instead of
  // failing for a missing size.
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == longForm || a == shortForm) return true;
  }
  return false;
}

// Parses `args` with `options` into `call`; "" or the one line of what was wrong.
std::string Parse(const std::vector<std::string>& args, const std::vector<Option>& options,
                  bool takesOperands, Invocation& call) {
  // An empty result means success. On failure `call` may already hold options that were copied
  // before the bad one was reached.
  po::options_description described;
  std::vector<std::string> specs;
  for (const Option& o : options) {
    // Boost takes both spellings in one string: "quiet,q" declares --quiet and -q.
    std::string spec = o.name;
    if (o.letter) spec += std::string(",") + o.letter;
    if (o.value)
      described.add_options()(spec.c_str(), po::value<std::string>());
    else
      described.add_options()(spec.c_str(), po::bool_switch());
  }
  po::positional_options_description positional;
  if (takesOperands) {
    described.add_options()(kOperands, po::value<std::vector<std::string>>());
    // The count -1 lets this one entry collect any number of operands.
    positional.add(kOperands, -1);
  }
  // With guessing on, Boost would accept an unambiguous prefix such as "--verb" for "--verbose";
  // options must be spelled in full.
  const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing;
  po::variables_map values;
  const auto nameOf = [&](const std::string& given) {
    const Option* o = Named(options, given);
    return o ? Spelled(*o) : given;
  };
  // Handlers are tried in order, so po::error, the base of the other types, has to stay last or it
  // would hide their specific messages.
  try {
    po::store(
        po::command_line_parser(args).options(described).positional(positional).style(style).run(),
        values);
  } catch (const po::unknown_option& e) {
    return "unknown option '" + e.get_option_name() + "'";
  } catch (const po::too_many_positional_options_error&) {
    // Only a command without operands has no place for them.
    return "takes no arguments";
  } catch (const po::multiple_occurrences& e) {
    return nameOf(e.get_option_name()) + " is given more than once";
  } catch (const po::invalid_command_line_syntax& e) {
    const Option* o = Named(options, e.get_option_name());
    switch (e.kind()) {
      case po::invalid_syntax::missing_parameter:
      case po::invalid_syntax::empty_adjacent_parameter:
        // A switch has a null `value`, which must not be appended to a string; such a case falls
        // through to Boost's own text.
        if (o && o->value) return Spelled(*o) + " needs a value (" + o->value + ")";
        break;
      case po::invalid_syntax::extra_parameter:
        if (o) return Spelled(*o) + " takes no value";
        break;
      default:
        break;
    }
    return e.what();
  } catch (const po::error& e) {
    return e.what();
  }
  for (const Option& o : options) {
    if (!values.count(o.name)) continue;
    if (!o.value) {
      // bool_switch gives every switch a default of false, so being in `values` does not mean it
      // was typed. Only true ones are copied, with an empty string as their value.
      if (values[o.name].as<bool>()) call.options[o.name] = "";
      continue;
    }
    const std::string& value = values[o.name].as<std::string>();
    // "--size --view x": the parser takes the next option for the value.
    if (IsOptionToken(options, value)) return Spelled(o) + " needs a value (" + o.value + ")";
    call.options[o.name] = value;
  }
  if (values.count(kOperands)) {
    const auto& operands = values[kOperands].as<std::vector<std::string>>();
    call.operands.insert(call.operands.end(), operands.begin(), operands.end());
  }
  return "";
}

// Later usages are indented by seven spaces, the width of "usage: ", so that all the forms line
// up.
std::string UsageLines(const Command& command) {
  std::string text;
  for (const char* usage : command.usages)
    text += std::string(text.empty() ? "usage: " : "       ") + "orvanta " + usage + "\n";
  return text;
}

// The left column is built in full first, because its widest entry sets the padding of every row.
// For `render` that is "    --view auto|x|y|z" with 21 characters, so "-h, --help" gets 11 spaces
// more. Options without a letter start with four spaces, the width of "-h, ".
void PrintOptions(const std::vector<Option>& options, std::FILE* out) {
  std::vector<std::string> left;
  size_t width = 0;
  for (const Option& o : options) {
    std::string text = o.letter ? std::string("-") + o.letter + ", " : "    ";
    text += Spelled(o);
    if (o.value) text += std::string(" ") + o.value;
    width = std::max(width, text.size());
    left.push_back(text);
  }
  for (size_t i = 0; i < options.size(); ++i)
    std::fprintf(out, "  %-*s  %s\n", int(width), left[i].c_str(), options[i].help);
}

}  // namespace

// A command without progress does not get --quiet, so Parse refuses it there as an unknown option.
std::vector<Option> CommonOptions(const Command& command) {
  std::vector<Option> common;
  if (command.progress) common.push_back(kQuiet);
  common.insert(common.end(), {kVerbose, kHelp, kVersion});
  return common;
}

int ReadCommandLine(const Command& command, const std::vector<std::string>& args,
                    Invocation& call) {
  // Help is looked for before the version, so a line asking for both prints the help.
  if (Asks(args, kHelp)) {
    PrintCommandHelp(command, stdout);
    return 0;
  }
  if (Asks(args, kVersion)) {
    PrintVersion();
    return 0;
  }
  std::vector<Option> options = command.options;
  for (const Option& o : CommonOptions(command)) options.push_back(o);
  const std::string wrong = Parse(args, options, command.maxOperands > 0, call);
  if (!wrong.empty()) {
    // This tests whether the message starts with "unknown option", the wording Parse uses;
    // changing it there would silently drop the hint.
    const std::string hint = wrong.rfind("unknown option", 0) == 0
                                 ? " (see 'orvanta " + std::string(command.name) + " --help')"
                                 : "";
    return Fail(command.name, wrong + hint, 2);
  }
  // Boost does not check how many operands were given. `convert` needs at least two, so a single
  // path ends in its usage line.
  const size_t count = call.operands.size();
  if (count < command.minOperands || count > command.maxOperands) {
    if (command.maxOperands == 0) return Fail(command.name, "takes no arguments", 2);
    return FailUsage(command.name);
  }
  return -1;
}

int ReadProgramOptions(const std::vector<std::string>& args, Invocation& program, size_t& next) {
  // The program's own options are the ones before the command's name.
  next = 0;
  // Stops at the first word that is not an option: for "-v convert -q", `next` becomes 1 and "-q"
  // is left for the command. A lone "-" stops it too.
  while (next < args.size() && args[next].size() > 1 && args[next][0] == '-' && args[next] != "--")
    ++next;
  const std::vector<std::string> mine(args.begin(), args.begin() + long(next));
  // A "--" is stepped over, so in "-q -- demo" `next` becomes 2, the command's name.
  if (next < args.size() && args[next] == "--") ++next;
  const std::vector<Option> options{kVerbose, kQuiet, kHelp, kVersion};
  const std::string wrong = Parse(mine, options, false, program);
  if (!wrong.empty()) {
    std::fprintf(stderr, "orvanta: %s (try 'orvanta --help')\n", wrong.c_str());
    return 2;
  }
  if (program.Has("help")) {
    PrintProgramUsage(stdout);
    return 0;
  }
  if (program.Has("version")) {
    PrintVersion();
    return 0;
  }
  return -1;
}

void PrintProgramUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: orvanta [-v|--verbose] [-q|--quiet] COMMAND [ARGUMENTS]\n"
               "       orvanta COMMAND --help\n"
               "       orvanta --help | --version\n\ncommands:\n");
  // Each usage has a row with the same summary. `sign` fills two: its first form has 29 characters
  // and pushes the summary to the next line, its second has 25 and keeps it alongside.
  for (const Command& c : Commands())
    for (const char* usage : c.usages) {
      // A long usage has its summary on the next line, under the others'.
      if (std::strlen(usage) > 28)
        std::fprintf(out, "  %s\n  %-28s  %s\n", usage, "", c.summary);
      else
        std::fprintf(out, "  %-28s  %s\n", usage, c.summary);
    }
  std::fprintf(out,
               "\noptions:\n"
               "  -v, --verbose  show the engine's information lines and where reports were "
               "made\n"
               "  -q, --quiet    show no progress on stderr\n"
               "  -h, --help     print this help\n"
               "  -V, --version  print the engine's version\n");
}

void PrintCommandHelp(const Command& command, std::FILE* out) {
  std::fprintf(out, "%s\n%s\n\noptions:\n", UsageLines(command).c_str(), command.summary);
  // The command's own options come first and the common ones after, the same list ReadCommandLine
  // gives to the parser.
  std::vector<Option> options = command.options;
  for (const Option& o : CommonOptions(command)) options.push_back(o);
  PrintOptions(options, out);
  std::fprintf(out, "\nexample:\n  %s\n", command.example);
}

}  // namespace OrvantaHost
