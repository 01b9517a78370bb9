#include "quillora/quillorarelay.h"

#include <sys/stat.h>

#include <cstdlib>

#include <boost/filesystem/path.hpp>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "online/urlrequest.h"
#include "online/userauthenticator/userauthenticator.h"
#include "online/webcall.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qfjson.h"
#include "qfframework/qftime.h"
#include "qfframework/stringconversions.h"
#include "roommanager/roommanager.h"

namespace {

// A folder of its own for one upload copy, this user's alone: "uploads/XXXXXX" in the
// application-data folder, relative to it; "" when it cannot be made.
std::string NewUploadFolder() {
  const std::filesystem::path uploads =
      QF::FileSystem::GetAbsolutePath("uploads", QF::Location::LocalAppData).string();
  std::error_code error;
  std::filesystem::create_directories(uploads, error);
  chmod(uploads.c_str(), 0700);
  std::string pattern = (uploads / "XXXXXX").string();
  if (!mkdtemp(pattern.data())) return "";
  return "uploads/" + std::filesystem::path(pattern).filename().string();
}

// Removes an upload copy's folder once it is empty.
void RemoveUploadFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.parent_path().filename() == "uploads") std::filesystem::remove(folder, error);
}

constexpr const char* kQuilloraSetting = "quilloraBaseUrl";
constexpr const char* kUploadAddressSetting = "uploadAddressBaseUrl";
// A signed upload's reply is not read; an error page is short.
constexpr uint64_t kMaxReplyBytes = 1u << 20;
constexpr int64_t kMaxUploadBytes = INT32_MAX;

// A checked base address without its trailing "/"; "" when it may not be used.
std::string BaseWithoutSlash(const char* setting) {
  std::string base = Online::BackendAddress(setting);
  if (!base.empty()) base.pop_back();
  return base;
}

std::string Base64Of(const std::string& text) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<unsigned int>(text.size()));
}

std::string Encoded(const std::string& text) {
  std::string encoded;
  WebUtils::UrlEncode(text, encoded);
  return encoded;
}

// The item's name as one file-name component: a name with folders keeps its last one, and a
// name that names no file becomes "upload".
std::string FileNameOf(const std::string& name) {
  std::string last = boost::filesystem::path(name).filename().string();
  if (last.empty() || last == "." || last == ".." || last == "/") last = "upload";
  return last;
}

std::string WithoutQuery(const std::string& address) {
  return address.substr(0, address.find('?'));
}

}  // namespace

void QuilloraRelay::SetRoomManager(RoomManager* room, UserAuthenticator* authenticator) {
  m_roomManager = room;
  m_userAuthenticator = authenticator;
}

std::string QuilloraRelay::QuilloraAddress() const {
  const std::string base = BaseWithoutSlash(kQuilloraSetting);
  if (base.empty() || m_userAuthenticator == nullptr || !m_userAuthenticator->IsLoggedIn())
    return base;
  return WebUtils::JoinUrl(base, "explore", Encoded(m_userAuthenticator->GetUserToken()),
                           Encoded(m_userAuthenticator->GetEmail()));
}

std::string QuilloraRelay::CutAtCharacter(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // The first byte left out continues a character: leave out that character whole.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string QuilloraRelay::MakeLink(const std::string& base, const std::string& item,
                                    const std::string& singularKind, const std::string& thumbnail,
                                    const std::string& notes, const std::string& name) {
  std::string link = base + "/upload/" + singularKind + "/" + Base64Of(item) + "/";
  link += (thumbnail.empty() ? std::string("noThumbnail") : Base64Of(thumbnail)) + "/";
  link += (notes.empty() ? std::string("noNotes") : Base64Of(CutAtCharacter(notes, kMaxNoteBytes)));
  link += "/" + Base64Of(name);
  return link;
}

