/*
 * Runs the script during construction, after a line that assigns D; a non-zero exit is recorded as
 * a non-fatal test failure.
 */
#include "support/pythonfixtures.h"

#include <gtest/gtest.h>

#include "support/python.h"

namespace OvTest {

PythonFixtures::PythonFixtures(const std::string& script) {
  std::string output;
  EXPECT_EQ(RunPython("D = r'" + m_dir.Str() + "'\n" + script, &output), 0) << output;
}

std::string PythonFixtures::Expected(const std::string& name) const {
  return ReadFile(m_dir / (name + ".raw"));
}

}  // namespace OvTest
