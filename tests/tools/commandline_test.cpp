// The host program's command line, read by one parser from its command table: every command
// answers --help, -h and --version without doing anything else, and every wrong argument is
// one line on stderr naming it, exit 2. The README's commands are the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/hostrun.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;

// The commands and their usage lines as `orvanta --help` lists them ("  USAGE   SUMMARY").
std::multimap<std::string, std::string> ListedCommands() {
  const HostRun help = RunHost("--help");
  EXPECT_EQ(help.status, 0) << help.err;
  std::multimap<std::string, std::string> listed;
  std::istringstream lines(help.out.substr(help.out.find("commands:\n") + 10));
  std::string line;
  while (std::getline(lines, line) && !line.empty()) {
    if (line.size() > 2 && line[2] == ' ') continue;  // a long usage's summary
    const std::string usage = line.substr(2, line.find("  ", 2) - 2);
    listed.emplace(usage.substr(0, usage.find(' ')), usage);
  }
  return listed;
}

// One command's rows: the option whose value goes missing (none: a switch is given a value
// instead), an argument list with `--opt=value` and one with `--`, each with what it gives.
struct Row {
  std::string command;
  std::string valued;  // "--size" or ""
  std::string withValue;
  int withValueStatus;
  std::string withValueErr;
  std::string afterDashes;
  int afterDashesStatus;
  std::string afterDashesErr;
};

class HostCommandLine : public OvTest::TempHomeTest {};

