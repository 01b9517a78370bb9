// VersionChecker: asks the back end whether a newer build exists, and which installer to
// fetch for it.
//
// The check starts when the checker is made and runs on the request service: a GET of
// "serverApp/latestVersion" with the build number as "version" under the setting
// "roomDirectoryBaseUrl" (the back end's "serverApp" address; unset: nothing is sent and the
// status stays 0); a reply whose "version" is higher asks "serverApp/getInstallerName" for
// the installer's "fileName". Status: 0 no answer yet, 1 the answer held no version (also a
// failed or non-JSON reply), 2 this build is current (a local build always is), 3 a newer
// build exists and its installer name is known.
//
// `AskShouldUpdate` asks through the platform's message box (buttons "Yes", "No" and
// "Don't ask again"): Yes answers 6, anything else 7 (also without a box handler). "Don't
// ask again" is kept as the setting "OrvantaUpdate0" (true), after which the box is not
// shown and the answer is 1.
//
// Thread safety: the replies are handled on request workers while the host reads from its
// own thread: the status is atomic and the installer name is kept under a mutex. The
// replies write into state the checker shares with its requests, so the checker may go
// before they are answered.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class VersionChecker {
 public:
  enum Status : int { kNoAnswer = 0, kNoVersion = 1, kCurrent = 2, kUpdateAvailable = 3 };

  static constexpr int kLocalBuild = 2147483647;
  static constexpr const char* kBaseSetting = "roomDirectoryBaseUrl";

  // "local" makes a local build (build number kLocalBuild); otherwise the build number is
  // the text's leading decimal digits (0 when there are none, clamped to the int range).
  // Starts the first check.
  explicit VersionChecker(const std::string& buildNumber);
  VersionChecker(const VersionChecker&) = delete;
  VersionChecker& operator=(const VersionChecker&) = delete;

  // Starts one more query; returns at once. The status is not reset: the reply overwrites it.
  void CheckForUpdate();
  int IsUpdateAvailable() const;
  std::string GetUpdateInstallerName() const;
  int GetBuildNumber() const { return m_currentVersion; }
  bool IsLocalBuild() const { return m_isLocal; }
  // 6 (install), 7 (not now) or 1 (the user asked not to be asked again).
  int AskShouldUpdate();

  // The C library's reading of a build text: leading digits (after blanks and a sign), 0
  // when there are none, clamped to the int range.
  static int ParseVersion(const std::string& text);

 private:
  struct Shared {
    std::atomic<int> status{kNoAnswer};
    mutable std::mutex mutex;
    std::string installerName;  // under the mutex
  };
  static void QueryInstallerName(const std::shared_ptr<Shared>& shared, const std::string& base);

  // Appended to "OrvantaUpdate" to name the setting that keeps "don't ask again".
  int m_suppressionNumber = 0;
  int m_currentVersion = 0;
  bool m_isLocal = false;
  std::shared_ptr<Shared> m_shared;
};
