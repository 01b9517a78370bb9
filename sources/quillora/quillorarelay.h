// QuilloraRelay: shares an item on the data-sharing service and hands back one link to it.
//
// An item is a presentation file, a project (zipped on the fly with its database) or any
// single file, with an optional thumbnail (a PNG as Base64 text, or a file's path) and
// optional notes. For each file the relay asks the upload-address service (the setting
// "uploadAddressBaseUrl") for a signed address, PUTs the file there through the request
// service, streamed from disk with the header "x-amz-acl: public-read", while the room's
// progress bar moves on every 101st progress call, and builds the link on the sharing
// service (the setting "quilloraBaseUrl"):
//
//   <base>/upload/<kind without its last letter>/<b64 address>/<b64 thumbnail address or
//   "noThumbnail">/<b64 notes, at most 700 bytes, or "noNotes">/<b64 name>
//
// Base64 is the standard alphabet, so a segment may itself hold "/" or "+". An address is
// given without its query (the signature). A file that cannot be read, an address that
// was not handed out, a transfer that failed or a reply of status 400 or more puts
// `kUploadFailed` in the address's place; the link is still returned. Temporary files
// ("<name>_thumbnailForUpload.png", "<name>_ForUpload.zip" in the per-user data folder, the
// name reduced to its last component) are removed after their upload; files the caller
// gave are never removed ("We won't delete something we didn't create").
//
// Both base addresses follow the back end's rule (online/backendaddress.h): unset means one
// warning per run and the failure result, and only https, or http to loopback, is used.
// Thread safety: the thread that owns the room manager; `HandleUpload` blocks it for the
// whole upload, the transfer itself runs on a request worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

class RoomManager;
class UserAuthenticator;

class QuilloraRelay {
 public:
  static constexpr const char* kUploadFailed =
      "The automatic upload for this item has failed. Please select the proper file on the form";
  // Notes longer than this are cut, at a character boundary.
  static constexpr size_t kMaxNoteBytes = 700;

  QuilloraRelay() = default;
  QuilloraRelay(const QuilloraRelay&) = delete;
  QuilloraRelay& operator=(const QuilloraRelay&) = delete;

  // Stores both pointers (not owned; either may be null).
  void SetRoomManager(RoomManager* room, UserAuthenticator* authenticator);

  // The service's explore address for the logged-in user: base/explore/<token>/<e-mail>/,
  // both percent-encoded; logged out (or without an authenticator) the base alone, without
  // a trailing "/"; "" when "quilloraBaseUrl" is unset or refused.
  std::string QuilloraAddress() const;

  // Uploads the item (and its thumbnail) and returns the link described above; "" when
  // "quilloraBaseUrl" is unset or refused (then nothing is sent). `kind` is the plural of
  // the item's kind ("presentations"), `name` the item's name without extension,
  // `itemPath` the file to send, or with `zipProject` the project file to zip.
  std::string HandleUpload(const std::string& kind, const std::string& name,
                           const std::string& thumbnail, bool thumbnailIsPath, bool zipProject,
                           const std::string& itemPath, const std::string& notes);

  // The link's layout from its parts (the addresses or failure texts as they stand).
  static std::string MakeLink(const std::string& base, const std::string& item,
                              const std::string& singularKind, const std::string& thumbnail,
                              const std::string& notes, const std::string& name);
  // The text's first bytes up to `maxBytes`, never ending inside a UTF-8 sequence.
  static std::string CutAtCharacter(const std::string& text, size_t maxBytes);

 private:
  // Writes the decoded thumbnail; its absolute path, or "" when it could not be written.
  std::string SaveThumbnailForUpload(const std::string& base64, const std::string& name);
  // Builds the stored archive; false when the archive or the project file cannot be opened.
  bool ZipProjectForUpload(const std::string& projectPath, const std::string& name,
                           std::string& archivePath);
  // The signed address for the file, "" when the service handed out none.
  std::string GetUploadUrl(const std::string& path, const std::string& kind, int64_t size);
  // The uploaded address without its query, `kUploadFailed`, or "" for an empty path.
  std::string UploadFile(const std::string& kind, const std::string& path);
  // Counts progress calls (request worker); every 101st leaves a fraction for the bar.
  void OnUploadProgress(uint64_t total, uint64_t sent);
  // Hands a left fraction to the progress bar (the caller's thread).
  void ShowPendingProgress();
  // Removes a file this upload made; any other is kept, with the information line.
  void DeleteUploadCopy(const std::string& path);

  RoomManager* m_roomManager = nullptr;
  std::atomic<int32_t> m_progressCounter{0};
  UserAuthenticator* m_userAuthenticator = nullptr;
  // The fraction (as float bits) the bar should show next; kNoProgress when none.
  static constexpr uint32_t kNoProgress = 0xFFFFFFFFu;
  std::atomic<uint32_t> m_pendingProgress{kNoProgress};
  // The temporary files this upload made (only they may be removed).
  std::set<std::string> m_createdFiles;
};
