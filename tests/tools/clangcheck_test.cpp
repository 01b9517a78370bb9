// The clang check CI runs (scripts/clang-check.py) over a small compile database of its own:
// a source gcc takes and clang 14 refuses fails the check and is named alone, whether it
// was checked in a group of engine sources or by itself; sources outside what the fuzz build
// compiles are left out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/tempdir.h"

namespace {

using OvTest::ShellQuote;

// gcc 12 compiles this; clang 14 refuses a lambda capturing a structured binding.
const char* kClangRefuses =
    "#include <utility>\n"
    "int Second() {\n"
    "  auto [a, b] = std::pair<int, int>(1, 2);\n"
    "  return [&] { return a + b; }();\n"
    "}\n";

// Two files whose private names meet when one unit includes both, as groups do.
const char* kPrivateName =
    "namespace { const int kLimit = 4; }\nint Limit%d() { return kLimit; }\n";

class ClangCheck : public ::testing::Test {
 protected:
  // Writes `files` (path below the tree, text) and a compile database naming them all.
  void Write(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string database = "[";
    for (const auto& [path, text] : files) {
      const std::string full = (m_tree / path).string();
      OvTest::WriteFile(full, text);
      database += std::string(database.size() > 1 ? ",\n" : "\n") + "{\"directory\": \"" +
                  (m_tree / "build").string() + "\", \"command\": \"/usr/bin/c++ -std=c++20 -o " +
                  path + ".o -c " + full + "\", \"file\": \"" + full + "\"}";
    }
    OvTest::WriteFile(m_tree / "build" / "compile_commands.json", database + "\n]\n");
  }

  // The check's exit status and output.
  int Check(std::string* output) {
    return OvTest::RunCommand(
        "/usr/bin/python3 " +
            ShellQuote(std::string(OV_TEST_SOURCE_DIR) + "/../scripts/clang-check.py") + " " +
            ShellQuote((m_tree / "build").string()) + " --root " + ShellQuote(m_tree.Str()) +
            " --jobs 2 2>&1",
        output);
  }

  OvTest::TempDir m_tree;
};

TEST_F(ClangCheck, PassesWhatClangCompilesAndLeavesTestsOut) {
  char first[128], second[128];
  std::snprintf(first, sizeof first, kPrivateName, 1);
  std::snprintf(second, sizeof second, kPrivateName, 2);
  Write({{"sources/a/one.cpp", first},
         {"sources/a/two.cpp", second},
         {"tools/host.cpp", "int main() { return 0; }\n"},
         {"tests/a/one_test.cpp", kClangRefuses},
         {"bench/b.cpp", kClangRefuses}});
  std::string out;
  EXPECT_EQ(Check(&out), 0) << out;
  EXPECT_NE(out.find("clang-check: 3 sources compile with clang++-14"), std::string::npos) << out;
}

TEST_F(ClangCheck, FailsAndNamesEachSourceClangRefuses) {
  char first[128], second[128];
  std::snprintf(first, sizeof first, kPrivateName, 1);
  std::snprintf(second, sizeof second, kPrivateName, 2);
  Write({{"sources/a/one.cpp", first},
         {"sources/a/bad.cpp", kClangRefuses},
         {"sources/a/two.cpp", second},
         {"tests/fuzz/bad_fuzz.cpp", kClangRefuses},
         {"tests/a/one_test.cpp", kClangRefuses}});
  std::string out;
  EXPECT_EQ(Check(&out), 1) << out;
  EXPECT_NE(out.find("clang-check: sources/a/bad.cpp:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("clang-check: tests/fuzz/bad_fuzz.cpp:\n"), std::string::npos) << out;
  EXPECT_NE(out.find("reference to local binding"), std::string::npos) << out;
  EXPECT_EQ(out.find("one.cpp"), std::string::npos) << out;
  EXPECT_EQ(out.find("two.cpp"), std::string::npos) << out;
  EXPECT_EQ(out.find("one_test.cpp"), std::string::npos) << out;
  EXPECT_NE(out.find("clang-check: 2 of 4 sources do not compile with clang++-14"),
            std::string::npos)
      << out;
}

}  // namespace