TEST_F(HostCommandLine, EveryCommandAnswersHelpVersionAndWrongArguments) {
  const std::string usage = "usage: orvanta ";
  const std::string p = "/definitely/not/here.ovg";
  const std::vector<Row> rows = {
      {"version", "", "--verbose=1", 2, "--verbose takes no value", "-- x", 2,
       "takes no arguments"},
      {"help", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"demo", "", "--quiet=yes", 2, "--quiet takes no value", "-- x", 2, "takes no arguments"},
      {"convert", "--memory", "--memory=8 a.tif b.ovg", 2,
       "--memory takes a whole number of MiB, at least 16: '8'", "-- --in.tif --out.ovg", 1,
       "'--in.tif'"},
      {"sample", "", "--quiet=1 x.ovg", 2, "--quiet takes no value", "-- -a -b", 2, usage},
      {"info", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"request", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b -c", 2, usage},
      {"sign", "", "--custom-key=1 " + p, 2, "--custom-key takes no value", "-- -a -b -c", 2,
       usage},
      {"verify", "--key-file", p + " --key-file=/none/key", 1, "cannot read the key file /none/key",
       "-- -a -b", 2, usage},
      {"view", "--frames", p + " --frames=many", 2, "--frames takes a count: 'many'", "-- -a -b", 2,
       usage},
      {"render", "--size", p + " o.png --size=0x5", 2, "--size takes WxH", "-- -a -b -c", 2, usage},
      {"video", "--size", p + " o.mp4 --size=1x1", 2, "--size takes WxH", "-- -a -b -c", 2, usage},
      {"counts", "--export", p + " --export=x.txt", 2, "the file must end in .csv or .json: x.txt",
       "-- -a -b", 2, usage},
      {"presentation", "--key-file", "t.ovp --key-file=/none/key", 1, "cannot open /none/key",
       "-- -a -b", 2, usage},
      {"present", "--key-file", "t.ovp --key-file=/none/key", 1, "cannot open /none/key",
       "-- -a -b", 2, usage},
      {"make-presentation", "", "--verbose=1", 2, "--verbose takes no value", "-- --t --n", 1,
       "no narration \"--n\""},
      {"lessons", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"model", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"meshes", "", "--quiet=1", 2, "--quiet takes no value", "-- --p.ovg list", 1,
       "not a project: --p.ovg"},
      {"molecule", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"serve", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b", 2, usage},
      {"send", "", "--verbose=1", 2, "--verbose takes no value", "-- -a -b -c", 2, usage},
  };
  // Every listed command has its row.
  std::set<std::string> listed, covered;
  for (const auto& [name, line] : ListedCommands()) listed.insert(name);
  for (const Row& r : rows) covered.insert(r.command);
  EXPECT_EQ(listed, covered);

  const HostRun version = RunHost("version");
  ASSERT_EQ(version.status, 0);
  const auto oneLine = [](const HostRun& run, const std::string& command, int status,
                          const std::string& mentions) {
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("orvanta " + command + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(mentions), std::string::npos) << run.err;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.command);
    const std::string& c = r.command;
    // Help: usage, summary, options and an example, on stdout; nothing else runs, whatever
    // else the line holds (serve would start a server, view open a window).
    const HostRun help = RunHost(c + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: orvanta " + c, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\noptions:\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  -h, --help "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\nexample:\n  orvanta " + c), std::string::npos) << help.out;
    EXPECT_EQ(RunHost(c + " -h").out, help.out);
    EXPECT_EQ(RunHost(c + " /some/where -h --bogus").out, help.out);
    EXPECT_EQ(RunHost("help " + c).out, help.out);
    const HostRun v = RunHost(c + " --version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, version.out);
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(RunHost(c + " -V").out, version.out);

    oneLine(RunHost(c + " --bogus"), c, 2,
            "unknown option '--bogus' (see 'orvanta " + c + " --help')");
    if (!r.valued.empty()) {
      // At the end of the line, and before another option.
      oneLine(RunHost(c + " " + r.valued), c, 2, r.valued + " needs a value");
      oneLine(RunHost(c + " " + r.valued + " --verbose"), c, 2, r.valued + " needs a value");
      oneLine(RunHost(c + " " + r.valued + " a " + r.valued + " b"), c, 2,
              r.valued + " is given more than once");
    }
    oneLine(RunHost(c + " " + r.withValue), c, r.withValueStatus, r.withValueErr);
    oneLine(RunHost(c + " " + r.afterDashes), c, r.afterDashesStatus, r.afterDashesErr);
  }
}

TEST_F(HostCommandLine, ProgramOptionsAndCommands) {
  const HostRun version = RunHost("version");
  struct Case {
    std::string args;
    int status;
    std::string out;  // a prefix
    std::string err;  // the whole
  } cases[] = {
      {"--version", 0, version.out, ""},
      {"-V", 0, version.out, ""},
      {"--help", 0, "usage: orvanta ", ""},
      {"-h", 0, "usage: orvanta ", ""},
      {"help", 0, "usage: orvanta ", ""},
      {"--bogus info x", 2, "", "orvanta: unknown option '--bogus' (try 'orvanta --help')\n"},
      {"frobnicate", 2, "", "orvanta: unknown command 'frobnicate' (try 'orvanta --help')\n"},
      {"help frobnicate", 2, "",
       "orvanta help: unknown command 'frobnicate' (try 'orvanta --help')\n"},
      // The serve command's name is an operand only after "--": its help never starts one.
      {"serve --help", 0, "usage: orvanta serve [NAME]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  // Without a command: the usage on stderr, exit 2.
  const HostRun none = RunHost("");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err.rfind("usage: orvanta ", 0), 0u);
}

// Options stand anywhere among the operands, in both spellings, and --verbose after the
// command's name as before it.
TEST_F(HostCommandLine, OptionsGoAnywhere) {
  const std::string dir = Home().string();
  ASSERT_EQ(RunHost("sample " + dir + "/s.ovg").status, 0);
  const std::string project = dir + "/s/s.ovg";
  OvTest::WriteFile(Home() / "in.csv", "color,x,y,z\nRed,1,2,3\n");
  for (const std::string& args : {"counts --import " + dir + "/in.csv " + project,
                                  "counts " + project + " --import=" + dir + "/in.csv",
                                  "counts -- " + project + " --import " + dir + "/in.csv"}) {
    SCOPED_TRACE(args);
    const HostRun r = RunHost(args);
    // After "--" the option is an operand: one too many.
    if (args.find(" -- ") != std::string::npos) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("usage: orvanta counts"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "1 points\n");
    }
  }
  const HostRun quiet = RunHost("info " + project);
  const HostRun told = RunHost("info " + project + " -v");
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.out, quiet.out);
  EXPECT_NE(told.err.find("I: "), std::string::npos) << told.err;
  EXPECT_EQ(quiet.err.find("I: "), std::string::npos) << quiet.err;
}

// The README gives every command of the table a heading under "Commands", with its usage
// lines and every option it takes, and lists no command the table lacks.
TEST(HostCommandLineReadme, ListsTheCommandsOfTheTable) {
  const std::string readme =
      OvTest::ReadFile(std::filesystem::path(OV_TEST_SOURCE_DIR) / ".." / "README.md");
  const size_t from = readme.find("\n## Commands\n");
  ASSERT_NE(from, std::string::npos);
  const size_t to = readme.find("\n## ", from + 1);
  const std::string section = readme.substr(from, to - from);
  std::set<std::string> documented;
  const std::regex entry("\n`orvanta ([a-z-]+)([^`]*)` *(?=\n)");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    documented.insert((*it)[1].str() + (*it)[2].str());
  }
  std::set<std::string> listed;
  for (const auto& [name, usage] : ListedCommands()) listed.insert(usage);
  EXPECT_EQ(documented, listed);
  // Each command's own part, from its heading to the next, names its options.
  const std::regex option("\n +(?:-[a-zA-Z], )?(--[a-z0-9-]+)");
  for (const auto& [name, usage] : ListedCommands()) {
    const size_t at = section.find("\n#### " + name + "\n");
    ASSERT_NE(at, std::string::npos) << name << " has no heading";
    const std::string part = section.substr(at, section.find("\n###", at + 1) - at);
    const HostRun help = RunHost("help " + name);
    for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option);
         it != std::sregex_iterator(); ++it) {
      const std::string flag = (*it)[1].str();
      if (flag == "--quiet" || flag == "--verbose" || flag == "--help" || flag == "--version")
        continue;
      EXPECT_NE(part.find("`" + flag), std::string::npos) << name << " " << flag;
    }
  }
}

}  // namespace
