// The licence-notice reader over files made at test time and over the shipped file.
#include <boost/filesystem/operations.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aboutjsonparser.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/freshprocess.h"
#include "support/tempdir.h"

namespace {

std::string g_log;

void RecordingHook(const char* format, va_list args) {
  char buffer[4096];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  g_log += buffer;
}

using Entry = AboutJSONParser::AboutLicenseEntry;

std::vector<std::string> Flatten(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.name + "|" + e.license + "|" + e.website);
  return out;
}

// One test: the search-path registry only grows, so the cases run in a fixed order, the
// test's own folder first and the shipped resources last, in a process of their own (other
// tests of the program put the shipped resources on the paths before).
void ReadsTheLicenceFileChecks() {
  OvTest::TempDir dir;
  LoggingFuncType saved = LoggingFunc.load();
  LoggingFunc = RecordingHook;
  QF::FileSystem::AddResourcesSearchPath(dir.Str());
  const std::string file = (dir / "licenses.json").string();

  AboutJSONParser parser;
  g_log.clear();
  parser.ParseAboutInfo();
  EXPECT_TRUE(parser.GetLicenseList().empty());
  EXPECT_EQ(
      g_log.rfind(
          "I: Reading Licenses JSON file: licenses.json\n"
          "W: Missing About JSON file: licenses.json\nFile:sources/aboutjsonparser.cpp\nline:",
          0),
      0u)
      << g_log;

  const std::string nested1000 = std::string(1000, '[') + std::string(1000, ']');
  const std::string nested200000 = "{\"OrvantaLibs\":" + std::string(200000, '[') + "]";
  struct Case {
    const char* json;
    std::vector<std::string> entries;
    bool warns;
  } cases[] = {
      {R"({"version":"1","revisionDate":"d","OrvantaLibs":[
           {"name":"Zlib","license":"zlib","website":"https://z"},
           {"license":"MIT","name":"Alpha"}]})",
       {"Zlib|zlib|https://z", "Alpha|MIT|"},
       false},
      // Non-string members and non-object elements read as empty text.
      {R"({"OrvantaLibs":[{"name":5,"license":["x"],"website":{"a":1}}, 7, {"name":"N"}]})",
       {"||", "||", "N||"},
       false},
      {R"({"version":"1"})", {}, false},
      {R"({"OrvantaLibs":{"name":"x"}})", {}, true},
      {R"({"OrvantaLibs":"text"})", {}, true},
      {R"([1,2])", {}, true},
      {R"({"OrvantaLibs":[ {"name":"a"} )", {}, true},
      {"", {}, true},
      // Nested past the reader's depth: refused, not thrown.
      {nested1000.c_str(), {}, true},
      {nested200000.c_str(), {}, true},
  };
  for (const Case& c : cases) {
    OvTest::WriteFile(file, c.json);
    g_log.clear();
    parser.ParseAboutInfo();
    EXPECT_EQ(Flatten(parser.GetLicenseList()), c.entries) << c.json;
    EXPECT_EQ(g_log.find("W: Failed to parse licenses.json: ") != std::string::npos, c.warns)
        << c.json << "\n"
        << g_log;
  }

  OvTest::WriteFile(file, R"({"OrvantaLibs":[{"name":"pugixml","license":"MIT"},
                                              {"name":"pugixml","license":"second"}]})");
  parser.ParseAboutInfo();
  EXPECT_EQ(parser.GetLicenseEntry("pugixml").license, "MIT");  // the first match
  EXPECT_EQ(Flatten({parser.GetLicenseEntry("PugiXML")}), (std::vector<std::string>{"||"}));
  EXPECT_EQ(Flatten({parser.GetLicenseEntry("pugixm")}), (std::vector<std::string>{"||"}));

  // The shipped file: every entry complete.
  boost::filesystem::remove(file);
  QF::FileSystem::AddResourcesSearchPath(OV_RESOURCES_DIR);
  g_log.clear();
  parser.ParseAboutInfo();
  EXPECT_EQ(g_log.find("W: "), std::string::npos) << g_log;
  std::vector<Entry> shipped = parser.GetLicenseList();
  EXPECT_GE(shipped.size(), 6u);
  for (const Entry& e : shipped) {
    EXPECT_FALSE(e.name.empty());
    EXPECT_FALSE(e.license.empty()) << e.name;
    EXPECT_EQ(e.website.rfind("https://", 0), 0u) << e.name;
  }
  EXPECT_EQ(parser.GetLicenseEntry("pugixml").license, "MIT License");
  LoggingFunc = saved;
}

TEST(AboutJSONParser, ReadsTheLicenceFile) {
  OV_EXPECT_IN_FRESH_PROCESS(ReadsTheLicenceFileChecks());
}

TEST(AboutJSONParser, ShippedFileIsValidJson) {
  std::string out;
  int rc = OvTest::RunCommand(
      "/usr/bin/python3 -m json.tool " +
          OvTest::ShellQuote(std::string(OV_RESOURCES_DIR) + "/licenses.json") + " 2>&1",
      &out);
  EXPECT_EQ(rc, 0) << out;
}

}  // namespace
