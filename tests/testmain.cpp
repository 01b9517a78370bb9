// The test programs' main: GoogleTest's own, except that a run in which every selected case
// skipped itself exits with 77, which CTest reports as skipped (cmake/OrvantaSuiteTests.cmake
// runs a suite per process; a suite that passed or failed keeps GoogleTest's status).
#include <gtest/gtest.h>

#ifdef OV_TEST_PRIVATE_DISPLAY
#include "support/privatedisplay.h"

namespace {

// The programs of tests that type keys and click at the pointer (tests/CMakeLists.txt) give
// each of their processes an X server of its own: what one types reaches its own windows
// only, never another test's that lies over them on a shared display, so they run side by
// side with the others.
class PrivateDisplayEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(m_display.Start()) << "Xvfb did not start"; }
  void TearDown() override { m_display.Stop(); }

 private:
  OvTest::PrivateDisplay m_display;
};

}  // namespace
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifdef OV_TEST_PRIVATE_DISPLAY
  testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment);
#endif
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (status == 0 && unit.test_to_run_count() > 0 &&
      unit.skipped_test_count() == unit.test_to_run_count())
    return 77;
  return status;
}
