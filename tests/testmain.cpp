// The test programs' main: GoogleTest's own, except that a run in which every selected case
// skipped itself exits with 77, which CTest reports as skipped (cmake/OrvantaSuiteTests.cmake
// runs a suite per process; a suite that passed or failed keeps GoogleTest's status).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (status == 0 && unit.test_to_run_count() > 0 &&
      unit.skipped_test_count() == unit.test_to_run_count())
    return 77;
  return status;
}
