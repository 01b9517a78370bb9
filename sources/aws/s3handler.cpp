#include "aws/s3handler.h"

#include "online/userauthenticator/userauthenticator.h"

void S3Handler::AddUploadTask(const std::string& localPath, const std::string& objectName) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_uploads.push_back({localPath, objectName});
}

std::vector<S3Handler::UploadRequest> S3Handler::GetUploadRequests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_uploads;
}

std::string S3Handler::FolderOfEmail(const std::string& email) {
  std::string folder = email;
  for (char& c : folder) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!kept) c = '_';
  }
  return folder;
}

std::string S3Handler::GetUserFolder() const {
  if (!m_authenticator || !m_authenticator->IsLoggedIn()) return std::string();
  return FolderOfEmail(m_authenticator->GetEmail());
}
