// The view exchange between the driver's thread and the read predicates, under GCC's
// ThreadSanitizer: the exchange and its selection code are built on their own with
// -fsanitize=thread (they need nothing but glm) together with octreeview_racemain.cpp.
#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

TEST(OctreeViewRace, PredicatesAgainstPublishedViewsAreCleanUnderThreadSanitizer) {
  OvTest::TempDir folder;
  const std::string root = OV_SOURCE_ROOT;
  const std::string program = (folder / "race").string();
  std::string output;
  ASSERT_EQ(OvTest::RunCommand(
                "g++ -std=c++20 -O1 -g -fsanitize=thread -DGLM_FORCE_CTOR_INIT -I" +
                    OvTest::ShellQuote(root + "sources") + " " +
                    OvTest::ShellQuote(root + "sources/foundation/voxels/octreeview.cpp") + " " +
                    OvTest::ShellQuote(root + "sources/foundation/meshset/frustum.cpp") + " " +
                    OvTest::ShellQuote(root + "tests/foundation/voxels/octreeview_racemain.cpp") +
                    " -o " + OvTest::ShellQuote(program) + " 2>&1",
                &output),
            0)
      << output;
  const int status = OvTest::RunCommand(
      "TSAN_OPTIONS='halt_on_error=1 exitcode=66' " + OvTest::ShellQuote(program) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("predicates asked"), std::string::npos) << output;
  EXPECT_EQ(output.find("ThreadSanitizer"), std::string::npos) << output;
}

}  // namespace
