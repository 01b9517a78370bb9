/*
 * Answers every script and package request with a fixed empty result; parameters stay unread.
 */
#include "ovpy/pythonpackages.h"

namespace Ovpy {

std::string RunPythonScript(const std::string&, const std::vector<std::string>&) {
  return {};
}

std::string GetPackageVersionString(std::string) {
  return {};
}

double GetExpectedOrvantaPythonPackageVersion() {
  return 0.0;
}

}  // namespace Ovpy