std::string QuilloraRelay::HandleUpload(const std::string& kind, const std::string& name,
                                        const std::string& thumbnail, bool thumbnailIsPath,
                                        bool zipProject, const std::string& itemPath,
                                        const std::string& notes) {
  const std::string base = BaseWithoutSlash(kQuilloraSetting);
  if (base.empty()) return "";
  m_createdFiles.clear();

  std::string thumbnailResult;
  if (!thumbnail.empty()) {
    const std::string file =
        thumbnailIsPath ? thumbnail : SaveThumbnailForUpload(thumbnail, name);
    thumbnailResult = file.empty() ? std::string(kUploadFailed) : UploadFile("thumbnails", file);
    if (!file.empty()) DeleteUploadCopy(file);
  }

  std::string itemResult;
  if (zipProject) {
    std::string archive;
    if (ZipProjectForUpload(itemPath, name, archive)) {
      itemResult = UploadFile(kind, archive);
    } else {
      itemResult = kUploadFailed;
    }
    if (!archive.empty()) DeleteUploadCopy(archive);
  } else {
    itemResult = UploadFile(kind, itemPath);
    if (itemPath.find(".zip") != std::string::npos) DeleteUploadCopy(itemPath);
  }
  m_createdFiles.clear();

  const std::string singular = kind.empty() ? kind : kind.substr(0, kind.size() - 1);
  return MakeLink(base, itemResult, singular, thumbnailResult, notes, name);
}

std::string QuilloraRelay::SaveThumbnailForUpload(const std::string& base64,
                                                  const std::string& name) {
  const std::string bytes = Base64Decode(base64);
  // The file keeps the name the service is told, in a folder of its own that only this user
  // may enter.
  const std::string folder = NewUploadFolder();
  const std::string fileName = folder + "/" + FileNameOf(name) + "_thumbnailForUpload.png";
  QF::FileHandle file = folder.empty() ? QF::FileHandle()
                                       : QF::FileSystem::OpenFile(fileName, QF::IFile::FILE_WRITE,
                                                                  QF::Location::LocalAppData);
  const std::string path =
      QF::FileSystem::GetAbsolutePath(fileName, QF::Location::LocalAppData).string();
  if (!file.Valid()) {
    PRINTFUNC_LOCATED(1, "Cannot write the thumbnail for the upload");
    if (!folder.empty()) RemoveUploadFolder(std::filesystem::path(path).parent_path());
    return "";
  }
  chmod(path.c_str(), 0600);
  m_createdFiles.insert(path);
  const bool written = bytes.empty() || file.Write(bytes.data(), bytes.size());
  file.Close();
  if (!written) {
    PRINTFUNC_LOCATED(1, "Cannot write the thumbnail for the upload");
    DeleteUploadCopy(path);
    return "";
  }
  return path;
}

bool QuilloraRelay::ZipProjectForUpload(const std::string& projectPath, const std::string& name,
                                        std::string& archivePath) {
  const std::string entryName = FileNameOf(name);
  const std::string uploadFolder = NewUploadFolder();
  const std::string fileName = uploadFolder + "/" + entryName + "_ForUpload.zip";
  archivePath.clear();
  QF::FileHandle archive =
      uploadFolder.empty()
          ? QF::FileHandle()
          : QF::FileSystem::OpenFile(fileName, QF::IFile::FILE_WRITE, QF::Location::LocalAppData);
  const std::string path =
      QF::FileSystem::GetAbsolutePath(fileName, QF::Location::LocalAppData).string();
  if (!archive.Valid()) {
    PRINTFUNC_LOCATED(2, "Can not create zip file!");
    if (!uploadFolder.empty()) RemoveUploadFolder(std::filesystem::path(path).parent_path());
    return false;
  }
  chmod(path.c_str(), 0600);
  archivePath = path;
  m_createdFiles.insert(archivePath);

  QF::FileHandle project =
      QF::FileSystem::OpenFile(projectPath, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!project.Valid()) {
    PRINTFUNC_LOCATED(2, "The Upload has failed due to the project files not zipping correctly.");
    archive.Close();
    return false;
  }
  QF::ZipWriter writer(archive, "");
  bool written = writer.AddFile(entryName + ".ovg", project, 0);
  project.Close();

  const boost::filesystem::path folder = boost::filesystem::path(projectPath).parent_path();
  for (const char* extension : {".ovm", ".bak"}) {
    QF::FileHandle database = QF::FileSystem::OpenFile(folder / (entryName + extension),
                                                       QF::IFile::FILE_READ,
                                                       QF::Location::WorkingDir);
    if (!database.Valid()) continue;
    written = writer.AddFile(entryName + extension, database, 0) && written;
    database.Close();
    break;  // the backup only stands in for a database that does not open
  }
  written = writer.Finish() && written;
  archive.Close();
  if (!written) PRINTFUNC_LOCATED(2, "The Upload has failed due to the project files not zipping correctly.");
  return written;
}

