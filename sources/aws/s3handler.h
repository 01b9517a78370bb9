// S3Handler: the user's cloud storage.
//
// So far it is created over the authenticator and advanced each frame, and it queues upload
// requests (a local file and the object name it is to have); the transfers themselves come
// with the online services. The user's folder is the account's e-mail address reduced to
// [A-Za-z0-9._-] (other characters become '_').
// Thread safety: `AddUploadTask` and `GetUploadRequests` may be called from any thread;
// the rest on the frame thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class UserAuthenticator;

class S3Handler {
 public:
  struct UploadRequest {
    std::string localPath;
    std::string objectName;
    bool operator==(const UploadRequest&) const = default;
  };

  explicit S3Handler(UserAuthenticator* authenticator) : m_authenticator(authenticator) {}
  S3Handler(const S3Handler&) = delete;
  S3Handler& operator=(const S3Handler&) = delete;
  void Update() {}

  // Queues the upload of `localPath` as `objectName` in the user-data bucket.
  void AddUploadTask(const std::string& localPath, const std::string& objectName);
  std::vector<UploadRequest> GetUploadRequests() const;
  // The logged-in user's folder in the user-data bucket ("" when nobody is logged in).
  std::string GetUserFolder() const;
  static std::string FolderOfEmail(const std::string& email);

 private:
  UserAuthenticator* m_authenticator;
  mutable std::mutex m_mutex;
  std::vector<UploadRequest> m_uploads;
};
