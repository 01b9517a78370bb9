// Test helper: a check of what happens once per process (a registration, a search path
// registry that only grows), run in a process of its own started afresh from the test program
// (GoogleTest's death-test child in its "threadsafe" style, which runs the program again for
// this case alone), so that it holds whichever tests of the program ran before it in one
// process. Failures inside are printed by the child and fail the case. `statement` is a call
// without commas outside parentheses (a macro's argument), e.g. of a function of the checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define OV_EXPECT_IN_FRESH_PROCESS(statement)                                   \
  do {                                                                          \
    const std::string ovSavedDeathTestStyle = GTEST_FLAG_GET(death_test_style); \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                             \
    EXPECT_EXIT(                                                                \
        {                                                                       \
          statement;                                                            \
          std::fflush(stdout);                                                  \
          std::_Exit(::testing::Test::HasFailure() ? 1 : 0);                    \
        },                                                                      \
        ::testing::ExitedWithCode(0), "");                                      \
    GTEST_FLAG_SET(death_test_style, ovSavedDeathTestStyle);                    \
  } while (0)
