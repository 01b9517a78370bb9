// UsageReporter: reports how the product is used.
//
// So far it keeps the build number and is advanced first in every frame; reports come with
// the online services. The application deletes it.
// Thread safety: the frame thread.
#pragma once

#include <string>


class UsageReporter {
 public:
  explicit UsageReporter(const std::string& buildNumber) : m_buildNumber(buildNumber) {}
  UsageReporter(const UsageReporter&) = delete;
  UsageReporter& operator=(const UsageReporter&) = delete;
  void Update(float) {}
  const std::string& GetBuildNumber() const { return m_buildNumber; }

 private:
  std::string m_buildNumber;
};