std::string QuilloraRelay::GetUploadUrl(const std::string& path, const std::string& kind,
                                        int64_t size) {
  const std::string base = BaseWithoutSlash(kUploadAddressSetting);
  if (base.empty()) return "";
  const std::string fileName = std::filesystem::path(path).filename().string();
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::GET);
  request.SetUrl(WebUtils::JoinUrl(base, "getUrlUpload", Encoded(kind), Encoded(fileName),
                                   std::to_string(size)));
  const WebUtils::UrlResponsePtr response = Online::PerformWithDeadline(request);
  if (!response || response->GetResponseCode() != 200) return "";
  std::string body;
  response->GetDataAsString(body);
  Json::Value reply;
  if (!QF::ParseJson(body, reply)) {
    PRINTFUNC_LOCATED(1, "Upload address reply is not JSON");
    return "";
  }
  Online::ReplyReader reader("Upload address");
  return reader.String(reply, "url");
}

std::string QuilloraRelay::UploadFile(const std::string& kind, const std::string& path) {
  if (path.empty()) {
    PrintFunc(0, "%s was empty, returning an empty string", kind.c_str());
    return "";
  }
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  if (!regular || error || size > uintmax_t(kMaxUploadBytes)) return kUploadFailed;

  const std::string address = GetUploadUrl(path, kind, int64_t(size));
  // The address comes from outside: it must not send the file in the clear or carry
  // credentials of its own.
  if (address.empty() || !Online::IsAcceptedBaseAddress(address)) {
    PRINTFUNC_LOCATED(1, "No usable upload address for %s", kind.c_str());
    return kUploadFailed;
  }

  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::PUT);
  request.SetUrl(address);
  request.AddHeader("x-amz-acl", "public-read");
  request.SetUploadFile(path);
  request.SetMaxBodyBytes(kMaxReplyBytes);
  request.SetUploadProgressCallback(
      [this](uint64_t total, uint64_t sent) { OnUploadProgress(total, sent); });

  m_progressCounter.store(0);
  m_pendingProgress.store(kNoProgress);
  if (m_roomManager != nullptr) m_roomManager->OpenProgressBar("Uploading to the Quillora ...");
  const int64_t started = QF::GetTimeMilliseconds();
  // No overall deadline: a large file takes its time, and the connection's inactivity limit
  // ends a stalled transfer.
  const WebUtils::UrlResponsePtr response =
      WebUtils::Service::GetInstance()->Perform(request, 0, [this] { ShowPendingProgress(); });
  const double seconds = double(QF::GetTimeMilliseconds() - started) / 1000.0;
  if (m_roomManager != nullptr) m_roomManager->CloseProgressBar();

  if (!response || !response->IsFinished()) {
    PRINTFUNC_LOCATED(1, "Upload of %s to the data-sharing service failed (status %d)",
                      kind.c_str(), response ? response->GetResponseCode() : 0);
    return kUploadFailed;
  }
  PrintFunc(0, "Speed: %.3f bytes/sec during %.3f seconds",
            seconds > 0 ? double(size) / seconds : 0.0, seconds);
  return WithoutQuery(address);
}

void QuilloraRelay::OnUploadProgress(uint64_t total, uint64_t sent) {
  if (m_progressCounter.load() < 100) {
    m_progressCounter.fetch_add(1);
    return;
  }
  m_progressCounter.store(0);
  if (total == 0 || sent == 0) return;
  const float fraction = float(double(sent) / double(total));
  uint32_t bits;
  std::memcpy(&bits, &fraction, sizeof bits);
  m_pendingProgress.store(bits);
}

void QuilloraRelay::ShowPendingProgress() {
  const uint32_t bits = m_pendingProgress.exchange(kNoProgress);
  if (bits == kNoProgress || m_roomManager == nullptr) return;
  float fraction;
  std::memcpy(&fraction, &bits, sizeof fraction);
  m_roomManager->UpdateProgressBar(fraction);
}

void QuilloraRelay::DeleteUploadCopy(const std::string& path) {
  if (m_createdFiles.erase(path) == 0) {
    PrintFunc(0, "We won't delete something we didn't create");
    return;
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
    std::filesystem::remove(path, error);
  RemoveUploadFolder(std::filesystem::path(path).parent_path());
}
