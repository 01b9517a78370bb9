// VersionChecker: asks the back end whether a newer version exists.
//
// So far it keeps the build number it was made with; the query comes with the online
// services.
// Thread safety: the frame thread.
#pragma once

#include <string>


class VersionChecker {
 public:
  explicit VersionChecker(const std::string& buildNumber) : m_buildNumber(buildNumber) {}
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;
  const std::string& GetBuildNumber() const { return m_buildNumber; }

 private:
  std::string m_buildNumber;
};
